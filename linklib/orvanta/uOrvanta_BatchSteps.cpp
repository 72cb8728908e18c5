// The batch registration's steps for the Orvanta line: the SQL Server ERP's master tables copied
// into their staging tables.

#include "uCorvane_BatchLink.h"

namespace corvane {

namespace {

// Gives each name a column whose second member stays null, the form every plain column in the
// steps below uses, while columns with a fixed SQL value such as getdate() or 'ES' carry that text
// instead. The order follows the list, so SameNames({"A","B"}) yields A then B.
std::vector<TBatchColumn> SameNames(std::initializer_list<const char*> names) {
    std::vector<TBatchColumn> cols;
    for (const char* n : names)
        cols.push_back({n, nullptr});
    return cols;
}

// Takes the left vector by value and appends the right one, so a chain of + keeps every column in
// the written order: 26 names, BITCHK_DT, 9 names and three constants give the site step 39
// columns in that sequence. Declared in the anonymous namespace, so it applies in this file only.
std::vector<TBatchColumn> operator+(std::vector<TBatchColumn> a, const std::vector<TBatchColumn>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

// Builds the table on the first call only, as a function-local static, and returns the same object
// on every later call, so the reference stays valid for the whole run. It holds five steps in this
// order: sites, departments, business sections, employees, corporate cards.
const std::vector<TBatchStep>& TCorvane_BatchLink::ErpSteps() {
    // The steps differ in ways a change must keep: the site and business-section steps set
    // BITCHK_DT to getdate(), while the department and employee steps take it by name; the
    // department step sets no TRMS_MSG; only the card step sets DEL_YN to 'N', passes an empty
    // condition and spells its two keys CARDNO and CardNo; the employee step's condition checks
    // DEL_YN alone. Every step sets TRMS_STS to 'ES' and LINK_CD to '6000'.
    static const std::vector<TBatchStep> steps = {
        {"LinkSiteForOVT", "LK_BA_SITE", "BA_SITE", "BIZ_NO", "BIZ_NO", "USE_YN <> 'N' AND DEL_YN <> 'Y'",
         SameNames({"BIZ_NO", "USE_YN",    "CORP_NO",  "ACCT_UNIT_CD",  "SITE_NM",  "SITE_SNM",
                    "CEO_NM", "BIZ_NO_UP", "GRP_YN",   "BSCD",          "INTP",     "POST_CD",
                    "ADDR",   "POST_CD_2", "ADDR_2",   "SIGN_FILE_SEQ", "GBCD_1",   "GBCD_2",
                    "GBCD_3", "GBCD_4",    "DISP_SEQ", "ERP_CD",        "MOD_USER", "MOD_DT",
                    "BIGO",   "DEL_YN"}) +
             std::vector<TBatchColumn>{{"BITCHK_DT", "getdate()"}} +
             SameNames({"REG_NO", "TEL_NO", "FAX_NO", "SITE_GB", "ACCOUNT_SECTION", "BON_TEL_NO", "MOBILE",
                        "EMAIL", "BIZ_CD"}) +
             std::vector<TBatchColumn>{{"TRMS_STS", "'ES'"}, {"TRMS_MSG", "''"}, {"LINK_CD", "'6000'"}},
         "Orvanta 사업장 일괄등록 중 오류발생 : "},
        {"LinkDeptForOVT", "LK_BA_DEPT", "BA_DEPT", "DEPT_CD", "DEPT_CD", "USE_YN <> 'N' AND DEL_YN <> 'Y'",
         SameNames({"DEPT_CD", "USE_YN",    "DEPT_NM",     "DEPT_CD_UP", "GRP_YN",       "GBCD_1", "GBCD_2",
                    "GBCD_3",  "GBCD_4",    "DISP_SEQ",    "ERP_CD",     "MOD_USER",     "MOD_DT", "BIGO",
                    "DEL_YN",  "BITCHK_DT", "DEPT_USE_CD", "REG_USER",   "REG_DATETIME", "BIZ_NO"}) +
             std::vector<TBatchColumn>{{"TRMS_STS", "'ES'"}, {"LINK_CD", "'6000'"}},
         "Orvanta 부서 일괄등록 중 오류발생 : "},
        {"LinkBizsectionForOVT", "LK_BA_BIZSECTION", "BA_BIZSECTION", "BIZSECTION_CD", "BIZSECTION_CD",
         "USE_YN <> 'N' AND DEL_YN <> 'Y'",
         SameNames({"BIZSECTION_CD", "USE_YN", "BIZSECTION_NM", "BIZSECTION_CD_UP", "GRP_YN", "GBCD_1",
                    "GBCD_2", "GBCD_3", "GBCD_4", "DISP_SEQ", "ERP_CD", "MOD_USER", "MOD_DT", "BIGO",
                    "DEL_YN"}) +
             std::vector<TBatchColumn>{{"BITCHK_DT", "getdate()"}} +
             SameNames({"BIZSECTION_USE_CD", "REG_USER", "REG_DATETIME", "BIZ_NO"}) +
             std::vector<TBatchColumn>{{"TRMS_STS", "'ES'"}, {"TRMS_MSG", "''"}, {"LINK_CD", "'6000'"}},
         "Orvanta 사업부문 일괄등록 중 오류발생 : "},
        {"LinkEmpForOVT", "LK_BA_EMP_INFO", "BA_EMP_INFO", "EMP_NO", "EMP_NO", "DEL_YN <> 'Y'",
         SameNames({"EMP_NO",    "EMP_DISP_NO", "BIZ_NO", "EMP_NM",  "RR_NO",    "PIC_SEQ",
                    "POST_CD",   "ADDR1",       "ADDR2",  "TEL_NO",  "ETR_DATE", "RETR_DATE",
                    "DEPT_CD",   "EMP_POS_CD",  "EMAIL",  "MOBL_NO", "REG_USER", "REG_DT",
                    "BITCHK_DT", "PAY_YN",      "DEL_YN", "ERP_CD"}) +
             std::vector<TBatchColumn>{{"TRMS_STS", "'ES'"}, {"TRMS_MSG", "''"}, {"LINK_CD", "'6000'"}},
         "Orvanta 사원 일괄등록 중 오류발생 : "},
        {"LinkCardForOVT", "LK_CATS_TMP_CARDINFO", "CATS_TMP_CARDINFO", "CARDNO", "CardNo", "",
         SameNames({"CardNo",      "Datacode",     "CompanyId",     "SendDate",  "SeqNo",      "ReadFlag",
                    "Class",       "CorpName",     "CorpBizNo",     "CorpNo",    "EstbNo",     "CustNo",
                    "CardBrand",   "LocalBrand",   "CardType1",     "CardType2", "CardType3",  "CardType4",
                    "CoopCode",    "CoopName",     "KorName",       "EngName",   "RegistNo",   "Validity",
                    "PostCode",    "PostName",     "MembZipcode",   "MembAddr1", "MembAddr2",  "SettType",
                    "SettDay",     "SettBankCode", "SettAcctNo",    "MembTel",   "NoticeType", "IssueDate",
                    "TmntDate",    "PauseDate",    "BeforeCard",    "OrgnCode",  "OrgnName",   "WorkDate",
                    "ErrYN",       "TrAcq",        "EstbName",      "UserNo",    "UserName",   "CarNo",
                    "RNDProjCode", "RNDProjName",  "MEMID",         "MEMName",   "CouKndCd",   "MembCode",
                    "BIZ_NO",      "ACCT_UNIT_CD", "BIZSECTION_CD", "DEPT_CD",   "EMP_CD",     "VAN_YN",
                    "CARD_PWD",    "NICK_NM",      "ACC_CD",        "CUST_CD",   "SL_UNIT_KEY"}) +
             std::vector<TBatchColumn>{
                 {"DEL_YN", "'N'"}, {"TRMS_STS", "'ES'"}, {"TRMS_MSG", "''"}, {"LINK_CD", "'6000'"}},
         "Orvanta 법인카드정보 일괄등록 중 오류발생 : "},
    };
    return steps;
}

} // namespace corvane
