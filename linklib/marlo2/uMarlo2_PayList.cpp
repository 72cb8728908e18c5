// The payment report's paid lines: resolution lines whose expense the ERP has paid (PAYCODE '04'
// or '02') and that were not reported yet.

#include "uMarlo2_Link.h"

namespace corvane {

std::string TMarlo2_Link::PaidLinesSql() const {
    return "SELECT SLTR.APPR_SEQ_NO, SLTR.RESOLLIST_SEQ_NO, MAX(SLTR.EMP_NO) AS EMP_NO, MAX(EM.EMDATE) AS "
           "PLAN_DATE"
           " FROM LK_FC_COA_KGAAP SLTR"
           " JOIN CP_PLAN_MASTER CPM ON CPM.PLAN_CD = SLTR.PLAN_CD"
           " JOIN DBM_EXPENSEMST EM ON EM.PLAN_CD = CPM.PLAN_CD"
           " WHERE COALESCE(SLTR.PAYLINK_YN, 'N') <> 'Y' AND EM.PAYCODE = '04'"
           " GROUP BY SLTR.APPR_SEQ_NO, SLTR.RESOLLIST_SEQ_NO"
           " UNION ALL"
           " SELECT SLTR.APPR_SEQ_NO, SLTR.RESOLLIST_SEQ_NO, MAX(SLTR.EMP_NO) AS EMP_NO,"
           " MAX(TA.AC_DATETIME) AS PLAN_DATE"
           " FROM LK_FC_COA_KGAAP SLTR"
           " JOIN CP_PLAN_MASTER CPM ON CPM.PLAN_CD = SLTR.PLAN_CD"
           " JOIN DBM_EXPENSEMST EM ON EM.PLAN_CD = CPM.PLAN_CD"
           " JOIN TBL_ACCT TA ON TA.AC_EMKEY = EM.EMKEY"
           " WHERE COALESCE(SLTR.PAYLINK_YN, 'N') <> 'Y' AND EM.PAYCODE = '02'"
           " GROUP BY SLTR.APPR_SEQ_NO, SLTR.RESOLLIST_SEQ_NO";
}

std::string TMarlo2_Link::PayListTraceName() const {
    // This step's trace lines carry the department push's name.
    return Line().StepTrace("LinkDeptForOVT");
}

} // namespace corvane
