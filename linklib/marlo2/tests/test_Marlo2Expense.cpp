// The expense resolution receive of the Marlo2 link: journal lines in LK_FC_COA_KGAAP and in the
// journal table of the year, voucher and plan numbering, the open item, the payment plan, and a
// failing resolution that leaves no row behind while the others are booked.

#include "LinkTestContext.h"
#include "Marlo2Fixture.h"
#include "WizardVar.h"
#include "uClock.h"

#include <chrono>
#include <map>
#include <thread>

namespace corvane::test {
namespace {

TJson Resolution(const std::string& apprSeqNo, const std::string& expDate) {
    return {{"APPR_SEQ_NO", apprSeqNo}, {"RESOLLIST_SEQ_NO", "1"},
            {"EXP_DATE", expDate},      {"DRAFT_DATE", expDate.substr(0, 4) + "0301"},
            {"PAY_METHOD", "1"},        {"ACC_CD", "81100"},
            {"BANK_CD", "004"},         {"ACCOUNT_NO", "110-222-333333"},
            {"ARAP_CD", "U01"},         {"USE_AMT", 55000},
            {"BIGO", "출장 교통비"},    {"DEPT_CD", "D1"},
            {"EMP_NO", "E1"},           {"BIZUNIT_CD", "P1"},
            {"EMP_NM", "홍길동"},       {"PAY_PLAN_DATE", "20260325"}};
}

class Marlo2ExpenseTest : public Marlo2Test {
protected:
    void SetUp() override {
        Marlo2Test::SetUp();
        if (IsSkipped())
            return;
        for (const char* year : {"2025", "2026"})
            for (const char* acc : {"81100", "26200"})
                db_->Exec(
                    "INSERT INTO SL_ACC_CD (ACC_CD, BASE_YEAR, ACC_NM, DEL_YN) VALUES (:a, :y, '계정', 'N')",
                    {{"a", acc}, {"y", year}});
        // Payables are managed by open items in 2026, not in 2025.
        db_->Exec("INSERT INTO SL_ACC_CD_GRP (ACC_CD, BASE_YEAR, SIDE_GB) VALUES ('26200', '2026', '4')");
        db_->Exec("INSERT INTO SL_ACC_RP (ACC_CD, BASE_YEAR, REDEEM_YN) VALUES ('26200', '2026', 'Y')");
        db_->Exec("INSERT INTO SL_ACC_CD_GRP (ACC_CD, BASE_YEAR, SIDE_GB) VALUES ('26200', '2025', '4')");
        db_->Exec("INSERT INTO SL_ACC_RP (ACC_CD, BASE_YEAR, REDEEM_YN) VALUES ('26200', '2025', 'N')");
        db_->Exec("INSERT INTO ISS_BANK (BANK_CD, BANK_CD_REAL, BANK_NM) VALUES ('B004', '004', '국민')");
        db_->Exec("INSERT INTO ISS_BANK (BANK_CD, BANK_CD_REAL, BANK_NM) VALUES ('B020', '020', '우리')");
        db_->Exec("INSERT INTO ISS_BANK (BANK_CD, BANK_CD_REAL, BANK_NM) VALUES ('B021', '020', '우리(구)')");
        db_->Exec("INSERT INTO CP_PLAN_MASTER (PLAN_CD, PLAN_DATE) VALUES (41, '20260101')");
        db_->Exec("INSERT INTO FC_COA_KGAAP_2026 (TR_MAST_SEQ, SLDATE, SLTR_CD) VALUES ('OLD1', '20260312', "
                  "'202603120007')");
    }

    void Offer(const TJson& resolutions) {
        env_->Sim.AddResolutions("resollist_cash_l001", site_.BIZ_NO, resolutions);
    }

    std::string ReceiptKeys() {
        std::string keys;
        const auto receipts = env_->Requests("resollist_rcv_c001");
        for (const auto& r : receipts.at(0)["REQ_DATA"][0]["RCV_REC"])
            keys += r["APPR_SEQ_NO"].get<std::string>() + " ";
        return keys;
    }

