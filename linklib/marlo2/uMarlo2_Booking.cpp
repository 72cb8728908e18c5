#include "uMarlo2_Booking.h"

#include "WizardVar.h"
#include "uClock.h"

#include <algorithm>
#include <cctype>

namespace corvane {

TSupplyVat SplitSupplyAndVat(TAmount Amount, bool Deductible) {
    if (Amount <= TAmount())
        return {};
    if (!Deductible)
        return {Amount, TAmount()};
    // amount / 1.1 in whole units is scaled / 11000; round half to even on the exact remainder.
    constexpr std::int64_t divisor = TAmount::kScale * 11 / 10;
    const std::int64_t scaled = Amount.Scaled();
    std::int64_t units = scaled / divisor;
    const std::int64_t twiceRest = (scaled % divisor) * 2;
    if (twiceRest > divisor || (twiceRest == divisor && units % 2 != 0))
        ++units;
    const TAmount supply = TAmount::FromInteger(units);
    return {supply, Amount - supply};
}

namespace {

const char* const kPayablesAccount = "26200";

// The first four characters of a date text as a year; they name a journal table, so nothing but
// four digits may pass.
std::string YearOf(const std::string& Date, const char* What) {
    std::string year = Date.substr(0, 4);
    bool digits = year.size() == 4;
    for (char c : year)
        digits = digits && std::isdigit(static_cast<unsigned char>(c));
    if (!digits)
        throw ELinkStepError(std::string(What) + "가 올바르지 않습니다: '" + Date + "'");
    return year;
}

TAmount UseAmountOf(const TJson& R) {
    const std::string text = JsonText(R, "USE_AMT");
    if (auto amount = TAmount::TryParse(text))
        return *amount;
    throw ELinkStepError("사용금액(USE_AMT)이 올바르지 않습니다: '" + text + "'");
}

} // namespace

struct TMarlo2_Booking::Line {
    std::string Key;    // TR_MAST_SEQ
    std::string CoaSeq; // '1' debit, '2' credit
    std::string Kind;   // SLTR_KIND '3' debit, '4' credit
    std::string VoucherKey;
    std::string VoucherNo;
    std::string SlDate;
    TAmount Debit;
    TAmount Credit;
    std::string AccCd;
    std::string Remark;
    std::string BizSection;
    std::string Dept;
    std::string Emp;
    std::string Arap;
    std::string ApprSeqNo;
    std::string ResollistSeqNo;
    std::string PayeeBank;
    std::string PayeeAccount;
    long long PlanCd = 0;
};

TMarlo2_Booking::TMarlo2_Booking(TWizardDataModule& DM_, std::string WoplCd_)
    : DM(DM_), WoplCd(std::move(WoplCd_)) {}

std::string TMarlo2_Booking::LookupAccCd(const std::string& AccCd, const std::string& BaseYear) {
    return FirstValue(DM.FIBDataSet,
                      "SELECT ACC_CD FROM SL_ACC_CD WHERE ACC_CD = :acc_cd AND BASE_YEAR = :base_year",
                      {{"acc_cd", AccCd}, {"base_year", BaseYear}}, "ACC_CD");
}

std::string TMarlo2_Booking::LookupBankCd(const std::string& BankCd) {
    return OnlyValue(DM.FIBDataSet, "SELECT BANK_CD FROM ISS_BANK WHERE BANK_CD_REAL = :bank_cd_real",
                     {{"bank_cd_real", BankCd}}, "BANK_CD");
}

bool TMarlo2_Booking::LookupRedeemFlags(const std::string& AccCd, const std::string& BaseYear,
                                        std::string& RedeemYn, std::string& SideGb) {
    RedeemYn.clear();
    SideGb.clear();
    try {
        auto& q = DM.FIBDataSet;
        q.Close();
        q.SetSQL("SELECT RP.REDEEM_YN, GRP.SIDE_GB FROM SL_ACC_CD ACC"
                 " LEFT JOIN SL_ACC_CD_GRP GRP ON GRP.ACC_CD = ACC.ACC_CD AND GRP.BASE_YEAR = ACC.BASE_YEAR"
                 " LEFT JOIN SL_ACC_RP RP ON RP.ACC_CD = ACC.ACC_CD AND RP.BASE_YEAR = ACC.BASE_YEAR"
                 " WHERE ACC.DEL_YN = 'N' AND ACC.BASE_YEAR = :base_year AND ACC.ACC_CD = :acc_cd");
        q.ParamText("base_year", BaseYear).ParamText("acc_cd", AccCd);
        q.Open();
        if (!q.IsEmpty()) {
            q.First();
            RedeemYn = q.FieldByName("REDEEM_YN");
            SideGb = q.FieldByName("SIDE_GB");
        }
        return true;
    } catch (const std::exception& e) {
        TraceLog(e.what());
        return false;
    }
}

std::string TMarlo2_Booking::NextSltrCd(const std::string& ExpDate, int AtLeast) {
    const std::string year = YearOf(ExpDate, "지출일자(EXP_DATE)");
    auto& q = DM.FIBDataSet;
    q.Close();
    q.SetSQL("SELECT COALESCE(MAX(CAST(SUBSTRING(SLTR_CD FROM 9 FOR 4) AS NUMERIC)), 0) + 1 AS SLTR_CD"
             " FROM FC_COA_KGAAP_" +
             year + " WHERE SLDATE = :sldate");
    q.ParamText("sldate", ExpDate);
    q.Open();
    const long long counter = std::max<long long>(AtLeast, q.IntegerByName("SLTR_CD"));
    return ExpDate + TWizardDataModule::PadText(std::to_string(counter), 4, true, "0");
}

long long TMarlo2_Booking::NextPlanCd(long long AtLeast) {
    auto& q = DM.FIBDataSet;
    q.Close();
    q.SetSQL("SELECT CASE WHEN MAX(PLAN_CD) IS NULL THEN 1 ELSE MAX(PLAN_CD) + 1 END AS MAXSEQ FROM "
             "CP_PLAN_MASTER");
    q.Open();
    return std::max(AtLeast, q.IntegerByName("MAXSEQ"));
}

namespace {

const char* const kNumbersSavepoint = "CV_NUMBERS";
constexpr int kNumberAttempts = 5;

// Firebird's text for isc_unique_key_violation.
bool IsUniqueKeyClash(const std::exception& e) {
    return std::string(e.what()).find("violation of PRIMARY or UNIQUE KEY constraint") != std::string::npos;
}

} // namespace

void TMarlo2_Booking::Book(const TJson& R) {
    auto& db = DM.FIBDatabase;
    Numbers atLeast;
    for (int attempt = 1;; ++attempt) {
        Numbers used;
        db.Savepoint(kNumbersSavepoint);
        try {
            BookWith(R, atLeast, used);
            db.ReleaseSavepoint(kNumbersSavepoint);
            return;
        } catch (const std::exception& e) {
            if (attempt == kNumberAttempts || !IsUniqueKeyClash(e))
                throw;
            TraceLog(std::string("Marlo2.0 Corvane 번호 중복, 다음 번호로 다시 등록: ") + e.what());
            db.RollbackToSavepoint(kNumbersSavepoint);
            db.ReleaseSavepoint(kNumbersSavepoint);
            atLeast = {used.PlanCd + 1, used.SltrCounter + 1};
        }
    }
}

void TMarlo2_Booking::BookWith(const TJson& R, const Numbers& AtLeast, Numbers& Used) {
    const long long planCd = NextPlanCd(AtLeast.PlanCd);
    Used.PlanCd = planCd;
    const std::string voucherKey = DM.NewGuidKey(12);
    const std::string expDate = JsonText(R, "EXP_DATE");
    const std::string voucherNo = NextSltrCd(expDate, AtLeast.SltrCounter);
    Used.SltrCounter = std::stoi(voucherNo.substr(expDate.size()));
    const std::string payMethod = JsonText(R, "PAY_METHOD");
    const std::string baseYear = JsonText(R, "DRAFT_DATE").substr(0, 4);
    const std::string journalYear = YearOf(expDate, "지출일자(EXP_DATE)");
    const TAmount amount = UseAmountOf(R);
    const std::string arap = JsonText(R, "ARAP_CD").empty() ? "0" : JsonText(R, "ARAP_CD");

    Line credit;
    std::string accCd;
    for (int n = 1; n <= 2; ++n) {
        const std::string account = LookupAccCd(JsonText(R, "ACC_CD"), baseYear);
        if (account.empty())
            throw ELinkStepError("계정과목이 올바르지 않습니다.");
        const std::string payeeBank = LookupBankCd(JsonText(R, "BANK_CD"));
        if (payMethod == "1" && payeeBank.empty())
            throw ELinkStepError("지급은행은 필수 값입니다.");

        Line L;
        L.Key = DM.NewGuidKey(12);
        L.VoucherKey = voucherKey;
        L.VoucherNo = voucherNo;
        L.SlDate = expDate;
        L.Remark = JsonText(R, "BIGO");
        L.BizSection = JsonText(R, "BIZUNIT_CD");
        L.Dept = JsonText(R, "DEPT_CD");
        L.Emp = JsonText(R, "EMP_NO");
        L.ApprSeqNo = JsonText(R, "APPR_SEQ_NO");
        L.ResollistSeqNo = JsonText(R, "RESOLLIST_SEQ_NO");
        L.PlanCd = planCd;
        if (n == 1) {
            L.CoaSeq = "1";
            L.Kind = "3";
            L.Debit = amount;
            L.AccCd = account;
            L.Arap = "0";
            accCd = account;
        } else {
            L.CoaSeq = "2";
            L.Kind = "4";
            L.Credit = amount;
            L.AccCd = kPayablesAccount;
            L.Arap = arap;
            L.PayeeBank = payeeBank;
            L.PayeeAccount = JsonText(R, "ACCOUNT_NO");
            std::string redeemYn, sideGb;
            if (!LookupRedeemFlags(kPayablesAccount, baseYear, redeemYn, sideGb))
                throw ELinkStepError("반제여부 조회중 오류발생.");
            if (redeemYn == "Y" && sideGb == "4")
                InsertOpenItem(L, journalYear);
        }
        InsertLinkJournal(L);
        InsertYearJournal(L, journalYear);
        if (n == 2)
            credit = L;
    }
    InsertPaymentPlan(credit, R, accCd);
}

// The values both journal tables take from a line: keys, date, kind, amounts, account and the
// cost objects.
void TMarlo2_Booking::BindJournalLine(TDbQuery& q, const Line& L) {
    q.ParamText("tr_mast_seq", L.Key)
        .ParamText("tr_coa_seq", L.CoaSeq)
        .ParamText("sltrkey", L.VoucherKey)
        .ParamText("sldate", L.SlDate)
        .ParamText("sltr_kind", L.Kind)
        .ParamAmount("debit", L.Debit)
        .ParamAmount("credit", L.Credit)
        .ParamText("acc_cd", L.AccCd)
        .ParamText("acc_cd_rmk", L.Remark)
        .ParamText("biz_no", WoplCd)
        .ParamText("bizsection_cd", L.BizSection)
        .ParamText("dept_cd", L.Dept)
        .ParamText("emp_no", L.Emp)
        .ParamText("today", ShortDateText(Now()));
}

void TMarlo2_Booking::InsertLinkJournal(const Line& L) {
    auto& q = DM.FIBQuery;
    q.Close();
    q.SetSQL(
        "INSERT INTO LK_FC_COA_KGAAP (TR_MAST_SEQ, TR_COA_SEQ, PROOF_KEY, SLTRKEY, SLDATE, SLTR_KIND, DEBIT,"
        " CREDIT, CURR_CD, EXHG_DEBIT, EXHG_CREDIT, ACC_CD, ACC_CD_RMK, RMK_NO, BIZ_NO, CUST_CD, "
        "BIZSECTION_CD,"
        " DEPT_CD, EMP_NO, REG_USER_ID, REG_DATE, REG_TIME, MOD_USER_ID, MOD_DATE, MOD_TIME, PRJ_NO, REQ_CNT,"
        " REQ_SEQ_NO, JRNL_SEQ_NO, TRMS_STS, ORG_REG_SEQ, ERP_CD, ARAP_CD, APPR_SEQ_NO, RESOLLIST_SEQ_NO,"
        " PAYLINK_YN, CUST_BANK_CD, CUST_ACCT_NO, PLAN_CD)"
        " VALUES (:tr_mast_seq, :tr_coa_seq, :sltrkey, :sltrkey, :sldate, :sltr_kind, :debit,"
        " :credit, 'KRW', :debit, :credit, :acc_cd, :acc_cd_rmk, '', :biz_no, '', :bizsection_cd,"
        " :dept_cd, :emp_no, 'Corvane', :today, '', '', :today, '', '', '0',"
        " '0', '0', 'SS', '', '', :arap_cd, :appr_seq_no, :resollist_seq_no,"
        " 'N', :cust_bank_cd, :cust_acct_no, :plan_cd)");
    BindJournalLine(q, L);
    q.ParamText("arap_cd", L.Arap)
        .ParamText("appr_seq_no", L.ApprSeqNo)
        .ParamText("resollist_seq_no", L.ResollistSeqNo)
        .ParamText("cust_bank_cd", L.PayeeBank)
        .ParamText("cust_acct_no", L.PayeeAccount)
        .ParamInt("plan_cd", L.PlanCd);
    q.ExecSQL();
}

void TMarlo2_Booking::InsertYearJournal(const Line& L, const std::string& JournalYear) {
    auto& q = DM.FIBQuery;
    q.Close();
    q.SetSQL(
        "INSERT INTO FC_COA_KGAAP_" + JournalYear +
        " (TR_MAST_SEQ, TR_COA_SEQ, PROOF_KEY, SLTRKEY, SLDATE, SLTR_KIND, DEBIT, CREDIT, CURR_CD, "
        "EXHG_DEBIT,"
        " EXHG_CREDIT, ACC_CD, ACC_CD_RMK, RMK_NO, BIZ_NO, CUST_CD, BIZSECTION_CD, DEPT_CD, EMP_NO, REG_UID,"
        " REG_DT, MOD_USER, MOD_DATE, MOD_TIME, DEL_YN, SLTR_SAN_STS, SLIP_KIND, SLTR_CD, LINK_YN, LINK_CD,"
        " SL_UNIT_KEY, SLTRKEY_SEQ)"
        " VALUES (:tr_mast_seq, :tr_coa_seq, :sltrkey, :sltrkey, :sldate, :sltr_kind, :debit, :credit, 'KRW',"
        " :debit, :credit, :acc_cd, :acc_cd_rmk, '', :biz_no, '', :bizsection_cd, :dept_cd, :emp_no, "
        "'Corvane',"
        " :today, '', '', '', 'N', '1', '1', :sltr_cd, 'Y', '6000', :biz_no, :tr_coa_seq)");
    BindJournalLine(q, L);
    q.ParamText("sltr_cd", L.VoucherNo);
    q.ExecSQL();
}

void TMarlo2_Booking::InsertOpenItem(const Line& L, const std::string& JournalYear) {
    auto& q = DM.FIBQuery;
    q.Close();
    q.SetSQL(
        "INSERT INTO SL_REFUND_ORG_KGAAP (TR_MAST_SEQ, BIZ_NO, SL_UNIT_KEY, SLTRKEY, SLDATE, SLTR_CD, "
        "SLTR_KIND,"
        " ACC_CD, ACC_CD_RMK, CUST_CD, DEPT_CD, EMP_NO, BIZSECTION_CD, DEBIT, CREDIT, BASEYEAR, REG_USER_ID,"
        " REG_DATETIME, BITCHK_DT)"
        " VALUES (:tr_mast_seq, :biz_no, :biz_no, :sltrkey, :sldate, :sltr_cd, '4',"
        " :acc_cd, :acc_cd_rmk, '', :dept_cd, :emp_no, :bizsection_cd, 0, :credit, :base_year, 'CORVANE',"
        " CAST(CURRENT_TIMESTAMP AS VARCHAR(100)), CAST(CURRENT_TIMESTAMP AS VARCHAR(100)))");
    q.ParamText("tr_mast_seq", L.Key)
        .ParamText("biz_no", WoplCd)
        .ParamText("sltrkey", L.VoucherKey)
        .ParamText("sldate", L.SlDate)
        .ParamText("sltr_cd", L.VoucherNo)
        .ParamText("acc_cd", kPayablesAccount)
        .ParamText("acc_cd_rmk", L.Remark)
        .ParamText("dept_cd", L.Dept)
        .ParamText("emp_no", L.Emp)
        .ParamText("bizsection_cd", L.BizSection)
        .ParamAmount("credit", L.Credit)
        .ParamText("base_year", JournalYear);
    q.ExecSQL();
}

void TMarlo2_Booking::InsertPaymentPlan(const Line& Credit, const TJson& R, const std::string& AccCd) {
    const std::string payCode = JsonText(R, "PAY_METHOD") == "2" ? "04" : "02";
    auto& q = DM.FIBQuery;
    q.Close();
    q.SetSQL(
        "INSERT INTO CP_PLAN_MASTER (PLAN_CD, PLAN_PER_CD, PLAN_DATE, REG_DT, REG_USER_ID, INOUT_KIND, "
        "CUST_CD,"
        " BZ_UNIT_CD, EMP_CD, PROJ_KEY, ACCCODE, ACC_ITEM_CD, CUST_NM, ETC, PAYCODE, AMOUNT, GROSS_AMOUNT, "
        "MEMO,"
        " TRANSFER_YN, CONFIRM_YN, PAYCONFIRM_YN, BM_LINK_KEY, REPAY_DT, REPAY_REG_DT, REPAY_REG_USER_ID,"
        " REPAY_AMOUNT, REPAY_GROSS_AMOUNT, BLKENTDTTI, DIFFMAKEYN, CUST_BANK_CD, CUST_ACCT_NO, "
        "CORVANE_LINK_YN)"
        " VALUES (:plan_cd, '0', :plan_date, 'Now', 'CORVANE', '2', '0000000000',"
        " :dept_cd, :emp_no, :proj_key, :acccode, :acc_item_cd, :cust_nm, :bigo, :paycode, :amount, :amount,"
        " :bigo, 'N', 'N', 'N', '', '', 'Now', '',"
        " :amount, :amount, '', 'N', :cust_bank_cd, :cust_acct_no, 'Y')");
    q.ParamInt("plan_cd", Credit.PlanCd)
        .ParamText("plan_date", JsonText(R, "PAY_PLAN_DATE"))
        .ParamText("dept_cd", Credit.Dept)
        .ParamText("emp_no", Credit.Emp)
        .ParamText("proj_key", Credit.BizSection)
        .ParamText("acccode", AccCd)
        .ParamText("acc_item_cd", Credit.Arap)
        .ParamText("cust_nm", JsonText(R, "EMP_NM"))
        .ParamText("bigo", Credit.Remark)
        .ParamText("paycode", payCode)
        .ParamAmount("amount", Credit.Credit)
        .ParamText("cust_bank_cd", Credit.PayeeBank)
        .ParamText("cust_acct_no", Credit.PayeeAccount);
    q.ExecSQL();
}

} // namespace corvane
