// The cases both ERP lines share, written once and run against each line's ERP (the embedded
// Orvanta ERP and the Firebird Marlo2 ERP): refused and silent pushes, receipts that fail after the
// bookings were committed, a lost transaction in the middle of a pull, and hostile texts.

#include "LinkTestContext.h"
#include "TestSupport.h"
#include "WizardVar.h"
#include "uClock.h"
#include "uTextFile.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace corvane::test {
namespace {

using sim::TSimFailure;

// The HTTP time-out of the cases with a silent service, set for whole runs: every other request
// of those runs must still get through on a busy machine. A silent answer comes well after it.
constexpr const char* kShortHttpTimeoutMs = "2000";
constexpr std::chrono::milliseconds kLateAnswer(5000);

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
    const char* TracedError; // after the line's name, or the whole text when it starts with "(";
                             // nullptr: the transport's own words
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
    {1, "dept_rel_c001", TSimFailure::Broken(), nullptr},
    {2, "bizunit_rel_c001", TSimFailure::Empty(), nullptr},
    {3, "user_rel_c001", TSimFailure::ConnectionReset(), nullptr},
    {0, "site_rel_c001", TSimFailure::Raw("<html>502 Bad Gateway</html>"), nullptr},
};

TEST_P(StagingLine, ARefusedPushLeavesEveryRowOfItsStepPendingAndTheOtherStepsRun) {
    for (const auto& c : kRefusals) {
        SCOPED_TRACE(std::string(c.ApiKey) + " " + c.How.ToJson().dump());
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
            if (c.TracedError) {
                const std::string error =
                    c.TracedError[0] == '(' ? c.TracedError : line_->LineText() + c.TracedError;
                EXPECT_TRUE(trace.contains(error)) << trace.joined();
            }
        }
        EXPECT_EQ(RunLogLines(), SiteRunLog(*line_, {line_->StepTexts().at(c.Step)}));
        const auto causes = RunLogCauses();
        ASSERT_EQ(causes.size(), 1u);
        EXPECT_EQ(causes[0].rfind(line_->SiteName() + line_->StepTexts().at(c.Step) + " 실패 원인 : ", 0), 0u)
            << causes[0];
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
    setenv("CORVANE_TEST_HTTP_TIMEOUT_MS", kShortHttpTimeoutMs, 1);
    line_->Sim().SetFailure("user_rel_c001", TSimFailure::Delayed(std::chrono::milliseconds(12000)));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(line_->Run());
    unsetenv("CORVANE_TEST_HTTP_TIMEOUT_MS");
    EXPECT_FALSE(LinkResult);
    EXPECT_LT(std::chrono::steady_clock::now() - started,
              std::chrono::seconds(10)); // never waited for the answer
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
    {"card, answer lost", false, TSimFailure::Late(kLateAnswer), true},
    {"card, refused", false, TSimFailure::Result("9001"), false},
    {"expense, answer lost", true, TSimFailure::Late(kLateAnswer), true},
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
        setenv("CORVANE_TEST_HTTP_TIMEOUT_MS", kShortHttpTimeoutMs, 1);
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

// The site's run-log lines up to the failing step: every step before it succeeded, the step
// itself failed.
void ExpectFailedAt(const TErpTestContext& line, const std::string& step) {
    const auto log = RunLogLines();
    const auto steps = line.StepTexts();
    const auto at = std::find(steps.begin(), steps.end(), step);
    ASSERT_NE(at, steps.end()) << step;
    const auto n = static_cast<std::size_t>(at - steps.begin());
    ASSERT_GT(log.size(), n) << ::testing::PrintToString(log);
    for (std::size_t i = 0; i < n; ++i)
        EXPECT_EQ(log[i], line.SiteName() + steps[i] + " 성공");
    EXPECT_EQ(log[n], line.SiteName() + step + " 실패");
}

// The database ends the transaction of a step in the middle of its writes, as a deadlock victim
// or with the connection dropped. What the step wrote is gone unless it was confirmed with it,
// nothing unconfirmed counts as done, the run fails at that step, and the next run takes it over
// and succeeds.
TEST_P(StagingLine, ADatabaseFaultInAnyStepLeavesItsWorkForTheNextRun) {
    auto steps = line_->PushTables();
    steps.push_back(line_->CardTable());
    for (const bool dropped : {false, true}) {
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const std::string table = steps[i];
            SCOPED_TRACE(table + (dropped ? " dropped" : " deadlock victim"));
            line_.reset();
            line_ = GetParam().Make();
            line_->StageCardApprovals();
            line_->Sim().AddResolutions("resollist_card_l001", line_->SiteBizNo(),
                                        TJson::array({line_->CardResolution(1, "C-1", "첫째"),
                                                      line_->CardResolution(2, "C-2", "둘째"),
                                                      line_->CardResolution(3, "C-3", "셋째")}));
            const bool card = i == steps.size() - 1;
            const long long rows = card ? 0 : line_->Pending(table);
            ASSERT_TRUE(card || rows > 0);

            ASSERT_TRUE(line_->RunLosingTheTransactionAt(table, dropped));
            EXPECT_FALSE(LinkResult);
            ExpectFailedAt(*line_, card ? " : 법인카드 결의내역 연동" : line_->StepTexts().at(i));
            if (card) {
                // What was booked was confirmed, and only that: a resolution whose own write
                // failed (Firebird keeps the transaction after an update conflict) is offered
                // again; with the transaction gone nothing is booked.
                const auto offered =
                    line_->Sim().PendingResolutions("resollist_card_l001", line_->SiteBizNo());
                int booked = 0;
                for (int n = 1; n <= 3; ++n) {
                    bool stillOffered = false;
                    for (const auto& r : offered)
                        stillOffered = stillOffered || r["APPR_SEQ_NO"] == "C-" + std::to_string(n);
                    const bool written = !line_->CardRemark(n).empty();
                    EXPECT_NE(written, stillOffered) << "C-" << n;
                    booked += written;
                }
                EXPECT_EQ(!line_->Sim().ReceivedFor("resollist_rcv_c001").empty(), booked > 0);
                if (dropped) {
                    EXPECT_EQ(booked, 0);
                }
            } else {
                EXPECT_EQ(line_->Pending(table), rows);
                EXPECT_EQ(line_->Sent(table), 0);
            }

            EXPECT_TRUE(line_->Run());
            EXPECT_TRUE(LinkResult);
            EXPECT_EQ(RunLogLines(), SiteRunLog(*line_));
            for (const auto& t : line_->PushTables())
                EXPECT_EQ(line_->Pending(t), 0) << t;
            EXPECT_EQ(line_->CardRemark(1), "첫째");
            EXPECT_EQ(line_->CardRemark(3), "셋째");
            EXPECT_TRUE(line_->Sim().PendingResolutions("resollist_card_l001", line_->SiteBizNo()).empty());
        }
    }
}

