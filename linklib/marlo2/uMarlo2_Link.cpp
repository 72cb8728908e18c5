#include "uMarlo2_Link.h"

#include "WizardVar.h"
#include "uCorvane_Link.h"
#include "uMarlo2_Booking.h"

namespace corvane {

namespace {

const char* const kMarkTracePrefix = "Marlo2.0";
const char* const kPendingWhere = " WHERE LINK_CD = '6000' AND TRMS_STS IN ('ES', 'EG')";
// Withdraws the rows of one expense resolution that failed half way.
const char* const kResolutionSavepoint = "CV_RESOLUTION";

using F = TRecordField;

} // namespace

std::string ReshapeDate8(const std::string& Date) {
    auto part = [&](std::size_t from, std::size_t count) {
        return from < Date.size() ? Date.substr(from, count) : std::string();
    };
    return part(0, 4) + part(5, 2) + part(8, 2);
}

TMarlo2_Link::TMarlo2_Link(TComponent* Owner) : TLinkModule(Owner, kMarlo2LinkClass) {
    TCorvane_Link::LoadCorvaneURL();
    TCorvane_Link::LoadCorvaneInfo(SiteKey, CertKey);
    TCorvane_Link::LoadDBInfoList(DBList);
    TCorvane_Link::LoadSiteInfoList(SiteList);
}

TMarlo2_Link::~TMarlo2_Link() = default;

bool TMarlo2_Link::BaseInfoLink(const std::string& From, const std::string& To) {
    TraceLog("TMarlo2_Link.BaseInfoLink  시작");
    TraceLog("VarCORVANE_API_URL\r\n" + CorvaneApiURL);
    FromDate = ReshapeDate8(From);
    ToDate = ReshapeDate8(To);
    for (const auto& site : SiteList) {
        if (site->DB_KIND != kFirebirdDbKind)
            continue;
        if (!BaseInfoLinkForOVT(*site))
            return false;
        if (!ExpenseLinkForOVT(*site))
            return false;
    }
    TraceLog("TMarlo2_Link.BaseInfoLink  종료");
    return true;
}

bool TMarlo2_Link::OpenSite(const TTbl_Site_INFO& Site) {
    FirebirdDatabaseName = Site.IP + "/" + Site.PORT + ":" + Site.DB_NM;
    CurBizNo = Site.BIZ_NO;
    CurWoplCd = Site.WOPL_CD;
    TraceLog("DB연결정보 : " + FirebirdDatabaseName);
    return DM.ConnectUserDatabase();
}

bool TMarlo2_Link::BaseInfoLinkForOVT(const TTbl_Site_INFO& Site) {
    TraceLog("TMarlo2_Link.BaseInfoLinkForOVT  시작");
    if (!OpenSite(Site)) {
        AddRunLog(Site.BIZ_NM + " : DB연결 실패");
        TraceLog("TMarlo2_Link.BaseInfoLinkForOVT  종료");
        return false;
    }
    const auto fb = TLinkConnection::Firebird;
    RunLinkStep({Site.BIZ_NM, " : 사업장 연동", fb}, [&] { LinkSiteForOVT(); });
    RunLinkStep({Site.BIZ_NM, " : 부서 연동", fb}, [&] { LinkDeptForOVT(); });
    RunLinkStep({Site.BIZ_NM, " : 사업부문 연동", fb}, [&] { LinkBizsectionForOVT(); });
    RunLinkStep({Site.BIZ_NM, " : 사원 연동", fb}, [&] { LinkEmpForOVT(); });
    RunLinkStep({Site.BIZ_NM, " : 계정과목 연동", fb}, [&] { LinkAccCDForOVT(); });
    RunLinkStep({Site.BIZ_NM, " : 사용용도 연동", fb}, [&] { LinkArapForOVT(); });
    RunLinkStep({Site.BIZ_NM, " : 법인카드 결의내역 연동", fb, &CardCounts},
                [&] { return LinkCardResollist(); });
    TraceLog("TMarlo2_Link.BaseInfoLinkForOVT  종료");
    return true;
}

bool TMarlo2_Link::ExpenseLinkForOVT(const TTbl_Site_INFO& Site) {
    TraceLog("TMarlo2_Link.BaseInfoLinkForOVT  시작");
    if (!OpenSite(Site)) {
        TraceLog("TMarlo2_Link.BaseInfoLinkForOVT  종료");
        return false;
    }
    const auto fb = TLinkConnection::Firebird;
    RunLinkStep({Site.BIZ_NM, " : 경비 지출결의내역 연동", fb, &CashCounts},
                [&] { return LinkCashResollistForOVT(); });
    RunLinkStep({Site.BIZ_NM, " : 경비 지급내역 연동", fb}, [&] { LinkPayListForOVT(); });
    TraceLog("TMarlo2_Link.BaseInfoLinkForOVT  종료");
    return true;
}

// ---- master data ----

void TMarlo2_Link::RunPush(const TPushStep& Step) {
    RunPushStep(Step, DM.FIBDataSet, DM.FIBQuery, Credentials(), kMarkTracePrefix);
}

void TMarlo2_Link::LinkSiteForOVT() {
    // The workplace is known to the service by its link key, which also marks the row. The name is
    // cut to 50 characters here, not in the query: SUBSTRING counts the bytes of the CP949 text
    // and would split a Korean character.
    RunPush({"TTMarlo2_Link.LinkSiteForOVT",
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
             "Marlo2.0 사업장 연동중 오류발생("});
}

void TMarlo2_Link::LinkDeptForOVT() {
    RunPush(
        {"TTMarlo2_Link.LinkDeptForOVT",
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
          F::Col("DISP_DEPT_CD", "DEPT_USE_CD"), F::Col("BIZ_NO", "BIZ_NO"), F::Col("PRT_ORD", "DISP_SEQ")},
         {"LK_BA_DEPT", "DEPT_CD", "DEPT_CD"},
         "Marlo2.0 부서 연동중 오류발생("});
}

