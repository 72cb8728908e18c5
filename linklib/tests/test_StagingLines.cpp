// The cases both ERP lines share, written once and run against each line's ERP (the embedded
// Orvanta ERP and the Firebird Marlo2 ERP): refused and silent pushes, receipts that fail after the
// bookings were committed, a lost transaction in the middle of a pull, and hostile texts.

#include "LinkTestContext.h"
#include "TestSupport.h"
#include "WizardVar.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using sim::TSimFailure;

struct LineParam {
    const char* Name;
    TErpTestContextFactory Make;
};

void PrintTo(const LineParam& p, std::ostream* os) {
    *os << p.Name;
}

class StagingLine : public ::testing::TestWithParam<LineParam> {
protected:
    void SetUp() override {
        line_ = GetParam().Make();
        if (!line_)
            GTEST_SKIP() << "no " << GetParam().Name
                         << " ERP here (run scripts/firebird-test-server.sh start and set CORVANE_FB_ROOT)";
    }
    void TearDown() override {
        line_.reset();
        RunLogBuffer.reset();
    }

    std::vector<std::pair<std::string, std::string>> ReceiptLines() {
        std::vector<std::pair<std::string, std::string>> out;
        const auto received = line_->Sim().ReceivedFor("resollist_rcv_c001");
        if (received.empty())
            return out;
        for (const auto& r : received.back().request["REQ_DATA"][0]["RCV_REC"])
            out.emplace_back(r["APPR_SEQ_NO"].get<std::string>(), r["RESOLLIST_SEQ_NO"].get<std::string>());
        return out;
    }

    std::unique_ptr<TErpTestContext> line_;
};

// A master data push whose message the service refuses fails alone: its rows stay pending, the
// run log shows its failure line, every other step goes through, and the next run sends the rows.
struct RefusalCase {
    std::size_t Step; // index of the step text and of the table in PushTables()
    const char* ApiKey;
    TSimFailure How;
    const char* TracedError; // after the line's name, or the whole text when it starts with "("
};

const RefusalCase kRefusals[] = {
    {0, "site_rel_c001", TSimFailure::Result("601"), " 사업장 연동중 오류발생(키값이 누락되었습니다. [601])"},
    {1, "dept_rel_c001", TSimFailure::Result("600"),
     " 부서 연동중 오류발생(처리중 오류가 발생하였습니다.잠시후 이용하시기 바랍니다. [600])"},
    {1, "dept_rel_c001", TSimFailure::Raw("{}"), " 부서 연동중 오류발생(알 수 없는 오류 [])"},
    {2, "bizunit_rel_c001", TSimFailure::Result("603"),
     " 사업부문 연동중 오류발생(수신자료 포맷이 맞지 않습니다. [603])"},
    {3, "user_rel_c001", TSimFailure::Result("9001"),
     " 사원 연동중 오류발생(등록된 업체 정보가 없습니다. [9001])"},
    {4, "tranKind_rel_c001", TSimFailure::Result("0001"),
     " 계정과목 연동중 오류발생(알 수 없는 오류 [0001])"},
    {4, "tranKind_rel_c001", TSimFailure::Result("601"),
     " 계정과목 연동중 오류발생(키값이 누락되었습니다. [601])"},
    {5, "arap_rel_c001", TSimFailure::Status500(), "(HTTP 500)"},
};

TEST_P(StagingLine, ARefusedPushLeavesEveryRowOfItsStepPendingAndTheOtherStepsRun) {
    for (const auto& c : kRefusals) {
        SCOPED_TRACE(std::string(c.ApiKey) + " " + c.TracedError);
        line_.reset(); // one program folder at a time
        line_ = GetParam().Make();
        const auto tables = line_->PushTables();
        const std::string failing = tables.at(c.Step);
        const long long rows = line_->Pending(failing);
        ASSERT_GT(rows, 0);
        line_->Sim().SetFailure(c.ApiKey, c.How);
        {
            TraceCapture trace;
            EXPECT_TRUE(line_->Run());
            EXPECT_FALSE(LinkResult);
            const std::string error =
                c.TracedError[0] == '(' ? c.TracedError : line_->LineText() + c.TracedError;
            EXPECT_TRUE(trace.contains(error)) << trace.joined();
        }
        EXPECT_EQ(RunLogLines(), SiteRunLog(*line_, {line_->StepTexts().at(c.Step)}));
        EXPECT_EQ(line_->Pending(failing), rows);
        EXPECT_EQ(line_->Sent(failing), 0);
        for (const auto& table : tables) {
            if (table != failing) {
                EXPECT_EQ(line_->Pending(table), 0) << table;
            }
        }

        line_->Sim().ClearFailures();
        EXPECT_TRUE(line_->Run());
        EXPECT_TRUE(LinkResult);
        EXPECT_EQ(line_->Pending(failing), 0);
        EXPECT_EQ(line_->Sent(failing), rows);
    }
}

