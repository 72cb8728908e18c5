/*
 * Builds the six master data pushes of a staging line, in this order: site, department, business
 * section, employee, account, ARAP code. Each TPushStep carries a trace name, a SELECT of the rows
 * still pending, the service API key (such as "dept_rel_c001"), the record array name, a
 * TProcGbRule, and the message fields mapped from the selected columns. It also carries the table
 * and key used to mark the rows, and the error prefix. TMasterPushRules brings the per-line
 * differences: the site key column, where names are cut, the business section name length, the
 * display-order item and the ARAP former key. Each SELECT ends with kPending, so only staged rows
 * that have not been sent are read.
 */
#include "uMasterPushes.h"

namespace corvane {

namespace {

using F = TRecordField;

// Rows the ERP staged for the Corvane service and that were not sent yet.
const char* const kPending = " WHERE LINK_CD = '6000' AND TRMS_STS IN ('ES', 'EG')";

// A name column: its select item and its field, cut to chars characters as the rules say.
struct TNameColumn {
    std::string Item;
    TRecordField Field;
};
// chars 0 leaves the column and field plain. InQuery moves the cut into the SELECT, for example
// ("SITE_NM","SITE_NM",50,InQuery) gives "SUBSTRING(SITE_NM, 1, 50) AS SITE_NM". Any other cut
// keeps the plain column and cuts in the field through ColCut.
TNameColumn NameColumn(const std::string& key, const std::string& column, std::size_t chars, TNameCut cut) {
    if (chars == 0)
        return {column, F::Col(key, column)};
    if (cut == TNameCut::InQuery)
        return {"SUBSTRING(" + column + ", 1, " + std::to_string(chars) + ") AS " + column,
                F::Col(key, column)};
    return {column, F::ColCut(key, column, chars)};
}

} // namespace

std::vector<TPushStep> MasterPushSteps(const std::string& LineName, const std::string& TracePrefix,
                                       const TMasterPushRules& Rules) {
    // LineName "Orvanta" and "사원" give "Orvanta 사원 연동중 오류발생(", whose "(" is closed by the checked
    // post's message.
    auto error = [&](const char* what) { return LineName + " " + what + " 연동중 오류발생("; };
    std::vector<TPushStep> steps;

    const std::string siteKey = Rules.SiteKeyColumn;
    // "CORVANE_LINK_KEY" becomes "CORVANE_LINK_KEY AS BIZ_NO", so the field F::Col("BIZ_NO",
    // "BIZ_NO") reads both lines' keys under one name.
    const std::string siteKeyItem = siteKey == "BIZ_NO" ? siteKey : siteKey + " AS BIZ_NO";
    // The site name is capped at 50 characters on every line; only the place of the cut follows
    // Rules.NameCut.
    const TNameColumn siteName = NameColumn("SITE_NM", "SITE_NM", 50, Rules.NameCut);
    // The marking entry uses the raw siteKey column of LK_BA_SITE, not the BIZ_NO alias.
    steps.push_back({TracePrefix + "LinkSiteForOVT",
                     "SELECT " + siteKeyItem + ", USE_YN, " + siteName.Item +
                         ", DEL_YN, CEO_NM, BSCD, INTP, REG_NO FROM LK_BA_SITE" + kPending,
                     {},
                     "site_rel_c001",
                     "BIZ_REC",
                     TProcGbRule::Deleted,
                     {F::Col("BIZ_NO", "BIZ_NO"), F::Col("USE_YN", "USE_YN"), siteName.Field,
                      F::Col("CEO_NM", "CEO_NM"), F::Col("BSCD", "BSCD"), F::Col("INTP", "INTP"),
                      F::Col("BIZ_REG_NO", "REG_NO"), F::Fixed("PRT_ORD", "0")},
                     {"LK_BA_SITE", siteKey, "BIZ_NO"},
                     error("사업장")});

    // A department without a display order goes out with an empty PRT_ORD, as every other null
    // column does; holding back all departments for one missing order would help nobody.
    steps.push_back(
        {TracePrefix + "LinkDeptForOVT",
         std::string("SELECT BIZ_NO, DEPT_CD, USE_YN, DEPT_NM, DEL_YN, DEPT_CD_UP, GRP_YN, "
                     "DEPT_USE_CD, DISP_SEQ FROM LK_BA_DEPT") +
             kPending,
         {},
         "dept_rel_c001",
         "DEPT_REC",
         TProcGbRule::DeletedOrUnused,
         {F::Col("DEPT_CD", "DEPT_CD"), F::Col("USE_YN", "USE_YN"), F::Col("DEPT_NM", "DEPT_NM"),
          F::Col("UP_DEPT_CD", "DEPT_CD_UP"), F::Col("GRP_YN", "GRP_YN"),
          F::Col("DISP_DEPT_CD", "DEPT_USE_CD"), F::Col("BIZ_NO", "BIZ_NO"), F::Col("PRT_ORD", "DISP_SEQ")},
         {"LK_BA_DEPT", "DEPT_CD", "DEPT_CD"},
         error("부서")});

    // The field is named BIZUNIT_NM while the column stays BIZSECTION_NM.
    // Rules.BizsectionNameChars 0 sends the name whole.
    const TNameColumn sectionName =
        NameColumn("BIZUNIT_NM", "BIZSECTION_NM", Rules.BizsectionNameChars, Rules.NameCut);
    // The field reads "DISP_SEQ", so Rules.BizsectionOrderItem has to yield a column of that name;
    // both forms in the rules do.
    steps.push_back({TracePrefix + "LinkBizsectionForOVT",
                     "SELECT BIZ_NO, BIZSECTION_CD, USE_YN, " + sectionName.Item +
                         ", DEL_YN, BIZSECTION_CD_UP, GRP_YN, BIZSECTION_USE_CD, " +
                         Rules.BizsectionOrderItem + " FROM LK_BA_BIZSECTION" + kPending,
                     {},
                     "bizunit_rel_c001",
                     "BIZUNIT_REC",
                     TProcGbRule::DeletedOrUnused,
                     {F::Col("BIZUNIT_CD", "BIZSECTION_CD"), F::Col("USE_YN", "USE_YN"), sectionName.Field,
                      F::Col("UP_BIZUNIT_CD", "BIZSECTION_CD_UP"), F::Col("GRP_YN", "GRP_YN"),
                      F::Col("DISP_BIZUNIT_CD", "BIZSECTION_USE_CD"), F::Col("BIZ_NO", "BIZ_NO"),
                      F::Col("PRT_ORD", "DISP_SEQ")},
                     {"LK_BA_BIZSECTION", "BIZSECTION_CD", "BIZSECTION_CD"},
                     error("사업부문")});

    // The query selects no USE_YN, so every employee goes out with a fixed "Y".
    steps.push_back(
        {TracePrefix + "LinkEmpForOVT",
         std::string("SELECT EMP_NO, EMP_DISP_NO, BIZ_NO, EMP_NM, DEPT_CD, MOBL_NO, EMAIL, DEL_YN "
                     "FROM LK_BA_EMP_INFO") +
             kPending,
         {},
         "user_rel_c001",
         "USER_REC",
         TProcGbRule::Deleted,
         {F::Col("EMP_NO", "EMP_NO"), F::Col("EMP_DISP_NO", "EMP_DISP_NO"), F::Col("BIZ_NO", "BIZ_NO"),
          F::Col("EMP_NM", "EMP_NM"), F::Col("DEPT_CD", "DEPT_CD"), F::Col("MOBL_NO", "MOBL_NO"),
          F::Col("EMAIL", "EMAIL"), F::Fixed("USE_YN", "Y")},
         {"LK_BA_EMP_INFO", "EMP_NO", "EMP_NO"},
         error("사원")});

    // Accounts are not tied to a site: BIZ_NO goes out empty and PRT_ORD as "0".
    steps.push_back({TracePrefix + "LinkAccCDForOVT",
                     std::string("SELECT ACC_CD, ACC_NM, DEL_YN, BASE_YEAR FROM LK_SL_ACC_CD") + kPending,
                     {},
                     "tranKind_rel_c001",
                     "ACC_REC",
                     TProcGbRule::Deleted,
                     {F::Col("ACC_CD", "ACC_CD"), F::Col("ACC_NM", "ACC_NM"), F::Fixed("BIZ_NO", ""),
                      F::Fixed("PRT_ORD", "0")},
                     {"LK_SL_ACC_CD", "ACC_CD", "ACC_CD"},
                     error("계정과목")});

    // ORG_ARAP_CD is added only with ArapOriginalKey, and the query below adds OLD_KEY under the
    // same condition. The two have to change together, or the field would read a column that was
    // not selected.
    std::vector<TRecordField> arapFields{F::Col("ARAP_GB", "ARAP_GB"), F::Col("ARAP_CD", "ARAP_CD"),
                                         F::Col("ARAP_NM", "ARAP_NM"), F::Fixed("BIZ_NO", ""),
                                         F::Fixed("PRT_ORD", "0")};
    if (Rules.ArapOriginalKey)
        arapFields.push_back(F::Col("ORG_ARAP_CD", "OLD_KEY"));
    steps.push_back({TracePrefix + "LinkArapForOVT",
                     std::string("SELECT ARAP_CD, ARAP_NM, ARAP_GB, DEL_YN") +
                         (Rules.ArapOriginalKey ? ", OLD_KEY" : "") + " FROM LK_BA_ARAP_CD" + kPending,
                     {},
                     "arap_rel_c001",
                     "ARAP_REC",
                     TProcGbRule::Deleted,
                     std::move(arapFields),
                     {"LK_BA_ARAP_CD", "ARAP_CD", "ARAP_CD"},
                     error("자금수지코드")});
    return steps;
}

} // namespace corvane
