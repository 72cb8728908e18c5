// The link module skeleton: transactions per connection and the one step helper, on the embedded
// engine.

#include "TestSupport.h"
#include "WizardVar.h"
#include "uConnectionString.h"
#include "uEmbeddedEngine.h"
#include "uLink_Module.h"
#include "uRowLink.h"

#include <gtest/gtest.h>

using namespace corvane;
using corvane::test::TempProgramFolder;
using corvane::test::TraceCapture;

namespace {

// A minimal concrete link module: BaseInfoLink is stubbed to succeed, the protected DBList and
// SiteList are made public for the skeleton test, and Insert gives the step bodies a write on the
// ERP connection.
class TStepModule : public TLinkModule {
public:
    TStepModule() : TLinkModule(nullptr, "TStepModule") {}
    bool BaseInfoLink(const std::string&, const std::string&) override { return true; }
    using TLinkModule::DBList;
    using TLinkModule::SiteList;

    // The value is bound as a parameter, not spliced into the SQL. The write goes to the ERP
    // connection, so it joins whatever transaction StartLinkTrans or RunLinkStep has open there;
    // CommittedRows tells whether that transaction was kept.
    void Insert(const std::string& v) {
        auto& q = DM.ADOQueryC2;
        q.SetSQL("INSERT INTO T (V) VALUES (:v)");
        q.ParamText("v", v);
        q.ExecSQL();
    }
};

// Each test starts from a fresh step.db holding an empty table T, with the module connected to it
// and the shared run state reset.
class LinkStep : public ::testing::Test {
protected:
    void SetUp() override {
        // The table must exist before ConnectErpDatabase opens the session the steps write
        // through.
        RunEmbeddedScript(EmbeddedDatabasePath("step.db"), "CREATE TABLE T (V varchar(20));");
        ASSERT_TRUE(module.DataModule().ConnectErpDatabase(erp));
        // LinkResult is global and is only ever cleared by a failed step: a later success does not
        // set it back, so each test must start it at true.
        LinkResult = true;
        RunLogBuffer.reset();
    }
    // Clearing the buffer here keeps one test's run-log lines out of the next test's counts.
    void TearDown() override { RunLogBuffer.reset(); }

    // The embedded file step.db is reached under the MS SQL kind, so the steps take the same path
    // they would on a SQL Server.
    const TConnectionEndpoint erp = EndpointOf(kMsSqlDbKind, "sqlite", "", "step.db", "", "");

    // Rows as another session sees them: only committed rows.
    std::vector<std::string> CommittedRows() {
        // A second session cannot see rows of a transaction the module still holds open. Only
        // committed rows come back, which is how the tests tell a commit from a rollback.
        TDbConnection other("other");
        OpenSession(other, erp);
        std::vector<std::string> rows;
        for (const auto& r : other.Execute("SELECT V FROM T ORDER BY V").Rows)
            rows.push_back(r[0].value_or(""));
        return rows;
    }

    // The run log's messages, without their times.
    std::vector<std::string> RunLogMessages() const {
        // Each stored line carries a time prefix ending in "] ". Cutting two characters past it
        // turns "[2026-12-01 09:00:00] 본사 : 부서 연동 성공" into "본사 : 부서 연동 성공".
        std::vector<std::string> messages;
        if (RunLogBuffer)
            for (const auto& line : *RunLogBuffer)
                messages.push_back(line.substr(line.find("] ") + 2));
        return messages;
    }

    // Returns an empty string when the buffer was never started or holds no lines.
    std::string LastRunLog() const {
        if (!RunLogBuffer || RunLogBuffer->empty())
            return {};
        const auto& line = RunLogBuffer->back();
        return line.substr(line.find("] ") + 2);
    }