TEST_P(StagingLine, AServiceThatTimesOutFailsOnlyThatStep) {
    setenv("CORVANE_TEST_HTTP_TIMEOUT_MS", "1000", 1);
    line_->Sim().SetFailure("user_rel_c001", TSimFailure::Delayed(std::chrono::milliseconds(12000)));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(line_->Run());
    unsetenv("CORVANE_TEST_HTTP_TIMEOUT_MS");
    EXPECT_FALSE(LinkResult);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_EQ(RunLogLines(), SiteRunLog(*line_, {" : 사원 연동"}));
    EXPECT_GT(line_->Pending("LK_BA_EMP_INFO"), 0);
    for (const auto& table : line_->PushTables()) {
        if (table != "LK_BA_EMP_INFO") {
            EXPECT_EQ(line_->Pending(table), 0) << table;
        }
    }
}

// The receipt goes out after the step committed its bookings. When it fails, whether the service
// applied it and the answer was lost (time-out) or it never arrived (refusal, server error, a stop
// of the link right after the commit), the bookings stay and the step reports the failure. The
// next run books nothing twice: what the service offers again is confirmed again, a new
// resolution beside it is booked once.
struct LostReceiptCase {
    const char* Name;
    bool Expenses;
    TSimFailure How;
    bool ServiceApplied; // the service took the receipt although the link saw it fail
};

const LostReceiptCase kLostReceipts[] = {
    {"card, answer lost", false, TSimFailure::Late(std::chrono::milliseconds(2500)), true},
    {"card, refused", false, TSimFailure::Result("9001"), false},
    {"expense, answer lost", true, TSimFailure::Late(std::chrono::milliseconds(2500)), true},
    {"expense, refused", true, TSimFailure::Result("9001"), false},
    {"expense, server error", true, TSimFailure::Status500(), false},
};

TEST_P(StagingLine, AReceiptThatFailsKeepsTheBookingsAndTheNextRunConfirmsThemOnce) {
    using Receipt = std::vector<std::pair<std::string, std::string>>;
    for (const auto& c : kLostReceipts) {
        SCOPED_TRACE(c.Name);
        line_.reset(); // one program folder at a time
        line_ = GetParam().Make();
        const std::string api = c.Expenses ? "resollist_cash_l001" : "resollist_card_l001";
        const std::string step = c.Expenses ? " : 경비 지출결의내역 연동" : " : 법인카드 결의내역 연동";
        line_->StageCardApprovals();
        line_->StageExpenseBooking();
        TJson first;
        TJson later;
        Receipt firstKeys;
        Receipt laterKeys;
        if (c.Expenses) {
            first = TJson::array({line_->ExpenseResolution("X-1", "1"), line_->ExpenseResolution("X-1", "2"),
                                  line_->ExpenseResolution("X-2", "1")});
            later = line_->ExpenseResolution("X-3", "1");
            firstKeys = {{"X-1", "1"}, {"X-1", "2"}, {"X-2", "1"}};
            laterKeys = {{"X-3", "1"}};
        } else {
            first = TJson::array(
                {line_->CardResolution(1, "C-1", "식대"), line_->CardResolution(2, "C-2", "회의비")});
            later = line_->CardResolution(3, "C-3", "교통비");
            firstKeys = {{"C-1", "1"}, {"C-2", "1"}};
            laterKeys = {{"C-3", "1"}};
        }
        // Journal rows of the expenses (two per line), approvals written for the cards.
        auto booked = [&] {
            if (c.Expenses)
                return line_->Count("LK_FC_COA_KGAAP", "APPR_SEQ_NO IN ('X-1', 'X-2', 'X-3')");
            long long n = 0;
            for (int i = 1; i <= 3; ++i)
                n += line_->CardRemark(i).empty() ? 0 : 1;
            return n;
        };
        const long long perLine = c.Expenses ? 2 : 1;

        line_->Sim().AddResolutions(api, line_->SiteBizNo(), first);
        TSimFailure how = c.How;
        how.times = 1;
        line_->Sim().SetFailure("resollist_rcv_c001", how);
        setenv("CORVANE_TEST_HTTP_TIMEOUT_MS", "1000", 1);
        EXPECT_TRUE(line_->Run());
        unsetenv("CORVANE_TEST_HTTP_TIMEOUT_MS");
        EXPECT_FALSE(LinkResult);
        EXPECT_EQ(RunLogLines(), SiteRunLog(*line_, {step}));
        EXPECT_EQ(booked(), perLine * static_cast<long long>(firstKeys.size()));
        EXPECT_EQ(ReceiptLines(), firstKeys);
        EXPECT_EQ(line_->Sim().PendingResolutions(api, line_->SiteBizNo()).size(),
                  c.ServiceApplied ? 0u : first.size());

        line_->Sim().AddResolutions(api, line_->SiteBizNo(), later);
        line_->Sim().ClearReceived();
        EXPECT_TRUE(line_->Run());
        EXPECT_TRUE(LinkResult);
        EXPECT_EQ(RunLogLines(), SiteRunLog(*line_));
        EXPECT_EQ(booked(), perLine * static_cast<long long>(firstKeys.size() + laterKeys.size()));
        Receipt confirmed = c.ServiceApplied ? Receipt{} : firstKeys;
        confirmed.insert(confirmed.end(), laterKeys.begin(), laterKeys.end());
        EXPECT_EQ(ReceiptLines(), confirmed);
        EXPECT_TRUE(line_->Sim().PendingResolutions(api, line_->SiteBizNo()).empty());
        if (!c.Expenses) {
            EXPECT_EQ(line_->CardRemark(1), "식대");
            EXPECT_EQ(line_->CardRemark(3), "교통비");
        }
    }
}