void TMarlo2_Link::LinkBizsectionForOVT() {
    // The name goes out whole; a null DISP_SEQ goes out as "", like every other null column.
    RunPush(
        {"TTMarlo2_Link.LinkBizsectionForOVT",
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
         "Marlo2.0 사업부문 연동중 오류발생("});
}

void TMarlo2_Link::LinkEmpForOVT() {
    RunPush({"TTMarlo2_Link.LinkEmpForOVT",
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
             "Marlo2.0 사원 연동중 오류발생("});
}

void TMarlo2_Link::LinkAccCDForOVT() {
    RunPush({"TTMarlo2_Link.LinkAccCDForOVT",
             std::string("SELECT ACC_CD, ACC_NM, DEL_YN, BASE_YEAR FROM LK_SL_ACC_CD") + kPendingWhere,
             {},
             "tranKind_rel_c001",
             "ACC_REC",
             TProcGbRule::Deleted,
             {F::Col("ACC_CD", "ACC_CD"), F::Col("ACC_NM", "ACC_NM"), F::Fixed("BIZ_NO", ""),
              F::Fixed("PRT_ORD", "0")},
             {"LK_SL_ACC_CD", "ACC_CD", "ACC_CD", true},
             "Marlo2.0 계정과목 연동중 오류발생("});
}

void TMarlo2_Link::LinkArapForOVT() {
    RunPush(
        {"TTMarlo2_Link.LinkArapForOVT",
         std::string("SELECT ARAP_CD, ARAP_NM, ARAP_GB, DEL_YN, OLD_KEY FROM LK_BA_ARAP_CD") + kPendingWhere,
         {},
         "arap_rel_c001",
         "ARAP_REC",
         TProcGbRule::Deleted,
         {F::Col("ARAP_GB", "ARAP_GB"), F::Col("ARAP_CD", "ARAP_CD"), F::Col("ARAP_NM", "ARAP_NM"),
          F::Fixed("BIZ_NO", ""), F::Fixed("PRT_ORD", "0"), F::Col("ORG_ARAP_CD", "OLD_KEY")},
         {"LK_BA_ARAP_CD", "ARAP_CD", "ARAP_CD"},
         "Marlo2.0 자금수지코드 연동중 오류발생("});
}