    // Declared before module, so the program folder is built first and destroyed only after the
    // module is gone.
    TempProgramFolder home;
    TStepModule module;
};

// A body that returns normally: the step commits its row, returns true, leaves LinkResult true,
// logs one line (site + step text + "성공") and leaves no transaction open.
TEST_F(LinkStep, SuccessCommitsAndLogsTheSuccessLine) {
    bool ok = module.RunLinkStep({"본사", " : 부서 연동"}, [&] { module.Insert("a"); });
    EXPECT_TRUE(ok);
    EXPECT_TRUE(LinkResult);
    EXPECT_EQ(LastRunLog(), "본사 : 부서 연동 성공");
    EXPECT_EQ(CommittedRows(), std::vector<std::string>{"a"});
    EXPECT_FALSE(module.DataModule().ADOConnectionC1.InTransaction());
}

// A thrown ELinkStepError undoes both inserts. It logs a failure line followed by a cause line
// holding the exception text, and it traces that text with a newline. The next step then opens its
// own transaction and commits, giving 2 + 1 = 3 run-log lines.
TEST_F(LinkStep, ErrorRollsBackTheWholeStepAndGoesOn) {
    TraceCapture trace;
    bool ok = module.RunLinkStep({"본사", " : 사원 연동"}, [&] {
        module.Insert("a");
        module.Insert("b");
        throw ELinkStepError("Orvanta 사원 연동중 오류발생(키값이 누락되었습니다. [601])");
    });
    EXPECT_FALSE(ok);
    EXPECT_FALSE(LinkResult);
    EXPECT_EQ(RunLogMessages(),
              (std::vector<std::string>{"본사 : 사원 연동 실패",
                                        "본사 : 사원 연동 실패 원인 : Orvanta 사원 연동중 오류발생(키값이 "
                                        "누락되었습니다. [601])"}));
    EXPECT_TRUE(trace.contains("Orvanta 사원 연동중 오류발생(키값이 누락되었습니다. [601])\n"));
    EXPECT_TRUE(CommittedRows().empty());

    // The next step runs in a transaction of its own.
    EXPECT_TRUE(module.RunLinkStep({"본사", " : 계정과목 연동"}, [&] { module.Insert("c"); }));
    EXPECT_EQ(CommittedRows(), std::vector<std::string>{"c"});
    EXPECT_FALSE(LinkResult) << "a later success does not restore the run's result";
    ASSERT_EQ(RunLogBuffer->size(), 3u);
}

// A driver error from ExecSQL counts as a step failure just like a thrown step error. The trace
// carries the driver's message, which names the missing table, and row "a" is rolled back with it.
TEST_F(LinkStep, DatabaseErrorInsideTheStepIsAStepFailure) {
    TraceCapture trace;
    bool ok = module.RunLinkStep({"본사", " : 사업장 연동"}, [&] {
        module.Insert("a");
        module.DataModule().ADOQueryC2.SetSQL("INSERT INTO MISSING_TABLE (X) VALUES (1)");
        module.DataModule().ADOQueryC2.ExecSQL();
    });
    EXPECT_FALSE(ok);
    EXPECT_TRUE(trace.contains("MISSING_TABLE"));
    EXPECT_TRUE(CommittedRows().empty());
}

// A body that returns false reports a failure without throwing. Its writes are committed (a and b
// stay), LinkResult goes false, and the cause line and the trace both carry the counts: Success 2
// and Fail 1 become "(성공:2건 실패:1건)".
TEST_F(LinkStep, ReportedFailureKeepsWhatWasStoredAndTracesTheCounts) {
    TraceCapture trace;
    TStepCounts counts;
    bool ok = module.RunLinkStep({"본사", " : 법인카드 결의내역 연동", TLinkConnection::Erp, &counts}, [&] {
        module.Insert("a");
        module.Insert("b");
        counts.Success = 2;
        counts.Fail = 1;
        return false;
    });
    EXPECT_FALSE(ok);
    EXPECT_FALSE(LinkResult);
    EXPECT_EQ(RunLogMessages(), (std::vector<std::string>{
                                    "본사 : 법인카드 결의내역 연동 실패",
                                    "본사 : 법인카드 결의내역 연동 실패 원인 : 처리하지 못한 건이 있습니다 "
                                    "(성공:2건 실패:1건)"}));
    EXPECT_TRUE(trace.contains("본사 : 법인카드 결의내역 연동 실패(성공:2건 실패:1건)\n")) << trace.joined();
    EXPECT_EQ(CommittedRows(), (std::vector<std::string>{"a", "b"}));
}

// The fifth field puts the counts on the run-log line itself. {3, 0} gives "성공(성공:3건 실패:0건)". On a
// failure the counts line comes at index 1, after the earlier success, and a cause line with the
// same counts follows it.
TEST_F(LinkStep, CountsCanGoIntoTheRunLog) {
    TStepCounts counts{3, 0};
    EXPECT_TRUE(module.RunLinkStep({"대리점", " : 상품 연동", TLinkConnection::Erp, &counts, true},
                                   [] { return true; }));
    EXPECT_EQ(LastRunLog(), "대리점 : 상품 연동 성공(성공:3건 실패:0건)");
    counts = {1, 2};
    EXPECT_FALSE(module.RunLinkStep({"대리점", " : 상품 연동", TLinkConnection::Erp, &counts, true},
                                    [] { return false; }));
    EXPECT_EQ(RunLogMessages().at(1), "대리점 : 상품 연동 실패(성공:1건 실패:2건)");
    EXPECT_EQ(LastRunLog(), "대리점 : 상품 연동 실패 원인 : 처리하지 못한 건이 있습니다 (성공:1건 실패:2건)");
}

// The cause line of a failed step is one line, with its secrets masked: a driver's message may
// repeat the connection string or a bound value.
TEST_F(LinkStep, TheCauseOfAFailedStepIsOneLineWithItsSecretsMasked) {
    EXPECT_FALSE(module.RunLinkStep({"본사", " : 부서 연동"}, [&]() -> void {
        throw std::runtime_error("연결 실패: Server=10.0.0.5;UID=sa;PWD=s3cret-pw;\r\n두 번째 줄");
    }));
    const auto messages = RunLogMessages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "본사 : 부서 연동 실패");
    EXPECT_EQ(messages[1].rfind("본사 : 부서 연동 실패 원인 : 연결 실패: Server=10.0.0.5;", 0), 0u)
        << messages[1];
    EXPECT_EQ(messages[1].find("s3cret-pw"), std::string::npos) << messages[1];
    EXPECT_NE(messages[1].find("두 번째 줄"), std::string::npos) << messages[1];
    EXPECT_EQ(messages[1].find_first_of("\r\n"), std::string::npos);
}

