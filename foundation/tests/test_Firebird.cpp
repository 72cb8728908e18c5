// The Firebird connection of the data module against the real Firebird 3 test server.
#include "FirebirdTestServer.h"
#include "TestInstallation.h"
#include "TestSupport.h"
#include "WizardVar.h"
#include "Working_Module.h"
#include "uCodePage.h"
#include "uConnectionString.h"

#include <arpa/inet.h>
#include <chrono>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

using namespace corvane;
using corvane::test::FirebirdEndpoint;
using corvane::test::FirebirdServer;
using corvane::test::TempProgramFolder;
using corvane::test::TraceCapture;

namespace {

// Runs the data module's Firebird connection against a test server found at run time. It covers
// connect and reconnect traces, transactions and savepoints, autocommit, and CP949 text through
// charset NONE. It also covers exact amounts and other column types, error tracing, connect
// time-outs, and the lock time-out and login read from FirebirdLogin.ini. The FirebirdErp fixture
// skips its tests when no server is found. Otherwise it creates a database under a random name for
// each test and loads kSchema, so table T starts with one row, K = 1. The FirebirdConnect tests
// need no server; they use loopback sockets that refuse or never answer.
const char* const kSchema = R"(
CREATE TABLE T (
  K   INTEGER NOT NULL PRIMARY KEY,
  NM  VARCHAR(100),
  AMT NUMERIC(18,4),
  D   DATE,
  TS  TIMESTAMP,
  BIG BIGINT
);
INSERT INTO T (K, NM, AMT, D, TS, BIG) VALUES (1, '스크립트 한글', 98765.4321, DATE '2026-03-05',
  TIMESTAMP '2026-03-05 07:08:09', 9007199254740993);
)";

// Trace lines without their line ends.
std::vector<std::string> Lines(const TraceCapture& trace) {
    // Trace lines are compared as plain strings, so any trailing mix of \n and \r is stripped;
    // "abc\r\n" becomes "abc".
    std::vector<std::string> out;
    for (auto line : trace.lines()) {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        out.push_back(line);
    }
    return out;
}

// A random suffix below 10^9 on each call keeps the database names of separate tests and runs
// apart on the shared server.
std::string UniqueName(const std::string& prefix) {
    std::random_device rd;
    return prefix + std::to_string(rd() % 1000000000u);
}

class FirebirdErp : public ::testing::Test {
protected:
    void SetUp() override {
        // Without a server, GTEST_SKIP ends SetUp and the test body does not run.
        auto found = FirebirdServer::Find();
        if (!found)
            GTEST_SKIP() << "no Firebird test server (CTest starts one; see scripts/firebird-test-server.sh)";
        server = *found;
        // CreateDatabase returns the "host/port:path" name, used both for the module's endpoint
        // and for direct opens such as the admin connection.
        databaseName = server.CreateDatabase(UniqueName("dm"), kSchema);
        database = FirebirdEndpoint(databaseName);
    }

    std::string databaseName; // "host/port:path"
    TConnectionEndpoint database;

    // Counts rows of T through the given query object and returns the count as text. where is
    // appended as it stands, so it must begin with a space, as in " WHERE NM = 'x'".
    std::string Count(TDbQuery& q, const std::string& where = "") {
        q.SetSQL("SELECT COUNT(*) AS CNT FROM T" + where);
        q.Open();
        return q.FieldByName("CNT");
    }

    TempProgramFolder folder; // no ini/FirebirdLogin.ini: the default login
    FirebirdServer server;
    TWizardDataModule dm;
};

TEST_F(FirebirdErp, ConnectAndReconnectTrace) {
    TraceCapture trace;
    ASSERT_TRUE(dm.ConnectUserDatabase(database));
    EXPECT_EQ(Lines(trace),
              (std::vector<std::string>{"ConnectUserDatabase", "  연결 시작...", "연결 완료:-1"}));
    ASSERT_TRUE(dm.ConnectUserDatabase(database));
    // The capture keeps collecting, so the second connect's lines start after the first connect's
    // three.
    auto lines = Lines(trace);
    // Connecting while already connected traces that fact and then runs the full connect again.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.end()),
              (std::vector<std::string>{"ConnectUserDatabase", "이미 연결되어 있음", "  연결 시작...",
                                        "연결 완료:-1"}));
    EXPECT_EQ(dm.FIBDatabase.Engine(), TDbEngine::Firebird);
    dm.DisconnectUserDatabase();
    EXPECT_FALSE(dm.FIBDatabase.Connected());
    dm.DisconnectUserDatabase(); // a closed connection is left alone
}