    TDbRows LinkJournal(const std::string& apprSeqNo) {
        return db_->Rows(
            "SELECT TR_MAST_SEQ, TR_COA_SEQ, PROOF_KEY, SLTRKEY, SLDATE, SLTR_KIND, "
            "CAST(DEBIT AS VARCHAR(30)) AS DEBIT, CAST(CREDIT AS VARCHAR(30)) AS CREDIT, CURR_CD, "
            "CAST(EXHG_DEBIT AS VARCHAR(30)) AS EXHG_DEBIT, CAST(EXHG_CREDIT AS VARCHAR(30)) AS EXHG_CREDIT, "
            "ACC_CD, ACC_CD_RMK, RMK_NO, BIZ_NO, CUST_CD, BIZSECTION_CD, DEPT_CD, EMP_NO, REG_USER_ID, "
            "REG_DATE, REG_TIME, MOD_USER_ID, MOD_DATE, MOD_TIME, PRJ_NO, REQ_CNT, REQ_SEQ_NO, "
            "JRNL_SEQ_NO, TRMS_STS, ORG_REG_SEQ, ERP_CD, ARAP_CD, APPR_SEQ_NO, RESOLLIST_SEQ_NO, "
            "PAYLINK_YN, CUST_BANK_CD, CUST_ACCT_NO, PLAN_CD FROM LK_FC_COA_KGAAP "
            "WHERE APPR_SEQ_NO = :a ORDER BY TR_COA_SEQ",
            {{"a", apprSeqNo}});
    }

    TDbRows YearJournal(const std::string& year, const std::string& sltrKey) {
        return db_->Rows(
            "SELECT TR_MAST_SEQ, TR_COA_SEQ, PROOF_KEY, SLTRKEY, SLDATE, SLTR_KIND, "
            "CAST(DEBIT AS VARCHAR(30)) AS DEBIT, CAST(CREDIT AS VARCHAR(30)) AS CREDIT, CURR_CD, ACC_CD, "
            "ACC_CD_RMK, BIZ_NO, BIZSECTION_CD, DEPT_CD, EMP_NO, REG_UID, REG_DT, MOD_USER, MOD_DATE, "
            "MOD_TIME, DEL_YN, SLTR_SAN_STS, SLIP_KIND, SLTR_CD, LINK_YN, LINK_CD, SL_UNIT_KEY, SLTRKEY_SEQ "
            "FROM FC_COA_KGAAP_" +
                year + " WHERE SLTRKEY = :k ORDER BY TR_COA_SEQ",
            {{"k", sltrKey}});
    }