// The service fails a resolution list or its receipt: refused, HTTP 5xx, a time-out, garbage, a
// connection reset while the request is sent. The run fails at the step; no resolution is lost
// on the way (each is booked or still offered), and the next run books each exactly once.
struct ResolutionFault {
    const char* Step;
    const char* ApiKey;
    TSimFailure How;
};

TEST_P(StagingLine, AServiceFaultAroundResolutionsLosesNoneAndBooksEachOnce) {
    const auto timeout = TSimFailure::Delayed(kLateAnswer);
    const std::vector<ResolutionFault> faults = {
        {" : 법인카드 결의내역 연동", "resollist_card_l001", TSimFailure::Result("600")},
        {" : 법인카드 결의내역 연동", "resollist_card_l001", TSimFailure::Status500()},
        {" : 법인카드 결의내역 연동", "resollist_card_l001", TSimFailure::Broken()},
        {" : 법인카드 결의내역 연동", "resollist_card_l001", TSimFailure::ConnectionReset()},
        {" : 법인카드 결의내역 연동", "resollist_card_l001", timeout},
        {" : 경비 지출결의내역 연동", "resollist_cash_l001", TSimFailure::Status500()},
        {" : 경비 지출결의내역 연동", "resollist_cash_l001", TSimFailure::Raw("not json at all")},
        {" : 법인카드 결의내역 연동", "resollist_rcv_c001", TSimFailure::Result("9001")},
        {" : 법인카드 결의내역 연동", "resollist_rcv_c001", TSimFailure::Status500()},
        {" : 법인카드 결의내역 연동", "resollist_rcv_c001", TSimFailure::Broken()},
        {" : 법인카드 결의내역 연동", "resollist_rcv_c001", TSimFailure::ConnectionReset()},
        {" : 법인카드 결의내역 연동", "resollist_rcv_c001", timeout},
    };
    setenv("CORVANE_TEST_HTTP_TIMEOUT_MS", kShortHttpTimeoutMs, 1);
    for (const auto& f : faults) {
        SCOPED_TRACE(std::string(f.ApiKey) + " " + f.How.ToJson().dump());
        line_.reset();
        line_ = GetParam().Make();
        line_->StageCardApprovals();
        line_->StageExpenseBooking();
        line_->Sim().AddResolutions(
            "resollist_card_l001", line_->SiteBizNo(),
            TJson::array({line_->CardResolution(1, "C-1", "첫째"), line_->CardResolution(2, "C-2", "둘째")}));
        line_->Sim().AddResolutions("resollist_cash_l001", line_->SiteBizNo(),
                                    TJson::array({line_->ExpenseResolution("X-1", "1")}));
        auto failure = f.How;
        failure.times = 1;
        line_->Sim().SetFailure(f.ApiKey, failure);

        EXPECT_TRUE(line_->Run());
        EXPECT_FALSE(LinkResult);
        ExpectFailedAt(*line_, f.Step);
        // A late answer: the service handles the request after the client gave up.
        std::this_thread::sleep_for(failure.delay);
        const auto offered = line_->Sim().PendingResolutions("resollist_card_l001", line_->SiteBizNo());
        for (int n = 1; n <= 2; ++n) {
            const std::string appr = "C-" + std::to_string(n);
            bool stillOffered = false;
            for (const auto& r : offered)
                stillOffered = stillOffered || r["APPR_SEQ_NO"] == appr;
            EXPECT_TRUE(stillOffered || !line_->CardRemark(n).empty())
                << appr << " is neither booked nor offered again: lost";
        }

        EXPECT_TRUE(line_->Run());
        EXPECT_TRUE(LinkResult);
        EXPECT_EQ(line_->CardRemark(1), "첫째");
        EXPECT_EQ(line_->CardRemark(2), "둘째");
        EXPECT_EQ(line_->Count("LK_FC_COA_KGAAP", "APPR_SEQ_NO = 'X-1'") > 0, true)
            << "expense X-1 not booked";
        auto conn = line_->Connect();
        EXPECT_EQ(
            conn->Execute("SELECT COUNT(DISTINCT SLTRKEY) FROM LK_FC_COA_KGAAP WHERE APPR_SEQ_NO = 'X-1'")
                .Rows.at(0)
                .at(0)
                .value_or(""),
            "1");
        EXPECT_TRUE(line_->Sim().PendingResolutions("resollist_card_l001", line_->SiteBizNo()).empty());
        EXPECT_TRUE(line_->Sim().PendingResolutions("resollist_cash_l001", line_->SiteBizNo()).empty());
    }
    unsetenv("CORVANE_TEST_HTTP_TIMEOUT_MS");
}