TEST_F(FirebirdErp, RolledBackTransactionLeavesNothing) {
    ASSERT_TRUE(dm.ConnectUserDatabase(database));
    // A connect by itself leaves no transaction open.
    EXPECT_FALSE(dm.FIBTransaction.Active());
    dm.FIBTransaction.StartTransaction();
    EXPECT_TRUE(dm.FIBTransaction.Active());
    dm.FIBQuery.SetSQL("INSERT INTO T (K, NM) VALUES (:k, :nm)");
    dm.FIBQuery.ParamInt("k", 2).ParamText("nm", "rolled back");
    EXPECT_EQ(dm.FIBQuery.ExecSQL(), 1);
    // FIBQuery and FIBDataSet share the module's transaction, so the count includes the
    // uncommitted row: seed row 1 plus row 2.
    EXPECT_EQ(Count(dm.FIBDataSet), "2"); // the transaction sees its own row
    dm.FIBTransaction.Rollback();
    EXPECT_FALSE(dm.FIBTransaction.Active());
    EXPECT_EQ(Count(dm.FIBDataSet), "1");

    // Committed work is seen by another connection; an uncommitted one dies with its connection.
    dm.FIBTransaction.StartTransaction();
    // The INSERT text set above stays in place; only the parameters are rebound for each row.
    dm.FIBQuery.ParamInt("k", 3).ParamText("nm", "kept");
    dm.FIBQuery.ExecSQL();
    // The savepoint is taken after row 3, so rolling back to it removes only row 4, and the commit
    // keeps rows 1 and 3.
    dm.FIBDatabase.Savepoint("line1");
    dm.FIBQuery.ParamInt("k", 4).ParamText("nm", "withdrawn");
    dm.FIBQuery.ExecSQL();
    dm.FIBDatabase.RollbackToSavepoint("line1");
    dm.FIBTransaction.Commit();
    // Row 5 goes into a new transaction that is never committed; the disconnect drops it.
    dm.FIBTransaction.StartTransaction();
    dm.FIBQuery.ParamInt("k", 5).ParamText("nm", "never");
    dm.FIBQuery.ExecSQL();
    dm.DisconnectUserDatabase();

    // A second module opens its own attachment, so it sees only committed rows.
    TWizardDataModule other;
    ASSERT_TRUE(other.ConnectUserDatabase(database));
    other.FIBDataSet.SetSQL("SELECT K, NM FROM T ORDER BY K");
    other.FIBDataSet.Open();
    std::vector<std::string> rows;
    for (; !other.FIBDataSet.Eof(); other.FIBDataSet.Next())
        rows.push_back(other.FIBDataSet.FieldByName("K") + ":" + other.FIBDataSet.FieldByName("NM"));
    EXPECT_EQ(rows, (std::vector<std::string>{"1:스크립트 한글", "3:kept"}));
}

// An attachment ended from outside (server restart, network fault, an administrator) takes its
// transaction along; the connection's own record still says one is open.
TEST_F(FirebirdErp, TransactionAliveEndsWithTheAttachment) {
    ASSERT_TRUE(dm.ConnectUserDatabase(database));
    EXPECT_FALSE(dm.FIBDatabase.TransactionAlive());
    dm.FIBTransaction.StartTransaction();
    dm.FIBQuery.SetSQL("INSERT INTO T (K, NM) VALUES (2, 'lost')");
    dm.FIBQuery.ExecSQL();
    EXPECT_TRUE(dm.FIBDatabase.TransactionAlive());

    // The admin connection logs in as SYSDBA. Deleting every non-system row of MON$ATTACHMENTS
    // except its own ends dm's attachment from outside.
    TDbConnection admin("admin");
    admin.OpenFirebird(databaseName, "SYSDBA", server.Password);
    admin.Execute("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION"
                  " AND MON$SYSTEM_FLAG = 0");
    // Active() reports the module's own record, which still says a transaction is open;
    // TransactionAlive asks past that record and reports false.
    EXPECT_TRUE(dm.FIBTransaction.Active());
    EXPECT_FALSE(dm.FIBDatabase.TransactionAlive());
    // The count stays 1 because row 2 was never committed and ended with the attachment.
    EXPECT_EQ(admin.Execute("SELECT COUNT(*) FROM T").Rows[0][0], "1");
}

