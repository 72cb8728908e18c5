// The address of the Corvane API as the settings catalog reads it for a mode, against the stand-in
// service.

#include "CorvaneSim.h"
#include "TestSupport.h"
#include "WizardVar.h"
#include "uCorvane_Api.h"
#include "uLinkKinds.h"
#include "uTextFile.h"

#include <gtest/gtest.h>

using namespace corvane;
using corvane::sim::CorvaneSim;
using corvane::test::TempProgramFolder;

namespace {

const char* const kSiteKey = "1234567890";
const char* const kCertKey = "CK-7F3A9D21";

// Endpoint choice: DEV_URL in development mode, REAL_URL otherwise; each request reaches its own
// stand-in service.
TEST(CorvaneURL, DevelopmentModeSelectsDevUrl) {
    TempProgramFolder home;
    CorvaneSim dev, real;
    for (auto* s : {&dev, &real}) {
        s->AddCompany(kSiteKey, "admin", "pw", kCertKey);
        s->Start();
    }
    SaveAnsiLines(home.file("ini/CorvaneURL.ini"),
                  {"[CorvaneURL]", "DEV_URL=" + dev.CorvaneUrl(), "REAL_URL=" + real.CorvaneUrl(), ""});
    TJson request = NewCorvaneRequest(kCertKey, "dept_rel_c001", kSiteKey);
    request["REQ_DATA"][0]["DEPT_REC"] = TJson::array();
    TJson response;

    const TServiceEndpoint devService = ReadServiceAddresses(true, kCorvaneLink).Corvane;
    EXPECT_EQ(devService.Url, dev.CorvaneUrl());
    PostCorvaneAPI(devService, request, response);

    const TServiceAddresses realAddresses = ReadServiceAddresses(false, kCorvaneLink);
    EXPECT_EQ(realAddresses.Corvane.Url, real.CorvaneUrl());
    EXPECT_EQ(realAddresses.Pellomy.ApiURL, ""); // the Pellomy file is not read for this kind
    PostCorvaneAPI(realAddresses.Corvane, request, response);
    PostCorvaneAPI(realAddresses.Corvane, request, response);

    EXPECT_EQ(dev.AllReceived().size(), 1u);
    EXPECT_EQ(real.AllReceived().size(), 2u);
}

} // namespace
