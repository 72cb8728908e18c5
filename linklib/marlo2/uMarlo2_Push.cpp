// Master data pushes of the Marlo2 link.

#include "uMarlo2_Link.h"

namespace corvane {

namespace {

using F = TRecordField;

const char* const kPendingWhere = " WHERE LINK_CD = '6000' AND TRMS_STS IN ('ES', 'EG')";

TPushStep SitePush() {
    // The workplace is known to the service by its link key, which also marks the row. The name is
    // cut to 50 characters here, not in the query: SUBSTRING counts the bytes of the CP949 text
    // and would split a Korean character.
    return {"TTMarlo2_Link.LinkSiteForOVT",
            std::string("SELECT CORVANE_LINK_KEY AS BIZ_NO, USE_YN, SITE_NM,"
                        " DEL_YN, CEO_NM, BSCD, INTP, REG_NO FROM LK_BA_SITE") +
                kPendingWhere,
            {},
            "site_rel_c001",
            "BIZ_REC",
            TProcGbRule::Deleted,
            {F::Col("BIZ_NO", "BIZ_NO"), F::Col("USE_YN", "USE_YN"), F::ColCut("SITE_NM", "SITE_NM", 50),
             F::Col("CEO_NM", "CEO_NM"), F::Col("BSCD", "BSCD"), F::Col("INTP", "INTP"),
             F::Col("BIZ_REG_NO", "REG_NO"), F::Fixed("PRT_ORD", "0")},
            {"LK_BA_SITE", "CORVANE_LINK_KEY", "BIZ_NO"},
            "Marlo2.0 사업장 연동중 오류발생("};
}

TPushStep DeptPush() {
    return {"TTMarlo2_Link.LinkDeptForOVT",
            std::string(
                "SELECT BIZ_NO, DEPT_CD, USE_YN, DEPT_NM, DEL_YN, DEPT_CD_UP, GRP_YN, DEPT_USE_CD, DISP_SEQ"
                " FROM LK_BA_DEPT") +
                kPendingWhere,
            {},
            "dept_rel_c001",
            "DEPT_REC",
            TProcGbRule::DeletedOrUnused,
            {F::Col("DEPT_CD", "DEPT_CD"), F::Col("USE_YN", "USE_YN"), F::Col("DEPT_NM", "DEPT_NM"),
             F::Col("UP_DEPT_CD", "DEPT_CD_UP"), F::Col("GRP_YN", "GRP_YN"),
             F::Col("DISP_DEPT_CD", "DEPT_USE_CD"), F::Col("BIZ_NO", "BIZ_NO"),
             F::Col("PRT_ORD", "DISP_SEQ")},
            {"LK_BA_DEPT", "DEPT_CD", "DEPT_CD"},
            "Marlo2.0 부서 연동중 오류발생("};
}

TPushStep BizsectionPush() {
    // The name goes out whole; a null DISP_SEQ goes out as "", like every other null column.
    return {
        "TTMarlo2_Link.LinkBizsectionForOVT",
        std::string("SELECT BIZ_NO, BIZSECTION_CD, USE_YN, BIZSECTION_NM, DEL_YN, BIZSECTION_CD_UP, GRP_YN,"
                    " BIZSECTION_USE_CD, DISP_SEQ FROM LK_BA_BIZSECTION") +
            kPendingWhere,
        {},
        "bizunit_rel_c001",
        "BIZUNIT_REC",
        TProcGbRule::DeletedOrUnused,
        {F::Col("BIZUNIT_CD", "BIZSECTION_CD"), F::Col("USE_YN", "USE_YN"),
         F::Col("BIZUNIT_NM", "BIZSECTION_NM"), F::Col("UP_BIZUNIT_CD", "BIZSECTION_CD_UP"),
         F::Col("GRP_YN", "GRP_YN"), F::Col("DISP_BIZUNIT_CD", "BIZSECTION_USE_CD"),
         F::Col("BIZ_NO", "BIZ_NO"), F::Col("PRT_ORD", "DISP_SEQ")},
        {"LK_BA_BIZSECTION", "BIZSECTION_CD", "BIZSECTION_CD"},
        "Marlo2.0 사업부문 연동중 오류발생("};
}

TPushStep EmpPush() {
    return {"TTMarlo2_Link.LinkEmpForOVT",
            std::string("SELECT EMP_NO, EMP_DISP_NO, BIZ_NO, EMP_NM, DEPT_CD, MOBL_NO, EMAIL, DEL_YN"
                        " FROM LK_BA_EMP_INFO") +
                kPendingWhere,
            {},
            "user_rel_c001",
            "USER_REC",
            TProcGbRule::Deleted,
            {F::Col("EMP_NO", "EMP_NO"), F::Col("EMP_DISP_NO", "EMP_DISP_NO"), F::Col("BIZ_NO", "BIZ_NO"),
             F::Col("EMP_NM", "EMP_NM"), F::Col("DEPT_CD", "DEPT_CD"), F::Col("MOBL_NO", "MOBL_NO"),
             F::Col("EMAIL", "EMAIL"), F::Fixed("USE_YN", "Y")},
            {"LK_BA_EMP_INFO", "EMP_NO", "EMP_NO"},
            "Marlo2.0 사원 연동중 오류발생("};
}

TPushStep AccCdPush() {
    return {"TTMarlo2_Link.LinkAccCDForOVT",
            std::string("SELECT ACC_CD, ACC_NM, DEL_YN, BASE_YEAR FROM LK_SL_ACC_CD") + kPendingWhere,
            {},
            "tranKind_rel_c001",
            "ACC_REC",
            TProcGbRule::Deleted,
            {F::Col("ACC_CD", "ACC_CD"), F::Col("ACC_NM", "ACC_NM"), F::Fixed("BIZ_NO", ""),
             F::Fixed("PRT_ORD", "0")},
            {"LK_SL_ACC_CD", "ACC_CD", "ACC_CD"},
            "Marlo2.0 계정과목 연동중 오류발생("};
}

TPushStep ArapPush() {
    return {"TTMarlo2_Link.LinkArapForOVT",
            std::string("SELECT ARAP_CD, ARAP_NM, ARAP_GB, DEL_YN, OLD_KEY FROM LK_BA_ARAP_CD") +
                kPendingWhere,
            {},
            "arap_rel_c001",
            "ARAP_REC",
            TProcGbRule::Deleted,
            {F::Col("ARAP_GB", "ARAP_GB"), F::Col("ARAP_CD", "ARAP_CD"), F::Col("ARAP_NM", "ARAP_NM"),
             F::Fixed("BIZ_NO", ""), F::Fixed("PRT_ORD", "0"), F::Col("ORG_ARAP_CD", "OLD_KEY")},
            {"LK_BA_ARAP_CD", "ARAP_CD", "ARAP_CD"},
            "Marlo2.0 자금수지코드 연동중 오류발생("};
}

} // namespace

std::vector<TPushStep> TMarlo2_Link::MasterPushes() const {
    return {SitePush(), DeptPush(), BizsectionPush(), EmpPush(), AccCdPush(), ArapPush()};
}

} // namespace corvane