TEST_F(FirebirdErp, StatementsOutsideATransactionCommitAtOnce) {
    ASSERT_TRUE(dm.ConnectUserDatabase(database));
    // No StartTransaction here: the statement runs in a transaction of its own that commits at
    // once, and the second module's count shows it.
    dm.FIBQuery.SetSQL("UPDATE T SET NM = :nm WHERE K = 1");
    dm.FIBQuery.ParamText("nm", "autocommit");
    EXPECT_EQ(dm.FIBQuery.ExecSQL(), 1);
    TWizardDataModule other;
    ASSERT_TRUE(other.ConnectUserDatabase(database));
    EXPECT_EQ(Count(other.FIBDataSet, " WHERE NM = 'autocommit'"), "1");
}

TEST_F(FirebirdErp, KoreanTextByteForByteThroughCharsetNone) {
    ASSERT_TRUE(dm.ConnectUserDatabase(database));
    // Quotes of both kinds check that binding carries them as data. Ten syllables at two bytes
    // each plus ten ASCII characters make 30 bytes in CP949, against 40 in UTF-8; BYTES must equal
    // the CP949 size.
    const std::string text = "법인카드 '결의' \"내역\" 한글ABC";
    dm.FIBQuery.SetSQL("INSERT INTO T (K, NM) VALUES (2, :nm)");
    dm.FIBQuery.ParamText("nm", text);
    dm.FIBQuery.ExecSQL();

    auto& q = dm.FIBDataSet;
    // The search binds the same text again, so it finds the row only if the parameter is converted
    // the same way as on insert.
    q.SetSQL("SELECT NM, OCTET_LENGTH(NM) AS BYTES, CHAR_LENGTH(NM) AS CHARS FROM T WHERE NM = :nm");
    q.ParamText("nm", text);
    q.Open();
    ASSERT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.FieldByName("NM"), text);
    // The database holds the CP949 bytes: two per syllable, and charset NONE counts bytes.
    EXPECT_EQ(q.IntegerByName("BYTES"), static_cast<long long>(Utf8ToAnsi(text).size()));
    EXPECT_EQ(q.IntegerByName("CHARS"), q.IntegerByName("BYTES"));

    // A literal in the SQL text and a row that isql wrote in CP949 read back the same way.
    q.SetSQL("SELECT NM FROM T WHERE NM = '스크립트 한글'");
    q.Open();
    ASSERT_EQ(q.RecordCount(), 1);
    // The lower-case "nm" still finds column NM, so the lookup is expected to ignore case.
    EXPECT_EQ(q.FieldByName("nm"), "스크립트 한글");
    EXPECT_EQ(q.FieldNames(), (std::vector<std::string>{"NM"})); // Firebird reports names in upper case
}

// Syllables whose CP949 bytes also form valid UTF-8 ("창" is C3 A2, which reads as "â") come back as
// the syllables, not as the Latin letters their bytes spell.
TEST_F(FirebirdErp, CodePageTextThatLooksLikeUtf8ComesBackAsWritten) {
    ASSERT_TRUE(dm.ConnectUserDatabase(database));
    const std::string text = "창";
    // The test proves something only if the syllable's CP949 bytes also pass as UTF-8, so that is
    // checked first.
    ASSERT_TRUE(IsValidUtf8(Utf8ToAnsi(text)));
    dm.FIBQuery.SetSQL("INSERT INTO T (K, NM) VALUES (4, :nm)");
    dm.FIBQuery.ParamText("nm", text);
    dm.FIBQuery.ExecSQL();
    auto& q = dm.FIBDataSet;
    q.SetSQL("SELECT NM FROM T WHERE K = 4");
    q.Open();
    ASSERT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.FieldByName("NM"), text);
}