// Begin, commit and rollback default to the ERP connection and do nothing where they do not apply.
// A second begin does not nest, and a commit or rollback with no open transaction is silent. On
// the closed Second and Firebird connections all three are no-ops.
TEST_F(LinkStep, TransactionOperationsActOnlyWhereTheyApply) {
    auto& c1 = module.DataModule().ADOConnectionC1;
    module.StartLinkTrans();
    EXPECT_TRUE(c1.InTransaction());
    EXPECT_NO_THROW(module.StartLinkTrans()) << "no second transaction";
    module.Insert("a");
    module.CommitLinkTrans();
    EXPECT_FALSE(c1.InTransaction());
    EXPECT_NO_THROW(module.CommitLinkTrans());
    EXPECT_NO_THROW(module.RollbackLinkTrans());
    EXPECT_EQ(CommittedRows(), std::vector<std::string>{"a"});

    // Closed connections: nothing to begin, commit or roll back.
    for (auto c : {TLinkConnection::Second, TLinkConnection::Firebird}) {
        EXPECT_NO_THROW(module.StartLinkTrans(c));
        EXPECT_NO_THROW(module.CommitLinkTrans(c));
        EXPECT_NO_THROW(module.RollbackLinkTrans(c));
    }
}

// The step's connection is closed, so it runs without a transaction. Its failure does not commit
// or roll back the ERP transaction opened before it, and the later rollback still discards "open".
TEST_F(LinkStep, StepOnAnotherConnectionLeavesTheErpTransactionAlone) {
    module.StartLinkTrans(TLinkConnection::Erp);
    module.Insert("open");
    // The second connection is closed: the step runs without a transaction and fails cleanly.
    EXPECT_FALSE(module.RunLinkStep({"Marlo 서버", " : 연동", TLinkConnection::Second},
                                    [] { throw std::runtime_error("x"); }));
    EXPECT_TRUE(module.DataModule().ADOConnectionC1.InTransaction());
    module.RollbackLinkTrans();
    EXPECT_TRUE(CommittedRows().empty());
}