    long long LinkLines(const std::string& apprSeqNo) {
        return db_->Count("LK_FC_COA_KGAAP", "APPR_SEQ_NO = :a", {{"a", apprSeqNo}});
    }
};

std::string Amount(const std::string& text) {
    return text.empty() ? text : TAmount::Parse(text).ToString();
}

TEST_F(Marlo2ExpenseTest, BooksTwoJournalLinesAnOpenItemAndAPaymentPlanPerResolution) {
    FixedClock clock(MakeLocalTime(2026, 3, 11, 9, 30, 0));
    TJson r2 = Resolution("E101", "20260310");
    r2["USE_AMT"] = "1234.5";
    r2["PAY_METHOD"] = "2";
    r2["BANK_CD"] = "999"; // cash needs no payee bank
    r2["ARAP_CD"] = "";
    TJson r3 = Resolution("E102", "20260312"); // the day has voucher 0007 already
    TJson r4 = Resolution("E103", "20251230"); // last year's books, no open items there
    Offer(TJson::array({Resolution("E100", "20260310"), r2, r3, r4}));

    EXPECT_TRUE(RunMarlo2());
    EXPECT_TRUE(LinkResult);
    EXPECT_EQ(TLinkEnvironment::RunLogMessages().at(7), "본사 : 경비 지출결의내역 연동 성공");
    EXPECT_EQ(ReceiptKeys(), "E100 E101 E102 E103 ");

    // The two lines of the first resolution, column by column.
    auto lk = LinkJournal("E100");
    ASSERT_EQ(lk.Rows.size(), 2u);
    const std::string voucherKey = Cell(lk, 0, "SLTRKEY");
    EXPECT_EQ(voucherKey.size(), 12u);
    EXPECT_EQ(voucherKey[0], 'F');
    const std::map<std::string, std::pair<std::string, std::string>> expected{
        {"TR_COA_SEQ", {"1", "2"}},
        {"PROOF_KEY", {voucherKey, voucherKey}},
        {"SLDATE", {"20260310", "20260310"}},
        {"SLTR_KIND", {"3", "4"}},
        {"CURR_CD", {"KRW", "KRW"}},
        {"ACC_CD", {"81100", "26200"}},
        {"ACC_CD_RMK", {"출장 교통비", "출장 교통비"}},
        {"RMK_NO", {"", ""}},
        {"BIZ_NO", {"W01", "W01"}},
        {"CUST_CD", {"", ""}},
        {"BIZSECTION_CD", {"P1", "P1"}},
        {"DEPT_CD", {"D1", "D1"}},
        {"EMP_NO", {"E1", "E1"}},
        {"REG_USER_ID", {"Corvane", "Corvane"}},
        {"REG_DATE", {"2026-03-11", "2026-03-11"}},
        {"REG_TIME", {"", ""}},
        {"MOD_USER_ID", {"", ""}},
        {"MOD_DATE", {"2026-03-11", "2026-03-11"}},
        {"MOD_TIME", {"", ""}},
        {"PRJ_NO", {"", ""}},
        {"REQ_CNT", {"0", "0"}},
        {"REQ_SEQ_NO", {"0", "0"}},
        {"JRNL_SEQ_NO", {"0", "0"}},
        {"TRMS_STS", {"SS", "SS"}},
        {"ORG_REG_SEQ", {"", ""}},
        {"ERP_CD", {"", ""}},
        {"ARAP_CD", {"0", "U01"}},
        {"RESOLLIST_SEQ_NO", {"1", "1"}},
        {"PAYLINK_YN", {"N", "N"}},
        {"CUST_BANK_CD", {"", "B004"}},
        {"CUST_ACCT_NO", {"", "110-222-333333"}},
        {"PLAN_CD", {"42", "42"}},
    };
    for (const auto& [column, values] : expected) {
        EXPECT_EQ(Cell(lk, 0, column), values.first) << column;
        EXPECT_EQ(Cell(lk, 1, column), values.second) << column;
    }
    EXPECT_EQ(Amount(Cell(lk, 0, "DEBIT")), "55000");
    EXPECT_EQ(Amount(Cell(lk, 0, "CREDIT")), "0");
    EXPECT_EQ(Amount(Cell(lk, 0, "EXHG_DEBIT")), "55000");
    EXPECT_EQ(Amount(Cell(lk, 1, "DEBIT")), "0");
    EXPECT_EQ(Amount(Cell(lk, 1, "CREDIT")), "55000");
    EXPECT_EQ(Amount(Cell(lk, 1, "EXHG_CREDIT")), "55000");
    EXPECT_NE(Cell(lk, 0, "TR_MAST_SEQ"), Cell(lk, 1, "TR_MAST_SEQ"));

    auto fc = YearJournal("2026", voucherKey);
    ASSERT_EQ(fc.Rows.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(Cell(fc, i, "TR_MAST_SEQ"), Cell(lk, i, "TR_MAST_SEQ"));
        EXPECT_EQ(Cell(fc, i, "SLTR_CD"), "202603100001");
        EXPECT_EQ(Cell(fc, i, "SLTRKEY_SEQ"), Cell(lk, i, "TR_COA_SEQ"));
        EXPECT_EQ(Cell(fc, i, "REG_UID"), "Corvane");
        EXPECT_EQ(Cell(fc, i, "REG_DT"), "2026-03-11");
        EXPECT_EQ(Cell(fc, i, "MOD_DATE"), "");
        EXPECT_EQ(Cell(fc, i, "DEL_YN"), "N");
        EXPECT_EQ(Cell(fc, i, "SLTR_SAN_STS"), "1");
        EXPECT_EQ(Cell(fc, i, "SLIP_KIND"), "1");
        EXPECT_EQ(Cell(fc, i, "LINK_YN"), "Y");
        EXPECT_EQ(Cell(fc, i, "LINK_CD"), "6000");
        EXPECT_EQ(Cell(fc, i, "SL_UNIT_KEY"), "W01");
        EXPECT_EQ(Cell(fc, i, "ACC_CD"), Cell(lk, i, "ACC_CD"));
    }

    // Numbering: vouchers per day, plans across the run.
    auto voucher = [&](const std::string& appr, const std::string& year) {
        return Cell(YearJournal(year, Cell(LinkJournal(appr), 0, "SLTRKEY")), 0, "SLTR_CD");
    };
    EXPECT_EQ(voucher("E101", "2026"), "202603100002");
    EXPECT_EQ(voucher("E102", "2026"), "202603120008");
    EXPECT_EQ(voucher("E103", "2025"), "202512300001");
    EXPECT_EQ(Cell(LinkJournal("E101"), 0, "PLAN_CD"), "43");
    EXPECT_EQ(Cell(LinkJournal("E102"), 0, "PLAN_CD"), "44");
    EXPECT_EQ(Cell(LinkJournal("E103"), 0, "PLAN_CD"), "45");
    EXPECT_NE(Cell(LinkJournal("E101"), 0, "SLTRKEY"), voucherKey);

    // The cash resolution: no payee bank, fund code '0'.
    auto cash = LinkJournal("E101");
    EXPECT_EQ(Cell(cash, 1, "CUST_BANK_CD"), "");
    EXPECT_EQ(Cell(cash, 0, "ARAP_CD"), "0");
    EXPECT_EQ(Cell(cash, 1, "ARAP_CD"), "0");
    EXPECT_EQ(Amount(Cell(cash, 1, "CREDIT")), "1234.5");

    auto plans =
        db_->Rows("SELECT PLAN_CD, PLAN_PER_CD, PLAN_DATE, REG_USER_ID, INOUT_KIND, CUST_CD, BZ_UNIT_CD, "
                  "EMP_CD, PROJ_KEY, ACCCODE, ACC_ITEM_CD, CUST_NM, ETC, PAYCODE, "
                  "CAST(AMOUNT AS VARCHAR(30)) AS AMOUNT, CAST(REPAY_GROSS_AMOUNT AS VARCHAR(30)) AS REPAY, "
                  "MEMO, TRANSFER_YN, CONFIRM_YN, PAYCONFIRM_YN, DIFFMAKEYN, CUST_BANK_CD, CUST_ACCT_NO, "
                  "CORVANE_LINK_YN, REG_DT, REPAY_REG_DT FROM CP_PLAN_MASTER WHERE PLAN_CD IN (42, 43) "
                  "ORDER BY PLAN_CD");
    ASSERT_EQ(plans.Rows.size(), 2u);
    EXPECT_EQ(Cell(plans, 0, "PLAN_PER_CD"), "0");
    EXPECT_EQ(Cell(plans, 0, "PLAN_DATE"), "20260325");
    EXPECT_EQ(Cell(plans, 0, "REG_USER_ID"), "CORVANE");
    EXPECT_EQ(Cell(plans, 0, "INOUT_KIND"), "2");
    EXPECT_EQ(Cell(plans, 0, "CUST_CD"), "0000000000");
    EXPECT_EQ(Cell(plans, 0, "BZ_UNIT_CD"), "D1");
    EXPECT_EQ(Cell(plans, 0, "EMP_CD"), "E1");
    EXPECT_EQ(Cell(plans, 0, "PROJ_KEY"), "P1");
    EXPECT_EQ(Cell(plans, 0, "ACCCODE"), "81100");
    EXPECT_EQ(Cell(plans, 0, "ACC_ITEM_CD"), "U01");
    EXPECT_EQ(Cell(plans, 0, "CUST_NM"), "홍길동");
    EXPECT_EQ(Cell(plans, 0, "ETC"), "출장 교통비");
    EXPECT_EQ(Cell(plans, 0, "MEMO"), "출장 교통비");
    EXPECT_EQ(Cell(plans, 0, "PAYCODE"), "02");
    EXPECT_EQ(Amount(Cell(plans, 0, "AMOUNT")), "55000");
    EXPECT_EQ(Amount(Cell(plans, 0, "REPAY")), "55000");
    EXPECT_EQ(Cell(plans, 0, "CUST_BANK_CD"), "B004");
    EXPECT_EQ(Cell(plans, 0, "CUST_ACCT_NO"), "110-222-333333");
    EXPECT_EQ(Cell(plans, 0, "CORVANE_LINK_YN"), "Y");
    EXPECT_EQ(Cell(plans, 0, "TRANSFER_YN") + Cell(plans, 0, "CONFIRM_YN") + Cell(plans, 0, "PAYCONFIRM_YN") +
                  Cell(plans, 0, "DIFFMAKEYN"),
              "NNNN");
    EXPECT_FALSE(Cell(plans, 0, "REG_DT").empty());
    EXPECT_FALSE(Cell(plans, 0, "REPAY_REG_DT").empty());
    EXPECT_EQ(Cell(plans, 1, "PAYCODE"), "04");
    EXPECT_EQ(Cell(plans, 1, "ACC_ITEM_CD"), "0");
    EXPECT_EQ(Cell(plans, 1, "CUST_BANK_CD"), "");
    EXPECT_EQ(Amount(Cell(plans, 1, "AMOUNT")), "1234.5");

    // Open items: one per resolution of 2026 (REDEEM_YN 'Y', SIDE_GB '4'), none for 2025.
    auto items =
        db_->Rows("SELECT TR_MAST_SEQ, BIZ_NO, SL_UNIT_KEY, SLTRKEY, SLDATE, SLTR_CD, SLTR_KIND, ACC_CD, "
                  "ACC_CD_RMK, CUST_CD, DEPT_CD, EMP_NO, BIZSECTION_CD, CAST(DEBIT AS VARCHAR(30)) AS DEBIT, "
                  "CAST(CREDIT AS VARCHAR(30)) AS CREDIT, BASEYEAR, REG_USER_ID, REG_DATETIME, BITCHK_DT "
                  "FROM SL_REFUND_ORG_KGAAP ORDER BY SLTR_CD");
    ASSERT_EQ(items.Rows.size(), 3u);
    EXPECT_EQ(Cell(items, 0, "TR_MAST_SEQ"), Cell(lk, 1, "TR_MAST_SEQ"));
    EXPECT_EQ(Cell(items, 0, "BIZ_NO"), "W01");
    EXPECT_EQ(Cell(items, 0, "SL_UNIT_KEY"), "W01");
    EXPECT_EQ(Cell(items, 0, "SLTRKEY"), voucherKey);
    EXPECT_EQ(Cell(items, 0, "SLTR_CD"), "202603100001");
    EXPECT_EQ(Cell(items, 0, "SLTR_KIND"), "4");
    EXPECT_EQ(Cell(items, 0, "ACC_CD"), "26200");
    EXPECT_EQ(Amount(Cell(items, 0, "DEBIT")), "0");
    EXPECT_EQ(Amount(Cell(items, 0, "CREDIT")), "55000");
    EXPECT_EQ(Cell(items, 0, "BASEYEAR"), "2026");
    EXPECT_EQ(Cell(items, 0, "REG_USER_ID"), "CORVANE");
    EXPECT_FALSE(Cell(items, 0, "REG_DATETIME").empty());
    EXPECT_EQ(Cell(items, 2, "SLTR_CD"), "202603120008");
}

// A resolution that fails somewhere, between two that are booked.
struct FailCase {
    const char* Name;
    const char* Key;   // member of the resolution to change
    const char* Value; // its new value
    const char* Trace; // what the failure traces after the common prefix ("" = a database error)
};

void PrintTo(const FailCase& c, std::ostream* os) {
    *os << c.Name;
}

const FailCase kFailures[] = {
    {"UnknownAccount", "ACC_CD", "99999", "계정과목이 올바르지 않습니다."},
    {"AccountOfAnotherYear", "DRAFT_DATE", "20240301", "계정과목이 올바르지 않습니다."},
    {"TransferWithoutBank", "BANK_CD", "999", "지급은행은 필수 값입니다."},
    {"TransferWithTwoBanks", "BANK_CD", "020", "지급은행은 필수 값입니다."},
    {"YearWithoutJournalTable", "EXP_DATE", "20190310", ""},
    {"NoAmount", "USE_AMT", "", "사용금액(USE_AMT)이 올바르지 않습니다: ''"},
    // these fail after rows of the resolution were written (debit line; both lines and the open
    // item): the savepoint takes them back
    {"AccountNumberTooLongForTheCreditLine", "ACCOUNT_NO", "1234567890-1234567890-1234567890-1234567890", ""},
    {"NameTooLongForThePlan", "EMP_NM",
     "홍길동홍길동홍길동홍길동홍길동홍길동홍길동홍길동홍길동홍길동홍길동홍길동홍길동홍길동홍길동홍길동홍길동"
     "홍길동",
     ""},
};

class Marlo2ExpenseFailureTest : public Marlo2ExpenseTest, public ::testing::WithParamInterface<FailCase> {};

TEST_P(Marlo2ExpenseFailureTest, FailsAloneAndLeavesNoRowBehind) {
    const FailCase& c = GetParam();
    TJson bad = Resolution("E2", "20260310");
    bad[c.Key] = c.Value;
    Offer(TJson::array({Resolution("E1", "20260310"), bad, Resolution("E3", "20260310")}));
    TraceCapture trace;

    EXPECT_TRUE(RunMarlo2());
    EXPECT_FALSE(LinkResult);

    // The failed one took no number: the others are 0001 and 0002, plans 42 and 43.
    EXPECT_EQ(LinkLines("E2"), 0);
    EXPECT_EQ(db_->Count("LK_FC_COA_KGAAP"), 4);
    EXPECT_EQ(db_->Count("FC_COA_KGAAP_2026", "SLDATE = '20260310'"), 4);
    EXPECT_EQ(db_->Count("FC_COA_KGAAP_2026", "SLTR_CD = '202603100002'"), 2);
    EXPECT_EQ(db_->Count("SL_REFUND_ORG_KGAAP"), 2);
    EXPECT_EQ(db_->Count("CP_PLAN_MASTER"), 3);
    EXPECT_EQ(db_->Value("SELECT MAX(PLAN_CD) FROM LK_FC_COA_KGAAP WHERE APPR_SEQ_NO = 'E3'"), "43");

    const std::string prefix = "Marlo2.0 Corvane 경비 결의내역 추가 실패: ";
    EXPECT_TRUE(trace.contains(prefix + c.Trace)) << trace.joined();
    EXPECT_TRUE(trace.contains("본사 : 경비 지출결의내역 연동 실패(성공:2건 실패:1건)"));
    EXPECT_EQ(TLinkEnvironment::RunLogMessages().at(7), "본사 : 경비 지출결의내역 연동 실패");
    EXPECT_EQ(ReceiptKeys(), "E1 E3 ");
    // Not confirmed, so offered again.
    auto pending = env_->Sim.PendingResolutions("resollist_cash_l001", site_.BIZ_NO);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0]["APPR_SEQ_NO"], "E2");
}

