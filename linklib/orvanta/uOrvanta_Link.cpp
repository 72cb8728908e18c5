/*
 * Builds the Orvanta link by handing the staging-link base one fixed line description, supplies
 * the card push steps the base runs, and registers the class under kOrvantaLinkClass so the
 * registry can create it.
 */
#include "uOrvanta_Link.h"

#include "WizardVar.h"

namespace corvane {

namespace {

// Two bound values per line at 200 lines per statement bind at most 400 values, so 450 lines take
// statements of 200, 200 and 50.
const TLinkLine kOrvantaLine{"Orvanta",
                             kOrvantaLinkClass,
                             kMsSqlDbKind,
                             TLinkConnection::Erp,
                             " : 자금수지코드 연동",
                             false,
                             // Lines per flag statement (two bound values each).
                             200,
                             "LinkCardResollistForOVT",
                             {"BIZ_NO", TNameCut::InQuery, 100, "ISNULL(DISP_SEQ, 0) AS DISP_SEQ", false}};

} // namespace

TOrvanta_Link::TOrvanta_Link(TComponent* Owner) : TStagingLink(Owner, kOrvantaLine) {}

TOrvanta_Link::~TOrvanta_Link() = default;

void TOrvanta_Link::RunCardPushSteps(const std::string& Head) {
    RunLinkStep({Head, " : 법인카드 연동", TLinkConnection::Erp, &PushCounts}, [&] { LinkCardForOVT(); });
    RunLinkStep({Head, " : 법인카드 승인내역 연동", TLinkConnection::Erp, &PushCounts},
                [&] { LinkCardApprovalForOVT(); });
}

void RegisterOrvantaLinkClasses(TComponentRegistry& Registry) {
    Registry.RegisterClass<TOrvanta_Link>(kOrvantaLinkClass);
}

} // namespace corvane