// Rows taken over one by one from a marking database (the pending rows) into a receiving database,
// a pair of transactions per row, on two embedded databases.
class RowByRow : public ::testing::Test {
protected:
    // Rows are received into R on the ERP connection and marked in P on the second connection.
    void SetUp() override {
        RunEmbeddedScript(EmbeddedDatabasePath("receiving.db"), "CREATE TABLE R (ID int);");
        // A deferred reference is checked at the commit: a row marked with a missing batch fails
        // exactly there, after the receiving side has committed.
        RunEmbeddedScript(EmbeddedDatabasePath("marking.db"),
                          "CREATE TABLE B (ID int PRIMARY KEY); INSERT INTO B VALUES (1);"
                          "CREATE TABLE P (ID int, STS varchar(2), BATCH int REFERENCES B (ID) DEFERRABLE "
                          "INITIALLY DEFERRED);"
                          "INSERT INTO P VALUES (1, 'ES', NULL); INSERT INTO P VALUES (2, 'ES', NULL);"
                          "INSERT INTO P VALUES (3, 'ES', NULL);");
        auto& dm = module.DataModule();
        ASSERT_TRUE(dm.ConnectErpDatabase(receiving));
        ASSERT_TRUE(dm.ConnectSecondDatabase(marking));
        // SQLite enforces REFERENCES only on a connection that turns foreign_keys on. Without this
        // line, batch 9 in ARowCountsOnlyOnceTheMarkingSideCommitted would commit without error.
        dm.ADOQueryD2.SetSQL("PRAGMA foreign_keys = ON");
        dm.ADOQueryD2.ExecSQL();
    }

    const TConnectionEndpoint receiving = EndpointOf(kMsSqlDbKind, "sqlite", "", "receiving.db", "", "");
    const TConnectionEndpoint marking = EndpointOf(kMsSqlDbKind, "sqlite", "", "marking.db", "", "");

    // Receives row id and marks it sent in batch (1 exists, anything else fails the commit).
    void TakeOver(int id, int batch = 1) {
        auto& dm = module.DataModule();
        dm.ADOQueryC2.SetSQL("INSERT INTO R (ID) VALUES (:id)");
        dm.ADOQueryC2.ParamInt("id", id);
        dm.ADOQueryC2.ExecSQL();
        dm.ADOQueryD2.SetSQL("UPDATE P SET STS = 'EE', BATCH = :batch WHERE ID = :id");
        dm.ADOQueryD2.ParamInt("batch", batch);
        dm.ADOQueryD2.ParamInt("id", id);
        dm.ADOQueryD2.ExecSQL();
    }

    // Committed rows as another session sees them.
    static std::string Committed(const TConnectionEndpoint& database, const std::string& sql) {
        TDbConnection other("other");
        OpenSession(other, database);
        std::string text;
        for (const auto& r : other.Execute(sql).Rows)
            text += (text.empty() ? "" : ",") + r[0].value_or("");
        return text;
    }
    std::string Received() const { return Committed(receiving, "SELECT ID FROM R ORDER BY ID"); }
    std::string Marked() const { return Committed(marking, "SELECT ID FROM P WHERE STS = 'EE' ORDER BY ID"); }