TEST_F(FirebirdErp, AmountsAndOtherTypesExact) {
    ASSERT_TRUE(dm.ConnectUserDatabase(database));
    dm.FIBQuery.SetSQL("INSERT INTO T (K, AMT) VALUES (:k, :amt)");
    // The values cover both extremes of NUMERIC(18,4), with 14 integer digits, plus the smallest
    // step, zero and a whole number. Keys 10 to 14 keep them apart from the seed row.
    const char* amounts[] = {"12345678901234.5678", "-0.0001", "0", "600", "-99999999999999.9999"};
    int k = 10;
    for (const char* a : amounts) {
        dm.FIBQuery.ParamInt("k", k++).ParamAmount("amt", TAmount::Parse(a));
        dm.FIBQuery.ExecSQL();
    }
    auto& q = dm.FIBDataSet;
    q.SetSQL("SELECT AMT FROM T WHERE K >= 10 ORDER BY K");
    q.Open();
    ASSERT_EQ(q.RecordCount(), 5);
    for (const char* a : amounts) {
        EXPECT_EQ(q.AmountByName("AMT"), TAmount::Parse(a)) << a << " read " << q.FieldByName("AMT");
        q.Next();
    }
    // Keys 10 and 13 hold 12345678901234.5678 and 600, so the exact sum is 12345678901834.5678.
    // Its 18 significant digits are more than a double holds, so any pass through a double would
    // alter the last digits.
    q.SetSQL("SELECT SUM(AMT) AS TOTAL FROM T WHERE K IN (10, 13)");
    q.Open();
    EXPECT_EQ(q.AmountByName("TOTAL").ToFixed4(), "12345678901834.5678");

    q.SetSQL("SELECT AMT, D, TS, BIG, K FROM T WHERE K = 1");
    q.Open();
    EXPECT_EQ(q.AmountByName("AMT").ToString(), "98765.4321");
    EXPECT_EQ(q.FieldByName("D"), "2026-03-05");
    EXPECT_EQ(q.FieldByName("TS"), "2026-03-05 07:08:09");
    // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly, so this text shows BIGINT
    // is read without going through a double.
    EXPECT_EQ(q.FieldByName("BIG"), "9007199254740993");
    EXPECT_EQ(q.IntegerByName("K"), 1);
}

TEST_F(FirebirdErp, ValuesConvertToTheColumnTypes) {
    // The link modules bind texts to number columns and numbers to text columns as the data comes.
    ASSERT_TRUE(dm.ConnectUserDatabase(database));
    dm.FIBQuery.SetSQL("INSERT INTO T (K, NM, AMT, BIG) VALUES (:k, :nm, :amt, :big)");
    // Text goes into INTEGER K, an integer into VARCHAR NM, text into NUMERIC AMT and null into
    // BIGINT. The read below binds the other way round.
    dm.FIBQuery.ParamText("k", "7").ParamInt("nm", 42).ParamText("amt", "1.5").ParamNull("big");
    EXPECT_EQ(dm.FIBQuery.ExecSQL(), 1);
    auto& q = dm.FIBDataSet;
    q.SetSQL("SELECT NM, AMT, BIG FROM T WHERE K = :k AND NM = :nm");
    q.ParamInt("k", 7).ParamText("nm", "42");
    q.Open();
    ASSERT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.FieldByName("NM"), "42");
    EXPECT_EQ(q.AmountByName("AMT").ToString(), "1.5");
    EXPECT_TRUE(q.IsNull("BIG"));
}

TEST_F(FirebirdErp, ErrorsAreTracedAndRaised) {
    ASSERT_TRUE(dm.ConnectUserDatabase(database));
    TraceCapture trace;
    // K = 1 is the seed row, so this insert breaks the primary key.
    dm.FIBQuery.SetSQL("INSERT INTO T (K, NM) VALUES (1, :nm)");
    dm.FIBQuery.ParamText("nm", "중복");
    EXPECT_THROW(dm.FIBQuery.ExecSQL(), EDbError);
    EXPECT_TRUE(trace.contains("FIBDatabase SQL 오류: "));
    // The trace shows the statement with the parameter written in as a quoted literal.
    EXPECT_TRUE(trace.contains("INSERT INTO T (K, NM) VALUES (1, '중복')"));
    // The schema creates only table T, so the procedure call fails as well.
    EXPECT_THROW(dm.FIBDatabase.CallProcedure("proc_ProcessActLink", {"1", "X"}), EDbError);
    EXPECT_EQ(Count(dm.FIBDataSet), "1"); // the session goes on after an error
}

// Binding to port 0 lets the system pick a free loopback port. The socket is closed without
// listening, so nothing accepts connections on the returned port.
int ClosedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

TEST(FirebirdConnect, ClosedPortFailsQuicklyWithFalse) {
    TempProgramFolder folder;
    TraceCapture trace;
    TWizardDataModule dm;
    const TConnectionEndpoint closed =
        EndpointOf(kFirebirdDbKind, "127.0.0.1", std::to_string(ClosedPort()), "/nowhere/x.fdb", "", "");
    auto start = std::chrono::steady_clock::now();
    bool ok = true;
    // ok starts true, so the check below fails if the call throws before assigning; a failed
    // connect must come back as false.
    EXPECT_NO_THROW(ok = dm.ConnectUserDatabase(closed));
    EXPECT_FALSE(ok);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(dm.FIBDatabase.Connected());
    EXPECT_FALSE(trace.contains("연결 완료"));
}

