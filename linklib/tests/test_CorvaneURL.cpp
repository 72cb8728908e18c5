// The endpoint of the Corvane client as TCorvane_Link loads it, against the stand-in service.

#include "CorvaneSim.h"
#include "TestSupport.h"
#include "WizardVar.h"
#include "uCorvane_Link.h"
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

    DevMode = true;
    TCorvane_Link::LoadCorvaneURL();
    EXPECT_EQ(CorvaneApiURL, dev.CorvaneUrl());
    PostCorvaneAPI(request, response);

    DevMode = false;
    TCorvane_Link::LoadCorvaneURL();
    EXPECT_EQ(CorvaneApiURL, real.CorvaneUrl());
    PostCorvaneAPI(request, response);
    PostCorvaneAPI(request, response);

    EXPECT_EQ(dev.AllReceived().size(), 1u);
    EXPECT_EQ(real.AllReceived().size(), 2u);
    CorvaneApiURL.clear();
}

} // namespace