    // RunRowByRow over the pending rows of P (by ID); Body gets the row's ID.
    TStepCounts RunRows(const std::function<void(int id)>& Body) {
        auto& dm = module.DataModule();
        dm.ADOQueryD1.SetSQL("SELECT ID FROM P ORDER BY ID");
        return RunRowByRow(dm.ADOQueryD1, dm.ADOConnectionC1, dm.ADOConnectionD1,
                           [&] { Body(std::stoi(dm.ADOQueryD1.FieldByName("ID"))); });
    }

    TempProgramFolder home;
    TStepModule module;
};

// Each row commits on both sides. The counts are 3 successes and 0 failures, and both connections
// end with no open transaction.
TEST_F(RowByRow, EveryRowCommitsOnBothSidesInItsOwnPair) {
    const auto counts = RunRows([&](int id) { TakeOver(id); });
    EXPECT_EQ(counts.Success, 3);
    EXPECT_EQ(counts.Fail, 0);
    EXPECT_EQ(Received(), "1,2,3");
    EXPECT_EQ(Marked(), "1,2,3");
    EXPECT_FALSE(module.DataModule().ADOConnectionC1.InTransaction());
    EXPECT_FALSE(module.DataModule().ADOConnectionD1.InTransaction());
}

// Row 2 throws after both of its writes, so both sides roll back only that row and it stays
// pending. The counts come out 2 and 1, and the message is traced.
TEST_F(RowByRow, AFailedRowIsRolledBackOnBothSidesAndStaysPending) {
    TraceCapture trace;
    const auto counts = RunRows([&](int id) {
        TakeOver(id);
        if (id == 2)
            throw std::runtime_error("거래처코드가 없습니다.");
    });
    EXPECT_EQ(counts.Success, 2);
    EXPECT_EQ(counts.Fail, 1);
    EXPECT_EQ(Received(), "1,3");
    EXPECT_EQ(Marked(), "1,3");
    EXPECT_TRUE(trace.contains("거래처코드가 없습니다.\n")) << trace.joined();
}

// Row 2 is marked with batch 9, which is missing from B. The deferred check fails at the marking
// commit, after R already committed, so 2 is received but not marked and counts as failed. The
// failed commit leaves no open transaction on the marking connection.
TEST_F(RowByRow, ARowCountsOnlyOnceTheMarkingSideCommitted) {
    TraceCapture trace;
    const auto counts = RunRows([&](int id) { TakeOver(id, id == 2 ? 9 : 1); });
    EXPECT_EQ(counts.Success, 2);
    EXPECT_EQ(counts.Fail, 1);
    // The receiving side committed first and keeps the row; its mark is gone, so the row is sent
    // again by the next run.
    EXPECT_EQ(Received(), "1,2,3");
    EXPECT_EQ(Marked(), "1,3");
    EXPECT_FALSE(module.DataModule().ADOConnectionD1.InTransaction()) << "the failed commit was rolled back";
}

// Each row is held and read again when its turn comes: a row another session changed since the
// source was read is worked on as it stands, and one it took meanwhile is left out (neither success
// nor failure).
TEST_F(RowByRow, EachRowIsTakenAgainAsItStandsWhenItsTurnComes) {
    // The source selects only pending rows. When the callback gets row number 1, another session
    // marks row 2 sent and gives row 3 batch 1. Row 2 is then skipped, without counting as a
    // success or a failure, and row 3 is worked with its new BATCH: "3:1" and not "3:-". A NULL
    // BATCH reads as the given default "-".
    auto& dm = module.DataModule();
    const std::string pending = "SELECT ID, BATCH FROM P WHERE STS = 'ES'";
    dm.ADOQueryD1.SetSQL(pending + " ORDER BY ID");
    const TRowRetake retake{"P", "STS = STS", "STS = 'ES'", pending, {}, {{"ID", "ID", "ID"}}};
    std::vector<std::string> seen;
    const auto counts = RunRowByRow(
        dm.ADOQueryD1, dm.ADOConnectionC1, dm.ADOConnectionD1, &retake,
        [&](TDbQuery& row, TRowOutcome&) {
            seen.push_back(row.FieldByName("ID") + ":" + row.FieldByName("BATCH", "-"));
            TakeOver(std::stoi(row.FieldByName("ID")));
        },
        [&](int rowNo) {
            if (rowNo == 1) {
                TDbConnection other("other");
                OpenSession(other, marking);
                other.Execute("UPDATE P SET STS = 'EE' WHERE ID = 2");
                other.Execute("UPDATE P SET BATCH = 1 WHERE ID = 3");
            }
        });
    EXPECT_EQ(seen, (std::vector<std::string>{"1:-", "3:1"}));
    EXPECT_EQ(counts.Success, 2);
    EXPECT_EQ(counts.Fail, 0);
    EXPECT_EQ(Received(), "1,3");
    EXPECT_FALSE(dm.ADOConnectionC1.InTransaction());
    EXPECT_FALSE(dm.ADOConnectionD1.InTransaction());
}