// The disk of the program folder is full while the run writes its run log and its status files
// (a tmpfs filled to the last byte; the ERP database lies elsewhere). The ERP work of the run is
// committed and confirmed as usual, the previous run log stays as it was, and the run does not
// pass for a success that left no record: the runner ends with the failure status and says which
// file it could not write.
TEST_P(StagingLine, AFullDiskForTheRunLogAndStatusFailsTheRunAndKeepsItsWork) {
    if (!RunnerBuilt())
        GTEST_SKIP() << "the runner and the link library are not built";
    line_->StageCardApprovals();
    line_->Sim().AddResolutions("resollist_card_l001", line_->SiteBizNo(),
                                TJson::array({line_->CardResolution(1, "C-1", "첫째")}));
    const std::string home = line_->Folder();
    SaveAnsiLines(home + "CorvaneLinkData.log", {"[2026-12-01 09:00:00] 지난 연동"});

    const auto run = RunHeadlessRunner(home, true);
    if (run.Status == -2)
        GTEST_SKIP() << "no mount namespace here: " << run.Err;
    EXPECT_EQ(run.Status, 1) << run.Out << run.Err;
    EXPECT_NE(run.Err.find("No space left on device"), std::string::npos) << run.Err;
    EXPECT_EQ(LoadAnsiLines(home + "CorvaneLinkData.log"),
              std::vector<std::string>{"[2026-12-01 09:00:00] 지난 연동"});
    for (const auto& table : line_->PushTables())
        EXPECT_EQ(line_->Pending(table), 0) << table;
    EXPECT_EQ(line_->CardRemark(1), "첫째");
    EXPECT_TRUE(line_->Sim().PendingResolutions("resollist_card_l001", line_->SiteBizNo()).empty());
}

INSTANTIATE_TEST_SUITE_P(Lines, StagingLine,
                         ::testing::Values(LineParam{"Orvanta", &MakeOrvantaErpContext},
                                           LineParam{"Marlo2", &MakeMarlo2ErpContext}),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace corvane::test