INSTANTIATE_TEST_SUITE_P(Failures, Marlo2ExpenseFailureTest, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.Name); });

struct OpenItemCase {
    const char* Name;
    const char* RedeemYn; // nullptr: no row
    const char* SideGb;
    long long Items;
};

void PrintTo(const OpenItemCase& c, std::ostream* os) {
    *os << c.Name;
}

const OpenItemCase kOpenItems[] = {
    {"RedeemedOnCreditSide", "Y", "4", 1},
    {"NotRedeemed", "N", "4", 0},
    {"OtherSide", "Y", "3", 0},
    {"NoFlags", nullptr, nullptr, 0},
};

class Marlo2OpenItemTest : public Marlo2ExpenseTest, public ::testing::WithParamInterface<OpenItemCase> {};

TEST_P(Marlo2OpenItemTest, OnlyAnAccountManagedByOpenItemsOnTheCreditSideGetsOne) {
    const OpenItemCase& c = GetParam();
    db_->Exec("DELETE FROM SL_ACC_RP WHERE BASE_YEAR = '2026'");
    db_->Exec("DELETE FROM SL_ACC_CD_GRP WHERE BASE_YEAR = '2026'");
    if (c.RedeemYn) {
        db_->Exec("INSERT INTO SL_ACC_RP (ACC_CD, BASE_YEAR, REDEEM_YN) VALUES ('26200', '2026', :r)",
                  {{"r", c.RedeemYn}});
        db_->Exec("INSERT INTO SL_ACC_CD_GRP (ACC_CD, BASE_YEAR, SIDE_GB) VALUES ('26200', '2026', :s)",
                  {{"s", c.SideGb}});
    }
    Offer(TJson::array({Resolution("E1", "20260310")}));

    EXPECT_TRUE(RunMarlo2());
    EXPECT_TRUE(LinkResult);
    EXPECT_EQ(db_->Count("LK_FC_COA_KGAAP", "APPR_SEQ_NO = 'E1'"), 2);
    EXPECT_EQ(db_->Count("SL_REFUND_ORG_KGAAP"), c.Items);
}

