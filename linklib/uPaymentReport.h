#pragma once

// The payment report: the paid resolution lines go out to the service and are flagged as reported.

#include "uQuery.h"
#include "uRowMarking.h"
#include "uStagingPush.h"

#include <string>

namespace corvane {

// APPR_SEQ_NO, RESOLLIST_SEQ_NO), FlagBatch lines per statement.
struct TPaymentReport {
    std::string TraceName; // traced with " 시작" and " 종료"; nothing pending ends it without " 종료"
    std::string PaidLinesSql;
    std::string ErrorPrefix;
    TKeyedUpdate Flag;
    std::size_t FlagBatch = 1;
};
void RunPaymentReport(const TPaymentReport& report, TDbQuery& reader, TDbQuery& writer,
                      const TLinkCredentials& cred);

} // namespace corvane