// The server ends the step's transaction while the second resolution is written: the first one's
// write is gone with it and the third would run outside any transaction. Nothing may be confirmed,
// nothing stays, and the next run takes all three over.
TEST_P(StagingLine, ALostTransactionConfirmsNothingAndTheNextRunTakesAllOver) {
    line_->StageCardApprovals();
    line_->Sim().AddResolutions(
        "resollist_card_l001", line_->SiteBizNo(),
        TJson::array({line_->CardResolution(1, "C-1", "첫째"), line_->CardResolution(2, "C-2", "둘째"),
                      line_->CardResolution(3, "C-3", "셋째")}));
    {
        TraceCapture trace;
        line_->RunLosingTheTransactionAtTheSecondCard();
        EXPECT_FALSE(LinkResult);
        EXPECT_TRUE(
            trace.contains(line_->ConnectionName() + " 트랜잭션이 유실되어 작업을 저장하지 못했습니다."))
            << trace.joined();
    }
    EXPECT_TRUE(line_->Sim().ReceivedFor("resollist_rcv_c001").empty());
    EXPECT_EQ(RunLogLines(), SiteRunLog(*line_, {" : 법인카드 결의내역 연동"}));
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(line_->CardRemark(n), "") << n;
    EXPECT_EQ(line_->Sim().PendingResolutions("resollist_card_l001", line_->SiteBizNo()).size(), 3u);

    EXPECT_TRUE(line_->Run());
    EXPECT_TRUE(LinkResult);
    EXPECT_EQ(ReceiptLines(),
              (std::vector<std::pair<std::string, std::string>>{{"C-1", "1"}, {"C-2", "1"}, {"C-3", "1"}}));
    EXPECT_EQ(line_->CardRemark(1), "첫째");
    EXPECT_EQ(line_->CardRemark(2), "둘째");
    EXPECT_EQ(line_->CardRemark(3), "셋째");
    EXPECT_TRUE(line_->Sim().PendingResolutions("resollist_card_l001", line_->SiteBizNo()).empty());
}

// Texts full of quotes, semicolons and SQL, from the ERP and from the service, are sent and
// stored exactly as they are and change nothing else.
TEST_P(StagingLine, HostileTextsAreSentAndStoredVerbatim) {
    const std::string code = "Q'1;--";
    const std::string name =
        "부서'; DELETE FROM LK_BA_DEPT; -- \" ; UPDATE LK_BA_SITE SET TRMS_STS = 'EE' /*";
    const std::string remark = "'); DELETE FROM ISS_APPR_HIS; DELETE FROM CATS_TMP_APPROVAL; --";
    line_->StageDepartment(code, name);
    line_->StageCardApprovals();
    line_->Sim().AddResolutions("resollist_card_l001", line_->SiteBizNo(),
                                TJson::array({line_->CardResolution(1, "R'1; SELECT 1", remark),
                                              line_->CardResolution(2, "C-2", "x' OR '1'='1")}));

    EXPECT_TRUE(line_->Run());
    EXPECT_TRUE(LinkResult);
    const auto received = line_->Sim().ReceivedFor("dept_rel_c001");
    ASSERT_FALSE(received.empty());
    bool sent = false;
    for (const auto& r : received.back().request["REQ_DATA"][0]["DEPT_REC"])
        sent = sent || (r["DEPT_CD"] == code && r["DEPT_NM"] == name);
    EXPECT_TRUE(sent) << received.back().request.dump();
    EXPECT_EQ(line_->Pending("LK_BA_DEPT"), 0);
    EXPECT_GT(line_->Sent("LK_BA_SITE"), 0);
    EXPECT_EQ(line_->CardRemark(1), remark);
    EXPECT_EQ(line_->CardRemark(2), "x' OR '1'='1");
    EXPECT_EQ(line_->CardRemark(3), "");
    EXPECT_EQ(ReceiptLines(),
              (std::vector<std::pair<std::string, std::string>>{{"R'1; SELECT 1", "1"}, {"C-2", "1"}}));
}

INSTANTIATE_TEST_SUITE_P(Lines, StagingLine,
                         ::testing::Values(LineParam{"Orvanta", &MakeOrvantaErpContext},
                                           LineParam{"Marlo2", &MakeMarlo2ErpContext}),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace corvane::test