INSTANTIATE_TEST_SUITE_P(OpenItems, Marlo2OpenItemTest, ::testing::ValuesIn(kOpenItems),
                         [](const auto& info) { return std::string(info.param.Name); });

// The receipt goes out after the bookings were committed: a refused one leaves them in the ERP
// books, and the next run confirms the resolution the service offers again without a second
// voucher or payment plan.
TEST_F(Marlo2ExpenseTest, ARefusedReceiptKeepsTheBookingAndTheNextRunConfirmsItWithoutBookingAgain) {
    Offer(TJson::array({Resolution("E1", "20260310")}));
    sim::TSimFailure refused = sim::TSimFailure::Status500();
    refused.times = 1;
    env_->Sim.SetFailure("resollist_rcv_c001", refused);

    EXPECT_TRUE(RunMarlo2());
    EXPECT_FALSE(LinkResult);
    EXPECT_EQ(TLinkEnvironment::RunLogMessages().at(7), "본사 : 경비 지출결의내역 연동 실패");
    auto booked = [&] {
        EXPECT_EQ(LinkLines("E1"), 2);
        EXPECT_EQ(db_->Count("FC_COA_KGAAP_2026"), 3); // the day's old voucher and the two lines
        EXPECT_EQ(db_->Count("CP_PLAN_MASTER"), 2);
        EXPECT_EQ(db_->Count("SL_REFUND_ORG_KGAAP"), 1);
    };
    booked();
    EXPECT_EQ(env_->Sim.PendingResolutions("resollist_cash_l001", site_.BIZ_NO).size(), 1u);

    env_->Sim.ClearReceived();
    EXPECT_TRUE(RunMarlo2());
    EXPECT_TRUE(LinkResult);
    EXPECT_EQ(ReceiptKeys(), "E1 ");
    booked();
    EXPECT_TRUE(env_->Sim.PendingResolutions("resollist_cash_l001", site_.BIZ_NO).empty());
}

