// The payment report of the Marlo2 link: lines paid in cash or by transfer, PAY_DATE cut to eight
// characters, a line found by both halves of the union reported twice, flags after acceptance.

#include "Marlo2Fixture.h"
#include "WizardVar.h"

#include <algorithm>

namespace corvane::test {
namespace {

class Marlo2PayListTest : public Marlo2Test {
protected:
    void SetUp() override {
        Marlo2Test::SetUp();
        if (IsSkipped())
            return;
        // Journal lines (debit and credit) of four resolution lines, each with its payment plan.
        struct Line {
            const char* Appr;
            const char* Emp;
            int Plan;
            const char* PayLinkYn; // nullptr: null
        } lines[] = {
            {"P1", "E1", 1, "N"}, {"P2", "E2", 2, nullptr}, {"P3", "E3", 3, "Y"}, {"P4", "E4", 4, "N"}};
        for (const auto& l : lines) {
            db_->Exec("INSERT INTO CP_PLAN_MASTER (PLAN_CD, PLAN_DATE) VALUES (:p, '20260320')",
                      {{"p", l.Plan}});
            for (const char* seq : {"1", "2"})
                db_->Exec("INSERT INTO LK_FC_COA_KGAAP (TR_MAST_SEQ, TR_COA_SEQ, APPR_SEQ_NO, "
                          "RESOLLIST_SEQ_NO, EMP_NO, "
                          "PAYLINK_YN, PLAN_CD) VALUES (:k, :s, :a, '1', :e, :y, :p)",
                          {{"k", std::string(l.Appr) + "-" + seq},
                           {"s", seq},
                           {"a", l.Appr},
                           {"e", l.Emp},
                           {"y", l.PayLinkYn ? TDbValue(l.PayLinkYn) : TDbValue::Null()},
                           {"p", l.Plan}});
        }
        // P1: paid in cash (the expense date a timestamp text) and by a transfer as well;
        // P2: paid by transfer; P3: paid but reported already; P4: not paid.
        db_->Exec("INSERT INTO DBM_EXPENSEMST (EMKEY, PLAN_CD, PAYCODE, EMDATE) VALUES ('M1', 1, '04', "
                  "'20260315103000')");
        db_->Exec("INSERT INTO DBM_EXPENSEMST (EMKEY, PLAN_CD, PAYCODE, EMDATE) VALUES ('M2', 1, '02', "
                  "'20260316')");
        db_->Exec(
            "INSERT INTO TBL_ACCT (AC_KEY, AC_EMKEY, AC_DATETIME) VALUES ('T1', 'M2', '20260318120000')");
        db_->Exec("INSERT INTO DBM_EXPENSEMST (EMKEY, PLAN_CD, PAYCODE, EMDATE) VALUES ('M3', 2, '02', "
                  "'20260316')");
        db_->Exec(
            "INSERT INTO TBL_ACCT (AC_KEY, AC_EMKEY, AC_DATETIME) VALUES ('T2', 'M3', '20260317093000')");
        db_->Exec("INSERT INTO DBM_EXPENSEMST (EMKEY, PLAN_CD, PAYCODE, EMDATE) VALUES ('M4', 3, '04', "
                  "'20260310')");
        // a transfer payment without a bank transfer row is not paid yet
        db_->Exec("INSERT INTO DBM_EXPENSEMST (EMKEY, PLAN_CD, PAYCODE, EMDATE) VALUES ('M5', 4, '02', "
                  "'20260319')");
    }

    TJson SortedPayRec() {
        TJson rec = SentRecords("resollist_cash_pay_c001", "PAY_REC");
        std::sort(rec.begin(), rec.end(), [](const TJson& a, const TJson& b) { return a.dump() < b.dump(); });
        return rec;
    }
};

TEST_F(Marlo2PayListTest, ReportsPaidLinesOnceAcceptedFlagsThemAndNeverAgain) {
    EXPECT_TRUE(RunMarlo2());
    EXPECT_TRUE(LinkResult);

    const TJson expected = TJson::array(
        {{{"APPR_SEQ_NO", "P1"}, {"RESOLLIST_SEQ_NO", "1"}, {"EMP_NO", "E1"}, {"PAY_DATE", "20260315"}},
         {{"APPR_SEQ_NO", "P1"}, {"RESOLLIST_SEQ_NO", "1"}, {"EMP_NO", "E1"}, {"PAY_DATE", "20260318"}},
         {{"APPR_SEQ_NO", "P2"}, {"RESOLLIST_SEQ_NO", "1"}, {"EMP_NO", "E2"}, {"PAY_DATE", "20260317"}}});
    EXPECT_EQ(SortedPayRec(), expected);
    EXPECT_EQ(TLinkEnvironment::RunLogMessages().at(8), "본사 : 경비 지급내역 연동 성공");

    EXPECT_EQ(db_->Count("LK_FC_COA_KGAAP", "APPR_SEQ_NO IN ('P1', 'P2', 'P3') AND PAYLINK_YN = 'Y'"), 6);
    EXPECT_EQ(db_->Count("LK_FC_COA_KGAAP", "APPR_SEQ_NO = 'P4' AND PAYLINK_YN = 'N'"), 2);

    env_->Sim.ClearReceived();
    EXPECT_TRUE(RunMarlo2());
    EXPECT_TRUE(LinkResult);
    EXPECT_TRUE(env_->Requests("resollist_cash_pay_c001").empty());
}

TEST_F(Marlo2PayListTest, ARefusedReportFlagsNothing) {
    env_->Sim.SetFailure("resollist_cash_pay_c001", sim::TSimFailure::Result("603"));
    TraceCapture trace;

    EXPECT_TRUE(RunMarlo2());
    EXPECT_FALSE(LinkResult);
    EXPECT_EQ(TLinkEnvironment::RunLogMessages().at(8), "본사 : 경비 지급내역 연동 실패");
    EXPECT_TRUE(
        trace.contains("Marlo2.0 경비 지급내역 등록 연동중 오류발생(수신자료 포맷이 맞지 않습니다. [603])"));
    EXPECT_EQ(db_->Count("LK_FC_COA_KGAAP", "PAYLINK_YN = 'Y'"), 2); // P3's, as before
}

TEST_F(Marlo2PayListTest, AFlagThatCannotBeWrittenRollsTheReportBack) {
    db_->Script("ALTER TABLE LK_FC_COA_KGAAP ADD CONSTRAINT CK_NO_FLAG CHECK (APPR_SEQ_NO <> 'P2' OR "
                "PAYLINK_YN <> 'Y');");
    TraceCapture trace;

    EXPECT_TRUE(RunMarlo2());
    EXPECT_FALSE(LinkResult);
    EXPECT_EQ(TLinkEnvironment::RunLogMessages().at(8), "본사 : 경비 지급내역 연동 실패");
    EXPECT_TRUE(trace.contains("Marlo2.0 경비 지급내역 등록여부 업데이트 실패: "));
    EXPECT_EQ(db_->Count("LK_FC_COA_KGAAP", "APPR_SEQ_NO = 'P1' AND PAYLINK_YN = 'Y'"), 0);
}

} // namespace
} // namespace corvane::test