// A host that accepts the connection and never answers (a hung server, a port taken by another
// program): the connect fails within its time-out instead of the client library's three minutes.
TEST(FirebirdConnect, AServerThatNeverAnswersFailsWithinTheConnectTimeout) {
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(silent, 8), 0); // connections complete in the backlog; nothing reads them
    socklen_t len = sizeof addr;
    ::getsockname(silent, reinterpret_cast<sockaddr*>(&addr), &len);

    TDbConnection conn("FIBDatabase");
    // The default login time-out is 10 seconds. Lowering it to 2 and allowing 8 shows the connect
    // gives up on its own time-out.
    EXPECT_EQ(conn.LoginTimeout(), 10);
    conn.SetLoginTimeout(2);
    const auto start = std::chrono::steady_clock::now();
    // Unlike ConnectUserDatabase, OpenFirebird reports the failed connect by throwing EDbError.
    EXPECT_THROW(conn.OpenFirebird(BuildFirebirdDatabaseName(
                                       "127.0.0.1", std::to_string(ntohs(addr.sin_port)), "/nowhere/x.fdb"),
                                   "SYSDBA", "pw"),
                 EDbError);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
    EXPECT_FALSE(conn.Connected());
    ::close(silent);
}

// Every transaction, the step's and the one of a single statement, is read committed with record
// versions and waits at most the lock time-out of FirebirdLogin.ini (default 10 s).
TEST_F(FirebirdErp, TransactionsAreReadCommittedAndWaitAtMostTheLockTimeout) {
    // The query reads the monitoring row of the transaction that runs it, so it reports on
    // whichever transaction Execute uses.
    const char* const mode = "SELECT MON$ISOLATION_MODE AS ISO, MON$LOCK_TIMEOUT AS LT FROM MON$TRANSACTIONS"
                             " WHERE MON$TRANSACTION_ID = CURRENT_TRANSACTION";
    // The first pass writes no ini and expects 10; the second writes LOCK_TIMEOUT=3 and expects 3.
    // The file is written before connecting, and each pass disconnects, so the next connect reads
    // the settings afresh.
    for (const char* setting : {"", "3"}) {
        SCOPED_TRACE(setting);
        if (*setting)
            corvane::test::WritePlainIni(folder.path(), "FirebirdLogin.ini",
                                         {{"FirebirdLogin", {{"LOCK_TIMEOUT", setting}}}});
        const std::string seconds = *setting ? setting : "10";
        ASSERT_TRUE(dm.ConnectUserDatabase(database));
        // Outside StartTransaction, Execute runs in a single-statement transaction; between
        // StartTransaction and Commit it runs in the step's transaction. Both must show the same
        // mode and time-out.
        auto single = dm.FIBDatabase.Execute(mode);
        ASSERT_EQ(single.Rows.size(), 1u);
        EXPECT_EQ(single.Rows[0][0].value_or(""), "2"); // read committed, record version
        EXPECT_EQ(single.Rows[0][1].value_or(""), seconds);
        dm.FIBDatabase.StartTransaction();
        auto step = dm.FIBDatabase.Execute(mode);
        dm.FIBDatabase.Commit();
        ASSERT_EQ(step.Rows.size(), 1u);
        EXPECT_EQ(step.Rows[0][0].value_or(""), "2");
        EXPECT_EQ(step.Rows[0][1].value_or(""), seconds);
        dm.DisconnectUserDatabase();
    }
}

TEST_F(FirebirdErp, WrongLoginFailsWithFalse) {
    // The login is a setting; a wrong password in it makes the connect fail, silently.
    std::string ini = "[FirebirdLogin]\r\nUSER=SYSDBA\r\nPASS=wrong\r\n";
    {
        // Binary mode writes the CRLF line ends exactly as given.
        FILE* f = std::fopen(folder.file("ini/FirebirdLogin.ini").c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(ini.data(), 1, ini.size(), f);
        std::fclose(f);
    }
    // The failure must come back as false; an exception here would fail the test.
    EXPECT_FALSE(dm.ConnectUserDatabase(database));
}

} // namespace