// ERP users take voucher and plan numbers while the pull waits for the service. A number they
// committed before the booking reads it is passed over; one they hold uncommitted is invisible, so
// the booking takes it too, waits for their row, and on the unique key's refusal after their
// commit books again with the next numbers.
struct NumberRaceCase {
    const char* Name;
    bool CommitLater; // the user's transaction commits only while the booking waits for it
    const char* ExpDate;
    const char* UserVoucher;
    const char* Voucher; // the voucher number the resolution gets
};

const NumberRaceCase kNumberRaces[] = {
    {"committed during the pull", false, "20260310", "202603100001", "202603100002"},
    {"committed while the booking waits", true, "20260311", "202603110001", "202603110002"},
};

TEST_F(Marlo2ExpenseTest, NumbersOtherUsersTakeDuringThePullAreNeverTakenAgain) {
    long long userPlan = 41;
    for (const auto& c : kNumberRaces) {
        SCOPED_TRACE(c.Name);
        const std::string appr = std::string("N-") + c.ExpDate;
        ++userPlan;
        TDbConnection user("ErpUser");
        std::thread committer;
        env_->Sim.SetRequestHook([&](const std::string& api) {
            if (api != "resollist_cash_l001")
                return;
            user.OpenFirebird(db_->Name(), "SYSDBA", server_->Password);
            user.StartTransaction();
            user.Execute("INSERT INTO CP_PLAN_MASTER (PLAN_CD, PLAN_DATE) VALUES (:p, '20260101')",
                         {{"p", userPlan}});
            user.Execute("INSERT INTO FC_COA_KGAAP_2026 (TR_MAST_SEQ, SLDATE, SLTR_CD) VALUES (:k, :d, :v)",
                         {{"k", std::string("USER-") + c.ExpDate}, {"d", c.ExpDate}, {"v", c.UserVoucher}});
            if (!c.CommitLater) {
                user.Commit();
                return;
            }
            committer = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                user.Commit();
            });
        });
        Offer(TJson::array({Resolution(appr, c.ExpDate)}));
        db_->Close();

        TraceCapture trace;
        EXPECT_TRUE(RunMarlo2());
        if (committer.joinable())
            committer.join();
        env_->Sim.SetRequestHook({});
        EXPECT_TRUE(LinkResult) << trace.joined();
        EXPECT_EQ(LinkLines(appr), 2);
        EXPECT_EQ(db_->Value("SELECT DISTINCT CAST(PLAN_CD AS VARCHAR(20)) FROM LK_FC_COA_KGAAP "
                             "WHERE APPR_SEQ_NO = :a",
                             {{"a", appr}}),
                  std::to_string(userPlan + 1));
        EXPECT_EQ(db_->Count("CP_PLAN_MASTER", "PLAN_CD = :p", {{"p", userPlan + 1}}), 1);
        EXPECT_EQ(db_->Value("SELECT DISTINCT J.SLTR_CD FROM FC_COA_KGAAP_2026 J JOIN LK_FC_COA_KGAAP L "
                             "ON L.TR_MAST_SEQ = J.TR_MAST_SEQ WHERE L.APPR_SEQ_NO = :a",
                             {{"a", appr}}),
                  c.Voucher);
        EXPECT_EQ(db_->Count("FC_COA_KGAAP_2026", "SLTR_CD = :v", {{"v", c.UserVoucher}}), 1);
        ++userPlan; // the resolution's own plan
    }
}