// ---- card resolutions ----

bool TMarlo2_Link::LinkCardResollist() {
    TraceLog("TTMarlo2_Link.LinkCardResollist 시작");
    bool result = false;
    try {
        TJson list = FetchResolutionList(Credentials(), "resollist_card_l001", CurBizNo,
                                         "Marlo2.0 법인카드 결의내역 연동중 오류발생(");
        if (list["RESOL_REC"].empty())
            return true;
        for (auto& r : list["RESOL_REC"]) {
            UpdateCardResolution(r);
            TraceLog("법인카드사용용도업데이트성공여부체크:" + CompactJson(r));
        }
        Resollist_rcv(list);
        const auto counts = CountResolutions(list);
        CardCounts = {counts.Success, counts.Failure};
        if (counts.Failure == 0) {
            result = true;
            TraceLog("TTMarlo2_Link.LinkCardResollist 종료");
        }
    } catch (const std::exception& e) {
        TraceLog(e.what());
        throw;
    }
    return result;
}

void TMarlo2_Link::UpdateCardResolution(TJson& R) {
    TraceLog("Marlo2.0 Corvane 법인카드 결의내역 업데이트 시작");
    if (!R.is_object())
        return; // not a resolution: counted as failed, never confirmed
    R["SUCCESS"] = kResolutionFailure;
    try {
        const std::string state = JsonText(R, "CLASS1") == "A" ? "0" : "1";
        const std::string cardNo = JsonText(R, "CARD_NO");
        const std::string apprNo = JsonText(R, "APPR_NO");
        const std::string useCd = JsonText(R, "ARAP_CD");
        const char* const match =
            " WHERE APPR_STS = :appr_sts AND CARD_NO = :card_no AND APPR_NUM = :appr_num";
        auto bindMatch = [&](TDbQuery& q) {
            q.ParamText("appr_sts", state).ParamText("card_no", cardNo).ParamText("appr_num", apprNo);
        };

        auto& ds = DM.FIBDataSet;
        ds.Close();
        ds.SetSQL(std::string(
                      "SELECT SUBCOMP_IDNO, BANK_CD, CARD_DEPT, CARD_NO, APPR_DATE, APPR_SEQ, APPROVAL_AREA,"
                      " APPR_AMT FROM ISS_APPR_HIS") +
                  match);
        bindMatch(ds);
        ds.Open();
        if (ds.IsEmpty())
            return;
        ds.First();
        if (ds.FieldByName("APPROVAL_AREA") == "2") {
            // Cards used abroad keep their amounts.
            TraceLog("Marlo2.0 Corvane 해외발행분이라 사용용도 업데이트 안하고 성공처리함.");
            R["SUCCESS"] = kResolutionSuccess;
            return;
        }
        const TAmount amount = ds.AmountByName("APPR_AMT");

        ds.Close();
        ds.SetSQL("SELECT FIRST 1 USE_CD, DEDUCT_YN FROM CCM_USECD WHERE USE_CD = :use_cd");
        ds.ParamText("use_cd", useCd);
        ds.Open();
        if (ds.IsEmpty()) {
            TraceLog("Marlo2.0 Corvane 사용용도 조회실패: ");
            return;
        }
        const std::string deductYn = ds.FieldByName("DEDUCT_YN");
        const TSupplyVat split = SplitSupplyAndVat(amount, deductYn == "Y");

        ds.Close();
        ds.SetSQL(std::string("SELECT H.CARD_NO FROM ISS_APPR_HIS H") + match +
                  " AND EXISTS (SELECT 1 FROM DBM_SLTRMAPPING M WHERE M.MAPCODE = '23'"
                  " AND M.OTHERKEY = H.BANK_CD || H.APPR_DATE || H.APPR_SEQ || H.CARD_NO)");
        bindMatch(ds);
        ds.Open();
        if (!ds.IsEmpty()) {
            TraceLog("Marlo2.0 Corvane 회계전표 발행상태라 사용용도 업데이트 안하고 성공처리함.");
            R["SUCCESS"] = kResolutionSuccess;
            return;
        }

        auto& q = DM.FIBQuery;
        q.Close();
        q.SetSQL(std::string("UPDATE ISS_APPR_HIS SET BIGO = :bigo, USE_CD = :use_cd, DEDUCT_YN = :deduct_yn,"
                             " SUPPLY_AMT = :supply_amt, TAX_AMT = :tax_amt") +
                 match);
        q.ParamText("bigo", JsonText(R, "BIGO"))
            .ParamText("use_cd", useCd)
            .ParamText("deduct_yn", deductYn)
            .ParamAmount("supply_amt", split.Supply)
            .ParamAmount("tax_amt", split.Vat);
        bindMatch(q);
        q.ExecSQL();
        R["SUCCESS"] = kResolutionSuccess;
        TraceLog("Marlo2.0 Corvane 법인카드 결의내역 업데이트  종료");
    } catch (const std::exception& e) {
        TraceLog(std::string("Marlo2.0 Corvane 법인카드 결의내역 업데이트 실패: ") + e.what());
        R["SUCCESS"] = kResolutionFailure;
        // A dropped attachment took the updates before it along: the step fails.
        RequireStepTransaction(DM.FIBDatabase);
    }
}

