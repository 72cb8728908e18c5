#include "uCorvane_BatchLink.h"

#include "WizardVar.h"
#include "uClock.h"
#include "uConnectionEndpoint.h"
#include "uCorvane_Link.h"
#include "uStagingLink.h"

namespace corvane {

namespace {

const char* const kToday = "CAST(:today AS VARCHAR(10))";
const char* const kMasterLinkKey = "(SELECT CORVANE_LINK_KEY FROM WOPL WHERE MST_WOPL_YN = 1)";

std::vector<TBatchColumn> SameNames(std::initializer_list<const char*> names) {
    std::vector<TBatchColumn> cols;
    for (const char* n : names)
        cols.push_back({n, nullptr});
    return cols;
}

std::vector<TBatchColumn> operator+(std::vector<TBatchColumn> a, const std::vector<TBatchColumn>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

const std::vector<TBatchStep>& TCorvane_BatchLink::ErpSteps() {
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

const std::vector<TBatchStep>& TCorvane_BatchLink::FirebirdSteps() {
    static const std::vector<TBatchStep> steps = {
        {"LinkSiteForMarlo",
         "LK_BA_SITE",
         "WOPL2",
         "CORVANE_LINK_KEY",
         "CORVANE_LINK_KEY",
         "HID_YN = '0' AND DEL_YN = '0'",
         {{"BIZ_NO", "WOPL_CD"},
          {"USE_YN", "IIF(HID_YN = 0,'Y','N')"},
          {"SITE_NM", "WOPL_NM"},
          {"CEO_NM", "PRES_NM"},
          {"BSCD", "BUSI_COND"},
          {"INTP", "BUSI_ITEM"},
          {"REG_NO", "WOPL_NO"},
          {"TRMS_STS", "'ES'"},
          {"TRMS_MSG", "''"},
          {"LINK_CD", "'6000'"},
          {"CORVANE_LINK_KEY", "CORVANE_LINK_KEY"}},
         "Marlo2.0 사업장 일괄등록 중 오류발생 : "},
        {"LinkDeptForMarlo",
         "LK_BA_DEPT",
         "BUSI_UNT",
         "BUSI_UNT_CD",
         "DEPT_CD",
         "HID_YN = '0' AND DEL_YN = '0' AND BUSI_UNT_CD <> '0000000000'",
         {{"DEPT_CD", "BUSI_UNT_CD"},
          {"USE_YN", "IIF(HID_YN = 0,'Y','N')"},
          {"DEPT_NM", "BUSI_UNT_NM"},
          {"DEPT_CD_UP", "''"},
          {"GRP_YN", "'N'"},
          {"GBCD_1", "''"},
          {"GBCD_2", "''"},
          {"GBCD_3", "''"},
          {"GBCD_4", "''"},
          {"DISP_SEQ", "0"},
          {"ERP_CD", "''"},
          {"MOD_USER", "''"},
          {"MOD_DT", "''"},
          {"BIGO", "UNT_DESC"},
          {"DEL_YN", "IIF(DEL_YN = 1,'Y','N')"},
          {"BITCHK_DT", kToday},
          {"DEPT_USE_CD", "UNT_UD_CD"},
          {"REG_USER", "''"},
          {"REG_DATETIME", kToday},
          {"BIZ_NO", "''"},
          {"TRMS_STS", "'ES'"},
          {"LINK_CD", "'6000'"}},
         "Marlo2.0 부서 일괄등록 중 오류발생 : "},
        {"LinkBizsectionForMarlo",
         "LK_BA_BIZSECTION",
         "TBM_PROJECT",
         "PROJ_KEY",
         "BIZSECTION_CD",
         "HID_CHK = '1' AND DEL_CHK = '1'",
         {{"BIZSECTION_CD", "PROJ_KEY"},
          {"USE_YN", "IIF(HID_CHK = 1,'Y','N')"},
          {"BIZSECTION_NM", "PROJ_NM"},
          {"BIZSECTION_CD_UP", "''"},
          {"GRP_YN", "'N'"},
          {"GBCD_1", "''"},
          {"GBCD_2", "''"},
          {"GBCD_3", "''"},
          {"GBCD_4", "''"},
          {"DISP_SEQ", "0"},
          {"ERP_CD", "''"},
          {"MOD_USER", "''"},
          {"MOD_DT", "''"},
          {"BIGO", "SUBSTRING(PROJ_MEMO FROM 1 FOR 50)"},
          {"DEL_YN", "IIF(DEL_CHK = 0,'Y','N')"},
          {"BITCHK_DT", kToday},
          {"BIZSECTION_USE_CD", "NICKNAME"},
          {"REG_USER", "''"},
          {"REG_DATETIME", kToday},
          {"BIZ_NO", kMasterLinkKey},
          {"TRMS_STS", "'ES'"},
          {"TRMS_MSG", "''"},
          {"LINK_CD", "'6000'"}},
         "Marlo2.0 사업부문 일괄등록 중 오류발생 : "},
        {"LinkEmpForMarlo",
         "LK_BA_EMP_INFO",
         "EMP",
         "EMP_CD",
         "EMP_NO",
         "HID_YN = '0' AND DEL_YN = '0'",
         {{"EMP_NO", "EMP_CD"},       {"EMP_DISP_NO", "EMP_NO"}, {"BIZ_NO", kMasterLinkKey},
          {"EMP_NM", "EMP_NM"},       {"RR_NO", "EMP_SSN"},      {"PIC_SEQ", "0"},
          {"POST_CD", "POST_NO"},     {"ADDR1", "POST_ADDR1"},   {"ADDR2", "POST_ADDR2"},
          {"TEL_NO", "TEL_NO"},       {"ETR_DATE", "JOIN_DT"},   {"RETR_DATE", "RETR_DT"},
          {"DEPT_CD", "BUSI_UNT_CD"}, {"EMP_POS_CD", "POS_CD"},  {"EMAIL", "''"},
          {"MOBL_NO", "MOBL_NO"},     {"REG_USER", "''"},        {"REG_DT", "''"},
          {"BITCHK_DT", kToday},      {"PAY_YN", "''"},          {"DEL_YN", "IIF(DEL_YN = 1,'Y','N')"},
          {"ERP_CD", "''"},           {"TRMS_STS", "'ES'"},      {"TRMS_MSG", "''"},
          {"LINK_CD", "'6000'"}},
         "Marlo2.0 사원 일괄등록 중 오류발생 : "},
        {"LinkArapForMarlo",
         "LK_BA_ARAP_CD",
         "CCM_USECD",
         "USE_CD",
         "ARAP_CD",
         "BDEL_CHK = '0'",
         {{"ARAP_CD", "USE_CD"},   {"USE_YN", "USE_STS"},    {"ARAP_GB", "'2'"},
          {"ARAP_CD_PRT", "''"},   {"ARAP_NM", "USE_NM"},    {"CASH_FLOW", "''"},
          {"ARAP_CD_UP", "0"},     {"GRP_YN", "''"},         {"ACCT_UNIT_CD", "''"},
          {"ARAP_ATTACH", "''"},   {"ARAP_ATTACH_CD", "''"}, {"ACC_CD", "ACCCODE"},
          {"ACC_CD_RMK_SEQ", "0"}, {"BGT_ITEM_CD", "''"},    {"GBCD_1", "''"},
          {"GBCD_2", "''"},        {"GBCD_3", "''"},         {"GBCD_4", "''"},
          {"DISP_SEQ", "0"},       {"ERP_CD", "''"},         {"MOD_USER", "''"},
          {"MOD_DT", "''"},        {"BIGO", "''"},           {"DEL_YN", "IIF(BDEL_CHK = 1,'Y','N')"},
          {"BITCHK_DT", kToday},   {"ARAP_TYPE", "''"},      {"TRMS_STS", "'ES'"},
          {"TRMS_MSG", "''"},      {"LINK_CD", "'6000'"},    {"BIZ_NO", kMasterLinkKey},
          {"OLD_KEY", "''"}},
         "Marlo2.0 사용용도 일괄등록 중 오류발생 : "},
    };
    return steps;
}

std::string TCorvane_BatchLink::StatementOf(const TBatchStep& Step) {
    std::string into, select;
    for (const auto& c : Step.Columns) {
        into += (into.empty() ? "" : ", ") + std::string(c.Target);
        select += (select.empty() ? "" : ", ") + std::string(c.Value ? c.Value : c.Target);
    }
    // A null key in the staging table must not make NOT IN reject every source row.
    std::string where = std::string(Step.SourceKey) + " NOT IN (SELECT " + Step.TargetKey + " FROM " +
                        Step.Target + " WHERE " + Step.TargetKey + " IS NOT NULL)";
    if (*Step.Filter)
        where = std::string(Step.Filter) + " AND " + where;
    return "INSERT INTO " + std::string(Step.Target) + " (" + into + ") SELECT " + select + " FROM " +
           Step.Source + " WHERE " + where;
}

TCorvane_BatchLink::TCorvane_BatchLink(TComponent* Owner) : TLinkModule(Owner, kBatchLinkClass) {
    LoadLinkSettings();
}

TCorvane_BatchLink::~TCorvane_BatchLink() = default;

bool TCorvane_BatchLink::CVLink(const std::string& From, const std::string& To) {
    TraceLog("TCorvane_BatchLink.CVLink  시작");
    FromDate = From;
    ToDate = To;
    // SQL Server databases come from the connection list, Firebird databases from the sites.
    for (const auto& db : DBList)
        if (db->DB_KIND == kMsSqlDbKind && !BaseInfoLinkForOVT(*db))
            return false;
    for (const auto& site : SiteList)
        if (site->DB_KIND == kFirebirdDbKind && !BaseInfoLinkForMarlo(*site))
            return false;
    TraceLog("TCorvane_BatchLink.CVLink  종료");
    return true;
}

bool TCorvane_BatchLink::BaseInfoLinkForOVT(const TTbl_DB_INFO& Db) {
    TraceLog("TCorvane_BatchLink.BaseInfoLinkForOVT  시작");
    bool result = false;
    // A registered connection is linked as a SQL Server, whatever its DB_KIND says.
    const TConnectionEndpoint endpoint = EndpointOf(kMsSqlDbKind, Db.IP, Db.PORT, Db.DB_NM, Db.ID, Db.PASS);
    TraceLog("DB연결정보 : " + Describe(endpoint));
    if (DM.ConnectErpDatabase(endpoint))
        result = RunSteps(ErpSteps(), DM.ADOQueryC1, TLinkConnection::Erp, {});
    TraceLog("TCorvane_BatchLink.BaseInfoLinkForOVT  종료");
    return result;
}

bool TCorvane_BatchLink::BaseInfoLinkForMarlo(const TTbl_Site_INFO& Site) {
    // The Firebird databases trace under the SQL Server method's name, as they always have.
    TraceLog("TCorvane_BatchLink.BaseInfoLinkForOVT  시작");
    bool result = false;
    const TConnectionEndpoint endpoint =
        EndpointOf(kFirebirdDbKind, Site.IP, Site.PORT, Site.DB_NM, Site.ID, Site.PASS);
    TraceLog("DB연결정보 : " + Describe(endpoint));
    if (DM.ConnectUserDatabase(endpoint))
        result = RunSteps(FirebirdSteps(), DM.FIBQuery, TLinkConnection::Firebird,
                          {{"today", TDbValue(ShortDateText(Now()))}});
    TraceLog("TCorvane_BatchLink.BaseInfoLinkForOVT  종료");
    return result;
}

bool TCorvane_BatchLink::RunSteps(const std::vector<TBatchStep>& Steps, TDbQuery& Q,
                                  TLinkConnection Connection, const TDbParams& Params) {
    for (const auto& step : Steps) {
        try {
            StartLinkTrans(Connection);
            RunBatchStep(step, Q, Params);
            CommitStepTrans(Connection);
        } catch (const std::exception& e) {
            // Only this step is undone; the steps before it stay committed.
            try {
                RollbackLinkTrans(Connection);
            } catch (const std::exception& undo) {
                TraceLog(std::string("롤백 실패: ") + undo.what());
            }
            TraceLog(e.what());
            return false;
        }
    }
    return true;
}

void TCorvane_BatchLink::RunBatchStep(const TBatchStep& Step, TDbQuery& Q, const TDbParams& Params) {
    TraceLog(std::string("TTCorvane_BatchLink.") + Step.Name + " 시작");
    try {
        Q.Close();
        Q.SetSQL(StatementOf(Step));
        // Only the values the statement names (not every step uses today's date).
        for (const auto& [name, value] : Params)
            if (Q.SQL().find(":" + name) != std::string::npos)
                Q.Param(name, value);
        Q.ExecSQL();
    } catch (const std::exception& e) {
        throw ELinkStepError(Step.ErrorPrefix + std::string(e.what()));
    }
    TraceLog(std::string("TTCorvane_BatchLink.") + Step.Name + " 종료");
}

void RegisterBatchLinkClasses(TComponentRegistry& Registry) {
    Registry.RegisterClass<TCorvane_BatchLink>(kBatchLinkClass);
}

} // namespace corvane