// The run's attachment is ended (server restart, network fault) while it books the second
// resolution: a second session holds the plan number that resolution takes, so the run waits on it
// until the test deletes the run's attachment through MON$ATTACHMENTS. The first booking is gone
// with the transaction: nothing may be confirmed, and the next run books both.
TEST_F(Marlo2ExpenseTest, AnAttachmentLostInTheMiddleConfirmsNothingAndTheNextRunBooksAll) {
    Offer(TJson::array({Resolution("E1", "20260310"), Resolution("E2", "20260310")}));
    TraceCapture trace;
    ASSERT_TRUE(RunAndDropTheWaitingAttachment(
        *server_, *db_, "INSERT INTO CP_PLAN_MASTER (PLAN_CD, PLAN_DATE) VALUES (43, '20260101')",
        "INSERT INTO CP_PLAN_MASTER", [&] { RunMarlo2(); }))
        << "the run never waited for the held plan number";

    EXPECT_FALSE(LinkResult);
    EXPECT_EQ(TLinkEnvironment::RunLogMessages().at(7), "본사 : 경비 지출결의내역 연동 실패");
    EXPECT_TRUE(trace.contains("FIBDatabase 트랜잭션이 유실되어 작업을 저장하지 못했습니다."));
    EXPECT_TRUE(env_->Requests("resollist_rcv_c001").empty());
    EXPECT_EQ(db_->Count("LK_FC_COA_KGAAP"), 0);
    EXPECT_EQ(db_->Count("FC_COA_KGAAP_2026"), 1); // the day's old voucher only
    EXPECT_EQ(db_->Count("CP_PLAN_MASTER"), 1);
    EXPECT_EQ(env_->Sim.PendingResolutions("resollist_cash_l001", site_.BIZ_NO).size(), 2u);

    env_->Sim.ClearReceived();
    EXPECT_TRUE(RunMarlo2());
    EXPECT_TRUE(LinkResult);
    EXPECT_EQ(ReceiptKeys(), "E1 E2 ");
    EXPECT_EQ(LinkLines("E1"), 2);
    EXPECT_EQ(LinkLines("E2"), 2);
    EXPECT_EQ(db_->Count("CP_PLAN_MASTER"), 3);
}

