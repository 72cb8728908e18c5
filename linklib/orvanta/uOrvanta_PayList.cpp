// The payment report's paid lines: resolution lines whose payment plan the ERP has paid (plan
// status '4') and that were not reported yet.

#include "WizardVar.h"
#include "uOrvanta_Link.h"

namespace corvane {

namespace {

constexpr const char* kPaidLines =
    "SELECT SLTR.APPR_SEQ_NO, SLTR.RESOLLIST_SEQ_NO, MAX(SLTR.EMP_NO) AS EMP_NO, MAX(PL.PLAN_DATE) AS "
    "PLAN_DATE "
    "FROM LK_FC_COA_KGAAP SLTR "
    "LEFT JOIN GL_FN_MAPPING MAP ON MAP.LINK_SEQ = SLTR.SLTRKEY AND MAP.LINK_TR_MAST_SEQ = SLTR.TR_MAST_SEQ "
    "LEFT JOIN (SELECT P.PLAN_STS, P.PLAN_DATE, P.ARAP_CD, P.ACC_CD, P.PLAN_SEQ, P.TR_MAST_SEQ, F.TR_FIX_SEQ "
    "FROM FC_PLAN P INNER JOIN FC_TR_MAST T ON T.TR_MAST_SEQ = P.TR_MAST_SEQ "
    "LEFT JOIN FC_SAN_FIX F ON F.PLAN_SEQ = P.PLAN_SEQ) PL "
    "ON PL.TR_MAST_SEQ = MAP.FN_ACCT_SEQ AND PL.PLAN_SEQ = MAP.FN_SEQ "
    "WHERE PL.PLAN_STS = '4' AND ISNULL(SLTR.PAYLINK_YN, 'N') <> 'Y' "
    "GROUP BY SLTR.APPR_SEQ_NO, SLTR.RESOLLIST_SEQ_NO";

} // namespace

std::string TOrvanta_Link::PaidLinesSql() const {
    return kPaidLines;
}

} // namespace corvane