void TMarlo2_Link::Resollist_rcv(const TJson& List) {
    SendResolutionReceipt(Credentials(), List, DM.FIBDatabase, "TTMarlo2_Link.Resollist_rcv",
                          "Marlo2.0 경비 수신완료 연동중 오류발생(");
}

// ---- expense resolutions ----

bool TMarlo2_Link::LinkCashResollistForOVT() {
    TraceLog("TTMarlo2_Link.LinkCashResollistForOVT 시작");
    bool result = false;
    try {
        TJson list = FetchResolutionList(Credentials(), "resollist_cash_l001", CurBizNo,
                                         "Marlo2.0 경비 결의내역 연동중 오류발생(");
        if (list["RESOL_REC"].empty())
            return true;
        TraceLog("경비결의내역:" + CompactJson(list));
        InsertExpenseResolutions(list);
        TraceLog("경비결의내역 성공여부체크:" + CompactJson(list));
        Resollist_rcv(list);
        const auto counts = CountResolutions(list);
        CashCounts = {counts.Success, counts.Failure};
        if (counts.Failure == 0) {
            result = true;
            TraceLog("TTMarlo2_Link.LinkCashResollistForOVT 종료");
        }
    } catch (const std::exception& e) {
        TraceLog(e.what());
        throw;
    }
    return result;
}

void TMarlo2_Link::InsertExpenseResolutions(TJson& List) {
    TraceLog("Marlo2.0 Corvane 경비 결의내역 추가 시작");
    TMarlo2_Booking booking(DM, CurWoplCd);
    auto& db = DM.FIBDatabase;
    for (auto& r : List["RESOL_REC"]) {
        if (!r.is_object())
            continue; // not a resolution: counted as failed, never confirmed
        r["SUCCESS"] = kResolutionFailure;
        db.Savepoint(kResolutionSavepoint);
        try {
            booking.Book(r);
            db.ReleaseSavepoint(kResolutionSavepoint);
            r["SUCCESS"] = kResolutionSuccess;
        } catch (const std::exception& e) {
            TraceLog(std::string("Marlo2.0 Corvane 경비 결의내역 추가 실패: ") + e.what());
            RequireStepTransaction(db); // the resolutions before it are gone with a dropped attachment
            // A half-booked resolution must not be committed with the others: withdraw its rows,
            // or fail the whole step when that is impossible.
            try {
                db.RollbackToSavepoint(kResolutionSavepoint);
                db.ReleaseSavepoint(kResolutionSavepoint);
            } catch (const std::exception& undo) {
                TraceLog(std::string("오류결의서 되돌리기 실패: ") + undo.what());
                throw ELinkStepError(
                    "Marlo2.0 Corvane 경비 결의내역 추가 실패(오류결의서 되돌리기 실패. 일반경비 전체 "
                    "연동자료 실패로처리.)");
            }
        }
    }
    TraceLog("Marlo2.0 Corvane 경비 결의내역 추가  종료");
}