// A row its work keeps pending is committed without its mark and counts as failed; the run-log
// lines of a row are written only once it is committed.
TEST_F(RowByRow, ARowKeptPendingIsCommittedUnmarkedAndCountsAsFailed) {
    // Row 2 writes to R and calls KeepPending: it is committed without its mark and counts as
    // failed. Row 3 throws, so its writes and its commit-time log line vanish. The result is
    // counts of 1 and 2, with only rows 1 and 2's lines logged, in order.
    auto& dm = module.DataModule();
    LinkResult = true;
    RunLogBuffer.reset();
    dm.ADOQueryD1.SetSQL("SELECT ID FROM P ORDER BY ID");
    const auto counts =
        RunRowByRow(dm.ADOQueryD1, dm.ADOConnectionC1, dm.ADOConnectionD1, nullptr,
                    [&](TDbQuery& row, TRowOutcome& outcome) {
                        const int id = std::stoi(row.FieldByName("ID"));
                        outcome.AddRunLogOnCommit("P ID=" + std::to_string(id) + " : 바꾸어 씀");
                        if (id == 2) {
                            dm.ADOQueryC2.SetSQL("INSERT INTO R (ID) VALUES (2)");
                            dm.ADOQueryC2.ExecSQL();
                            outcome.KeepPending("P ID=2 : 기다림");
                            return;
                        }
                        TakeOver(id);
                        if (id == 3)
                            throw std::runtime_error("거래처코드가 없습니다.");
                    });
    EXPECT_EQ(counts.Success, 1);
    EXPECT_EQ(counts.Fail, 2);
    EXPECT_FALSE(LinkResult);
    EXPECT_EQ(Received(), "1,2");
    EXPECT_EQ(Marked(), "1");
    ASSERT_TRUE(RunLogBuffer.has_value());
    std::vector<std::string> lines;
    for (const auto& line : *RunLogBuffer)
        lines.push_back(line.substr(line.find("] ") + 2));
    EXPECT_EQ(lines,
              (std::vector<std::string>{"P ID=1 : 바꾸어 씀", "P ID=2 : 바꾸어 씀", "P ID=2 : 기다림"}));
    RunLogBuffer.reset();
}

// Two modules share no data module. A fresh one has empty lists and is not connected, and
// NewRequest builds the named request with its key and the first REQ_DATA entry's business number
// empty.
TEST(LinkModuleSkeleton, StartsWithEmptyListsAndKeysAndItsOwnDataModule) {
    TStepModule a, b;
    EXPECT_TRUE(a.DBList.empty());
    EXPECT_TRUE(a.SiteList.empty());
    EXPECT_NE(&a.DataModule(), &b.DataModule());
    EXPECT_FALSE(a.DataModule().ADOConnectionC1.Connected());
    TJson r = a.NewRequest("dept_rel_c001");
    EXPECT_EQ(r["SECR_KEY"], "");
    EXPECT_EQ(r["REQ_DATA"][0]["REP_BIZ_REG_NO"], "");
}

} // namespace