TEST_F(Marlo2ExpenseTest, ARefusedPullIsAFailedStepAndTheReportStillRuns) {
    env_->Sim.SetFailure("resollist_cash_l001", sim::TSimFailure::Result("9002"));
    TraceCapture trace;

    EXPECT_TRUE(RunMarlo2());
    EXPECT_FALSE(LinkResult);
    auto log = TLinkEnvironment::RunLogMessages();
    EXPECT_EQ(log.at(7), "본사 : 경비 지출결의내역 연동 실패");
    EXPECT_EQ(log.at(8), "본사 : 경비 지급내역 연동 성공");
    EXPECT_EQ(RunLogCauses(),
              std::vector<std::string>{"본사 : 경비 지출결의내역 연동 실패 원인 : Marlo2.0 경비 "
                                       "결의내역 연동중 오류발생(관리자 정보가 일치하지 않습니다. "
                                       "[9002])"});
    EXPECT_TRUE(
        trace.contains("Marlo2.0 경비 결의내역 연동중 오류발생(관리자 정보가 일치하지 않습니다. [9002])"));
}

// An amount the service sends as a JSON number is booked digit for digit, also where binary
// floating point cannot hold it (16 significant digits).
TEST_F(Marlo2ExpenseTest, AnAmountSentAsANumberIsBookedExactly) {
    TJson r = Resolution("E300", "20260310");
    r["USE_AMT"] = "@AMOUNT@";
    std::string answer = TJson{{"RSLT_CD", "0000"}, {"RESP_DATA", {{{"RESOL_REC", {r}}}}}}.dump();
    answer.replace(answer.find("\"@AMOUNT@\""), 10, "1234567890123.4567");
    env_->Sim.SetFailure("resollist_cash_l001", sim::TSimFailure::Raw(answer));

    EXPECT_TRUE(RunMarlo2());
    EXPECT_TRUE(LinkResult);
    auto lk = LinkJournal("E300");
    ASSERT_EQ(lk.Rows.size(), 2u);
    EXPECT_EQ(Amount(Cell(lk, 0, "DEBIT")), "1234567890123.4567");
    EXPECT_EQ(Amount(Cell(lk, 1, "CREDIT")), "1234567890123.4567");
    EXPECT_EQ(Amount(db_->Value("SELECT CAST(AMOUNT AS VARCHAR(30)) FROM CP_PLAN_MASTER WHERE PLAN_CD = 42")),
              "1234567890123.4567");
}

} // namespace
} // namespace corvane::test