// ---- payments ----

void TMarlo2_Link::LinkPayListForOVT() {
    // This step's trace lines carry the department push's name.
    TraceLog("TTMarlo2_Link.LinkDeptForOVT 시작");
    auto& ds = DM.FIBDataSet;
    ds.Close();
    ds.SetSQL("SELECT SLTR.APPR_SEQ_NO, SLTR.RESOLLIST_SEQ_NO, MAX(SLTR.EMP_NO) AS EMP_NO, MAX(EM.EMDATE) AS "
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
              " GROUP BY SLTR.APPR_SEQ_NO, SLTR.RESOLLIST_SEQ_NO");
    ds.Open();
    if (ds.IsEmpty())
        return;
    try {
        TJson request = NewRequest("resollist_cash_pay_c001");
        TJson& payRec = request["REQ_DATA"][0]["PAY_REC"] = TJson::array();
        for (ds.First(); !ds.Eof(); ds.Next())
            payRec.push_back({{"APPR_SEQ_NO", ds.FieldByName("APPR_SEQ_NO")},
                              {"RESOLLIST_SEQ_NO", ds.FieldByName("RESOLLIST_SEQ_NO")},
                              {"EMP_NO", ds.FieldByName("EMP_NO")},
                              {"PAY_DATE", ds.FieldByName("PLAN_DATE").substr(0, 8)}});
        PostCorvaneChecked(request, "Marlo2.0 경비 지급내역 등록 연동중 오류발생(");
        for (ds.First(); !ds.Eof(); ds.Next())
            UpdatePayLinkFlag(ds.FieldByName("APPR_SEQ_NO"), ds.FieldByName("RESOLLIST_SEQ_NO"));
    } catch (const std::exception& e) {
        TraceLog(e.what());
        throw;
    }
    TraceLog("TTMarlo2_Link.LinkDeptForOVT 종료");
}

void TMarlo2_Link::UpdatePayLinkFlag(const std::string& ApprSeqNo, const std::string& ResollistSeqNo) {
    TraceLog("Marlo2.0 경비 지급내역 등록여부 업데이트 시작");
    try {
        auto& q = DM.FIBQuery;
        q.Close();
        q.SetSQL("UPDATE LK_FC_COA_KGAAP SET PAYLINK_YN = 'Y'"
                 " WHERE APPR_SEQ_NO = :appr_seq_no AND RESOLLIST_SEQ_NO = :resollist_seq_no");
        q.ParamText("appr_seq_no", ApprSeqNo).ParamText("resollist_seq_no", ResollistSeqNo);
        q.ExecSQL();
    } catch (const std::exception& e) {
        TraceLog(std::string("Marlo2.0 경비 지급내역 등록여부 업데이트 실패: ") + e.what());
        throw ELinkStepError("Marlo2.0 경비 지급내역 등록여부 업데이트 실패");
    }
    TraceLog("Marlo2.0 경비 지급내역 등록여부 업데이트  종료");
}

void RegisterMarlo2LinkClasses(TComponentRegistry& Registry) {
    Registry.RegisterClass<TMarlo2_Link>(kMarlo2LinkClass);
}

} // namespace corvane
