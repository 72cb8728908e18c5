#include "ErpRoutineFailures.h"
#include "TestSupport.h"
#include "WizardVar.h"
#include "Working_Module.h"
#include "uConnectionString.h"
#include "uEmbeddedEngine.h"
#include "uErpRoutines.h"
#include "uTextFile.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>

using namespace corvane;
using corvane::test::FixedClock;
using corvane::test::TempProgramFolder;
using corvane::test::TraceCapture;

namespace {

struct TranslationCase {
    const char* tsql;
    const char* sqlite;
};

TEST(EmbeddedTranslation, Constructs) {
    const TranslationCase cases[] = {
        {"SELECT TOP 100 A FROM T WHERE X = 'TOP 5'", "SELECT A FROM T WHERE X = 'TOP 5' LIMIT 100"},
        {"select distinct top (3) A from T;", "select distinct A from T LIMIT (3);"},
        {"SELECT * FROM T WHERE K IN (SELECT TOP 1 K FROM U ORDER BY K) AND 1=1",
         "SELECT * FROM T WHERE K IN (SELECT K FROM U ORDER BY K LIMIT 1) AND 1=1"},
        {"SELECT TOP :n A FROM T", "SELECT A FROM T LIMIT :n"},
        // The limit stands before a comment that ends the statement, not inside it.
        {"SELECT TOP 1 A FROM T -- first\n", "SELECT A FROM T LIMIT 1 -- first\n"},
        {"SELECT TOP 1 A FROM T /* x */ ;", "SELECT A FROM T LIMIT 1 /* x */ ;"},
        {"SELECT * FROM (SELECT TOP 2 K FROM U /* inner */ ) V -- outer\n",
         "SELECT * FROM (SELECT K FROM U LIMIT 2 /* inner */ ) V -- outer\n"},
        {"SELECT isNull(A, '') , ISNULL(B,0), isnull (C, 1) FROM dbo.T",
         "SELECT ifnull(A, '') , ifnull(B,0), ifnull (C, 1) FROM T"},
        {"INSERT INTO T VALUES(dbo.FN_GETDATE2STR8(getdate()), DBO.FN_GETDATE2STRTIME6(GETDATE()))",
         "INSERT INTO T VALUES(FN_GETDATE2STR8(getdate()), FN_GETDATE2STRTIME6(GETDATE()))"},
        {"SELECT IIF(A = 'Y', 1, 0) FROM T WITH (NOLOCK) WHERE B = N'한글'",
         "SELECT IIF(A = 'Y', 1, 0) FROM T  WHERE B = '한글'"},
        {"SELECT LEN(A), LEFT(B, 2) FROM T LEFT JOIN U ON 1=1",
         "SELECT length(A), tsql_left(B, 2) FROM T LEFT JOIN U ON 1=1"},
        // Literals, quoted identifiers and comments are never touched.
        {"SELECT 'dbo.x isnull( TOP 5' AS [isnull(], \"dbo.y\" FROM T -- SELECT TOP 5 isnull(\n",
         "SELECT 'dbo.x isnull( TOP 5' AS [isnull(], \"dbo.y\" FROM T -- SELECT TOP 5 isnull(\n"},
        {"SELECT 'it''s dbo.' /* dbo.f( */ FROM T", "SELECT 'it''s dbo.' /* dbo.f( */ FROM T"},
        {"SELECT MYISNULL(A), X.ISNULL FROM T", "SELECT MYISNULL(A), X.ISNULL FROM T"},
        // The count of TOP ( ends at its own ')', not at one inside a literal, a comment or a
        // nested call.
        {"SELECT TOP (')') a FROM t WHERE b = 'x'", "SELECT a FROM t WHERE b = 'x' LIMIT (')')"},
        {"SELECT TOP (1 /* ) */) a FROM t", "SELECT a FROM t LIMIT (1 /* ) */)"},
        {"SELECT TOP (abs(-2)) a FROM t", "SELECT a FROM t LIMIT (abs(-2))"},
        {"SELECT TOP (') a FROM t", "SELECT TOP (') a FROM t"},
        // A stray ')' does not lose the count of a later TOP.
        {"SELECT 1) x; SELECT TOP 2 a FROM t", "SELECT 1) x; SELECT a FROM t LIMIT 2"},
        // Dropping the N of a literal that follows another keeps the two literals apart.
        {"SELECT 'a'N'b'", "SELECT 'a' 'b'"},
        {"SELECT * FROM T WHERE A IN ('x'N'y',N'z')", "SELECT * FROM T WHERE A IN ('x' 'y','z')"},
        // Neither does dropping anything else join what stood on either side of it.
        {"SELECT ''dbo.''", "SELECT '' ''"},
        {"SELECT \"a\"dbo.\"b\", 1-dbo.-1, 2/dbo.*x FROM T", "SELECT \"a\" \"b\", 1- -1, 2/ *x FROM T"},
        {"SELECT 'x'WITH(NOLOCK)'y'", "SELECT 'x' 'y'"},
        {"SELECT TOP 5x FROM t", "SELECT x FROM t LIMIT 5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TranslateTSqlForEmbedded(c.tsql), c.sqlite) << c.tsql;
}

// Named parameters become plain "?" in the order SQLite reads them, outside literals, quoted names
// and comments.
TEST(TSqlTranslation, NamedParametersBecomePlainPlaceholdersInTheOrderOfTheText) {
    const struct {
        const char* tsql;
        const char* sqlite;
        std::vector<std::string> names;
    } cases[] = {
        {"UPDATE T SET A = :a WHERE K IN (:k0, :k1) AND B = :a",
         "UPDATE T SET A = ? WHERE K IN (?, ?) AND B = ?",
         {"a", "k0", "k1", "a"}},
        {"SELECT ':x', [a:y], \"@z\" FROM T -- :c\n WHERE A = @p /* $q */ AND B = $r",
         "SELECT ':x', [a:y], \"@z\" FROM T -- :c\n WHERE A = ? /* $q */ AND B = ?",
         {"p", "r"}},
        {"SELECT @@TRANCOUNT, RDB$DATABASE.X, a::b, isnull(:v_1, 0) FROM T",
         "SELECT @@TRANCOUNT, RDB$DATABASE.X, a::b, ifnull(?, 0) FROM T",
         {"v_1"}},
        // the count of TOP moves behind the rest of its select, and so does its name
        {"SELECT TOP :n A FROM T WHERE B = :b", "SELECT A FROM T WHERE B = ? LIMIT ?", {"b", "n"}},
        // a placeholder without a name stays, with an empty name
        {"SELECT ? FROM T WHERE A = :a", "SELECT ? FROM T WHERE A = ?", {"", "a"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> names{"left over"};
        EXPECT_EQ(TranslateTSqlForEmbedded(c.tsql, names), c.sqlite) << c.tsql;
        EXPECT_EQ(names, c.names) << c.tsql;
    }
}

// With SQL Server's conversions, CAST to a whole number or a decimal goes through the engine's
// checking functions; the expression inside is translated as everywhere else, and nothing else moves.
TEST(TSqlTranslation, SqlServerConversionsWrapCasts) {
    const TranslationCase cases[] = {
        {"SELECT isnull(max(cast(DISP_SEQ as integer)), 0) + 1 AS SEQ FROM BA_CUST",
         "SELECT ifnull(max(cast(tsql_to_int(DISP_SEQ, 4) AS INTEGER)), 0) + 1 AS SEQ FROM BA_CUST"},
        {"SELECT TOP 1 CAST(isnull(A, '0') AS bigint) FROM T",
         "SELECT CAST(tsql_to_int(ifnull(A, '0'), 8) AS INTEGER) FROM T LIMIT 1"},
        {"SELECT CAST( AMT AS numeric(19, 4) ) AS X", "SELECT tsql_to_decimal( AMT, 19, 4) AS X"},
        {"SELECT CAST((A + 1) AS decimal), CAST('as' AS int)",
         "SELECT tsql_to_decimal((A + 1), 18, 0), CAST(tsql_to_int('as', 4) AS INTEGER)"},
        // A type with a comment in it stays SQLite's cast: the edit would drop the comment.
        {"SELECT CAST(A AS int /* key */)", "SELECT CAST(A AS int /* key */)"},
        {"SELECT CAST(A AS varchar(10)), 'CAST(x AS int)'",
         "SELECT CAST(A AS varchar(10)), 'CAST(x AS int)'"},
        // Number literals a double cannot hold become texts, a sign that is no subtraction with them.
        {"INSERT INTO T VALUES (1234567890123.4567, -12345678901234567890, 12.50, 123456789012345678)",
         "INSERT INTO T VALUES ('1234567890123.4567', '-12345678901234567890', 12.50, 123456789012345678)"},
        {"SELECT A - 1234567890123.4567, T1.C2 FROM T1 WHERE A = - 0.12345678901234567",
         "SELECT A - '1234567890123.4567', T1.C2 FROM T1 WHERE A = '-0.12345678901234567'"},
    };
    TTSqlOptions sqlServer;
    sqlServer.SqlServerConversions = true;
    for (const auto& c : cases) {
        EXPECT_EQ(TranslateTSqlForEmbedded(c.tsql, sqlServer), c.sqlite) << c.tsql;
        // Without them the casts stay SQLite's.
        EXPECT_EQ(TranslateTSqlForEmbedded(c.tsql).find("tsql_to_"), std::string::npos) << c.tsql;
        EXPECT_EQ(TranslateTSqlForEmbedded(c.tsql).find("'1234"), std::string::npos) << c.tsql;
    }
}

// TRY_CAST is SQL Server's own (2012 and later) and SQLite has none: translated with or without
// SQL Server's conversions.
TEST(TSqlTranslation, TryCastIsAlwaysTranslated) {
    const TranslationCase cases[] = {
        {"SELECT isnull(max(TRY_CAST(DISP_SEQ as integer)), 0) + 1 AS SEQ FROM BA_CUST",
         "SELECT ifnull(max(CAST(tsql_try_to_int(DISP_SEQ, 4) AS INTEGER)), 0) + 1 AS SEQ FROM BA_CUST"},
        {"SELECT try_cast(A AS numeric(19,4))", "SELECT tsql_try_to_decimal(A, 19, 4)"},
        {"SELECT TRY_CAST(A AS varchar(10))", "SELECT CAST(A AS varchar(10))"},
    };
    TTSqlOptions sqlServer;
    sqlServer.SqlServerConversions = true;
    for (const auto& c : cases) {
        EXPECT_EQ(TranslateTSqlForEmbedded(c.tsql), c.sqlite) << c.tsql;
        EXPECT_EQ(TranslateTSqlForEmbedded(c.tsql, sqlServer), c.sqlite) << c.tsql;
    }
}

// An embedded ERP in a temporary program folder, connected through the data module as the link
// modules connect: an endpoint with the server address "sqlite".
class EmbeddedErp : public ::testing::Test {
protected:
    void SetUp() override {
        RunEmbeddedScript(folder.file("erp.db"), R"(
            CREATE TABLE T (K INTEGER PRIMARY KEY AUTOINCREMENT, NM varchar(100), CD varchar(20),
                            AMT numeric(19,4), QTY int, NOTE varchar(200));
            CREATE TABLE BA_ITEM_MAST (ITEMKEY decimal(15,0), ITEM_NM varchar(100));
            INSERT INTO T (NM, CD, AMT, QTY) VALUES ('one', 'A', 10.5, 1), ('two', 'B', NULL, 2), ('three', NULL, 600, 3);
        )");
        ASSERT_TRUE(dm.ConnectErpDatabase(erp));
        ASSERT_EQ(dm.ADOConnectionC1.Engine(), TDbEngine::Embedded);
    }
    void TearDown() override { ClearErpRoutineFailures(); }

    const TConnectionEndpoint erp = EndpointOf(kMsSqlDbKind, "sqlite", "", "erp.db", "sa", "");

    std::string One(const std::string& sql, const TDbParams& params = {}) {
        auto rows = dm.ADOConnectionC1.Execute(sql, params);
        EXPECT_EQ(rows.Rows.size(), 1u) << sql;
        return rows.Rows.empty() ? "<none>" : rows.Rows[0][0].value_or("<null>");
    }

    TempProgramFolder folder;
    TWizardDataModule dm;
};

// Every statement of a text takes its own parameters by name, a name used twice and a moved TOP
// count included; a placeholder without a name is refused.
TEST_F(EmbeddedErp, ParametersAreBoundByNameAcrossTheStatementsOfAText) {
    auto& c = dm.ADOConnectionC1;
    c.Execute("INSERT INTO T (NM, CD) VALUES (:nm, :cd); UPDATE T SET NOTE = :nm || :cd WHERE CD = :cd",
              {{"cd", TDbValue("Z")}, {"nm", TDbValue("zed")}});
    EXPECT_EQ(One("SELECT NM || '/' || NOTE FROM T WHERE CD = :cd", {{"cd", TDbValue("Z")}}), "zed/zedZ");
    EXPECT_EQ(
        One("SELECT TOP :n NM FROM T WHERE QTY >= :q ORDER BY QTY", {{"q", TDbValue(2)}, {"n", TDbValue(1)}}),
        "two");
    EXPECT_THROW(c.Execute("SELECT NM FROM T WHERE CD = ? AND NM = :nm", {{"nm", TDbValue("one")}}),
                 EDbError);
}

TEST_F(EmbeddedErp, TranslatedConstructsRun) {
    FixedClock clock(MakeLocalTime(2026, 3, 5, 7, 8, 9));
    EXPECT_EQ(One("SELECT getdate()"), "2026-03-05 07:08:09");
    EXPECT_EQ(One("SELECT dbo.FN_GETDATE2STR8(getdate())"), "20260305");
    EXPECT_EQ(One("SELECT dbo.FN_GETDATE2STRTIME6(getdate())"), "070809");
    clock.set(MakeLocalTime(2025, 12, 31, 23, 59, 58));
    EXPECT_EQ(One("SELECT dbo.FN_GETDATE2STR8(getdate())"), "20251231");
    EXPECT_EQ(One("SELECT dbo.FN_GETDATE2STRTIME6(getdate())"), "235958");
    EXPECT_EQ(One("SELECT isNull(CD, 'none') FROM T WHERE NM = 'three'"), "none");
    EXPECT_EQ(One("SELECT ISNULL(AMT, 0) FROM T WHERE NM = 'two'"), "0");
    EXPECT_EQ(One("SELECT IIF(QTY > 1, 'many', 'one') FROM T WHERE NM = 'one'"), "one");
    EXPECT_EQ(One("SELECT LEFT(N'한글abc', 3)"), "한글a");
    EXPECT_EQ(One("SELECT LEN('abc')"), "3");
    auto top = dm.ADOConnectionC1.Execute("SELECT TOP 2 NM FROM dbo.T WITH (NOLOCK) ORDER BY K");
    ASSERT_EQ(top.Rows.size(), 2u);
    EXPECT_EQ(*top.Rows[1][0], "two");
    EXPECT_EQ(One("SELECT COUNT(*) FROM T WHERE K IN (SELECT TOP 1 K FROM T ORDER BY K DESC)"), "1");
}

// SQL Server's conversions on the engine: text that is no number fails a CAST instead of reading
// as 0, and a decimal keeps every digit.
TEST_F(EmbeddedErp, SqlServerConversionsFailOnTextAndKeepDecimalsExact) {
    auto& c = dm.ADOConnectionC1;
    EXPECT_EQ(One("SELECT CAST('x9' AS int)"), "0"); // SQLite's own CAST
    c.SetSqlServerConversions(true);
    c.OpenErp(BuildErpConnectionString("", "sa", "erp.db", "sqlite", ""));
    const struct {
        const char* Sql;
        const char* Result; // empty: fails with Message
        const char* Message;
    } cases[] = {
        {"SELECT CAST(' 42 ' AS int)", "42", ""},
        {"SELECT CAST(7.9 AS smallint)", "7", ""},
        {"SELECT CAST(300 AS tinyint)", "",
         "Arithmetic overflow error converting expression to data type tinyint."},
        {"SELECT CAST(NULL AS int)", "<null>", ""},
        {"SELECT CAST('x9' AS int)", "",
         "Conversion failed when converting the varchar value 'x9' to data type int."},
        {"SELECT max(cast(NM as integer)) FROM T", "", "Conversion failed when converting the varchar value"},
        {"SELECT CAST('1234567890123.45675' AS numeric(19,4))", "1234567890123.4568", ""},
        {"SELECT CAST('-0.00004' AS decimal(9,4))", "0.0000", ""},
        {"SELECT CAST(AMT AS numeric(19,4)) FROM T WHERE NM = 'one'", "10.5000", ""},
        {"SELECT CAST('12,5' AS decimal(9,2))", "", "Error converting data type varchar to numeric."},
        {"SELECT CAST('123456' AS decimal(5,2))", "",
         "Arithmetic overflow error converting varchar to data type numeric."},
        // An empty text is 0 to SQL Server; TRY_CAST gives null where CAST fails.
        {"SELECT CAST('' AS int)", "0", ""},
        {"SELECT TRY_CAST('x9' AS int)", "<null>", ""},
        {"SELECT TRY_CAST(' 42 ' AS int)", "42", ""},
        {"SELECT TRY_CAST(300 AS tinyint)", "<null>", ""},
        {"SELECT isnull(max(TRY_CAST(NM AS integer)), 0) + 1 FROM T", "1", ""},
        {"SELECT TRY_CAST('12,5' AS decimal(9,2))", "<null>", ""},
        {"SELECT TRY_CAST('2.5' AS decimal(9,2))", "2.50", ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.Sql);
        if (*k.Result) {
            EXPECT_EQ(One(k.Sql), k.Result);
            continue;
        }
        try {
            c.Execute(k.Sql);
            ADD_FAILURE() << "no error";
        } catch (const EDbError& e) {
            EXPECT_NE(std::string(e.what()).find(k.Message), std::string::npos) << e.what();
        }
    }
}

// Never ends on its own: only the statement time-out stops it.
constexpr const char* kEndlessQuery =
    "WITH RECURSIVE N(X) AS (SELECT 1 UNION ALL SELECT X + 1 FROM N) SELECT COUNT(*) FROM N";

TEST_F(EmbeddedErp, StatementTimeoutSettingStopsALongStatement) {
    WriteFileBytes(folder.file("ini/SqlServer.ini"), "[SqlServer]\r\nSTATEMENT_TIMEOUT=1\r\n");
    ASSERT_TRUE(dm.ConnectErpDatabase(erp));
    EXPECT_EQ(dm.ADOConnectionC1.StatementTimeout(), 1);
    auto start = std::chrono::steady_clock::now();
    try {
        dm.ADOConnectionC1.Execute(kEndlessQuery);
        ADD_FAILURE() << "the statement was not stopped";
    } catch (const EDbError& e) {
        EXPECT_NE(std::string(e.what()).find("time-out (1 s)"), std::string::npos) << e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // The next statement has its own second.
    EXPECT_EQ(One("SELECT COUNT(*) FROM T"), "3");
}

TEST_F(EmbeddedErp, StatementTimeoutDefaultsToThirtySecondsAndZeroMeansNone) {
    EXPECT_EQ(dm.ADOConnectionC1.StatementTimeout(), 30);
    TDbConnection unlimited("Unlimited");
    unlimited.SetStatementTimeout(0);
    unlimited.OpenErp(Describe(erp));
    auto rows = unlimited.Execute("WITH RECURSIVE N(X) AS (SELECT 1 UNION ALL SELECT X + 1 FROM N WHERE X < "
                                  "200000) SELECT COUNT(*) FROM N");
    EXPECT_EQ(rows.Rows.at(0).at(0).value_or(""), "200000");
}

TEST_F(EmbeddedErp, ParametersAreStoredVerbatim) {
    const std::string tricky = "it's '한글' \"q\" ; -- /* :notaparam";
    auto& q = dm.ADOQueryC2;
    q.SetSQL("INSERT INTO T (NM, CD, NOTE, QTY, AMT) VALUES (:nm, :cd, :nm, :qty, :amt)");
    q.ParamText("nm", tricky)
        .ParamNull("cd")
        .ParamInt("qty", 42)
        .ParamAmount("amt", TAmount::Parse("1234.5678"));
    EXPECT_EQ(q.ExecSQL(), 1);

    auto& r = dm.ADOQueryC1;
    r.SetSQL("SELECT NM, CD, NOTE, QTY, AMT FROM T WHERE NM = :nm AND NOTE = :NM");
    r.ParamText("nm", tricky);
    r.Open();
    ASSERT_EQ(r.RecordCount(), 1);
    EXPECT_EQ(r.FieldByName("nm"), tricky);
    EXPECT_EQ(r.FieldByName("NOTE"), tricky);
    EXPECT_TRUE(r.IsNull("CD"));
    EXPECT_EQ(r.FieldByName("CD"), "");
    EXPECT_EQ(r.FieldByName("CD", "N"), "N");
    EXPECT_EQ(r.IntegerByName("QTY"), 42);
    EXPECT_EQ(r.AmountByName("AMT").ToFixed4(), "1234.5678");
    EXPECT_THROW(r.FieldByName("MISSING"), EDbError);
    EXPECT_EQ(r.TraceText(),
              "SELECT NM, CD, NOTE, QTY, AMT FROM T WHERE NM = 'it''s ''한글'' \"q\" ; -- /* :notaparam' "
              "AND NOTE = 'it''s ''한글'' \"q\" ; -- /* :notaparam'");

    r.SetSQL("SELECT NM FROM T WHERE NM = :missing");
    EXPECT_THROW(r.Open(), EDbError);
}

TEST_F(EmbeddedErp, CursorAndRowsAffected) {
    auto& q = dm.ADOQueryC1;
    q.SetSQL("SELECT NM, AMT FROM T ORDER BY K");
    q.Open();
    std::vector<std::string> names;
    for (q.First(); !q.Eof(); q.Next())
        names.push_back(q.FieldByName("NM") + "=" + q.AmountByName("AMT").ToString());
    EXPECT_EQ(names, (std::vector<std::string>{"one=10.5", "two=0", "three=600"}));
    q.First(); // back to the first row of the same result, as the marking loops do
    EXPECT_EQ(q.FieldByName("NM"), "one");
    q.Next();
    q.Next();
    q.Next();
    EXPECT_TRUE(q.Eof());
    EXPECT_THROW(q.FieldByName("NM"), EDbError);

    auto& x = dm.ADOQueryC2;
    x.SetSQL("UPDATE T SET QTY = QTY + 1 WHERE QTY >= :q");
    x.ParamInt("q", 2);
    EXPECT_EQ(x.ExecSQL(), 2);
    x.SetSQL("DELETE FROM T WHERE NM = 'nobody'");
    EXPECT_EQ(x.ExecSQL(), 0);
}

TEST_F(EmbeddedErp, StatementAndErrorTraced) {
    TraceCapture trace;
    auto& x = dm.ADOQueryC2;
    x.SetSQL("UPDATE T SET NOTE = :n WHERE K = :k");
    x.ParamText("n", "메모").ParamInt("k", 1);
    x.ExecSQL();
    EXPECT_TRUE(trace.contains("UPDATE T SET NOTE = '메모' WHERE K = 1"));
    x.SetSQL("SELECT NOPE FROM T");
    EXPECT_THROW(x.Open(), EDbError);
    EXPECT_TRUE(trace.contains("ADOConnectionC1 SQL 오류: no such column: NOPE"));
}

TEST_F(EmbeddedErp, TransactionsAndSavepoints) {
    auto& c = dm.ADOConnectionC1;
    auto count = [&] { return One("SELECT COUNT(*) FROM T"); };
    EXPECT_FALSE(c.InTransaction());
    c.StartTransaction();
    EXPECT_TRUE(c.InTransaction());
    EXPECT_THROW(c.StartTransaction(), EDbError);
    c.Execute("INSERT INTO T (NM) VALUES ('rolled back')");
    EXPECT_EQ(count(), "4");
    c.Rollback();
    EXPECT_FALSE(c.InTransaction());
    EXPECT_EQ(count(), "3");
    EXPECT_THROW(c.Commit(), EDbError);

    c.StartTransaction();
    c.Execute("INSERT INTO T (NM) VALUES ('kept')");
    c.Savepoint("resolution1");
    c.Execute("INSERT INTO T (NM) VALUES ('withdrawn')");
    c.RollbackToSavepoint("resolution1");
    c.ReleaseSavepoint("resolution1");
    c.Commit();
    EXPECT_THROW(c.Savepoint("bad name"), EDbError);

    // A second connection sees exactly what was committed.
    TDbConnection other("other");
    other.OpenErp(Describe(erp));
    auto rows = other.Execute("SELECT NM FROM T WHERE K > 3");
    ASSERT_EQ(rows.Rows.size(), 1u);
    EXPECT_EQ(*rows.Rows[0][0], "kept");

    // An open transaction is rolled back when the connection closes.
    c.StartTransaction();
    c.Execute("INSERT INTO T (NM) VALUES ('never')");
    dm.DisconnectErpDatabase();
    EXPECT_FALSE(dm.ADOConnectionC1.Connected());
    EXPECT_EQ(other.Execute("SELECT COUNT(*) FROM T WHERE NM = 'never'").Rows[0][0], "0");
}

// RAISE(ROLLBACK) in a trigger ends the whole transaction the way SQL Server ends a deadlock
// victim's: the statements after it run on their own, and a SAVEPOINT there opens a transaction of
// its own. Only the server's view tells the begun transaction is gone.
TEST_F(EmbeddedErp, TransactionAliveOnlyWhileTheBegunTransactionIsOpen) {
    auto& c = dm.ADOConnectionC1;
    c.Execute("CREATE TRIGGER T_VICTIM BEFORE INSERT ON T WHEN NEW.NM = 'victim' "
              "BEGIN SELECT RAISE(ROLLBACK, 'deadlock victim'); END");
    EXPECT_FALSE(c.TransactionAlive()) << "none begun";
    c.StartTransaction();
    EXPECT_TRUE(c.TransactionAlive());
    c.Execute("INSERT INTO T (NM) VALUES ('first')");
    c.Savepoint("resolution1");
    c.Execute("INSERT INTO T (NM) VALUES ('withdrawn')");
    c.RollbackToSavepoint("resolution1");
    c.ReleaseSavepoint("resolution1");
    EXPECT_TRUE(c.TransactionAlive()) << "returning to a savepoint keeps the transaction";
    c.Commit();
    EXPECT_FALSE(c.TransactionAlive()) << "committed";

    c.StartTransaction();
    c.Execute("INSERT INTO T (NM) VALUES ('lost')");
    EXPECT_THROW(c.Execute("INSERT INTO T (NM) VALUES ('victim')"), EDbError);
    EXPECT_FALSE(c.TransactionAlive());
    c.Execute("INSERT INTO T (NM) VALUES ('autocommitted')");
    c.Savepoint("resolution2");
    EXPECT_TRUE(c.InTransaction()) << "SQLite holds a transaction again, but not the begun one";
    EXPECT_FALSE(c.TransactionAlive());
    c.Rollback();
    EXPECT_EQ(One("SELECT COUNT(*) FROM T WHERE NM = 'lost'"), "0");
    EXPECT_EQ(One("SELECT COUNT(*) FROM T WHERE NM = 'autocommitted'"), "1");

    c.StartTransaction();
    EXPECT_TRUE(c.TransactionAlive());
    c.Rollback();
    EXPECT_FALSE(c.TransactionAlive()) << "rolled back";
    c.StartTransaction();
    dm.DisconnectErpDatabase();
    EXPECT_FALSE(c.TransactionAlive()) << "closed";
}

// A commit that fails leaves the transaction open and ours: the rollback that follows ends it, and
// the next statements are committed on their own instead of running inside the failed transaction.
TEST_F(EmbeddedErp, AFailedCommitLeavesTheTransactionToTheRollback) {
    auto& c = dm.ADOConnectionC1;
    c.Execute("CREATE TABLE P (ID int PRIMARY KEY)");
    c.Execute("CREATE TABLE C (PID int REFERENCES P (ID) DEFERRABLE INITIALLY DEFERRED)");
    c.Execute("PRAGMA foreign_keys = ON");
    c.StartTransaction();
    c.Execute("INSERT INTO C (PID) VALUES (1)");
    EXPECT_THROW(c.Commit(), EDbError); // the deferred check fails at COMMIT
    EXPECT_TRUE(c.InTransaction());
    c.Rollback();
    EXPECT_FALSE(c.InTransaction());
    c.Execute("INSERT INTO T (NM) VALUES ('after')");

    TDbConnection other("other");
    other.OpenErp(Describe(erp));
    EXPECT_EQ(other.Execute("SELECT COUNT(*) FROM T WHERE NM = 'after'").Rows[0][0], "1");
    EXPECT_EQ(other.Execute("SELECT COUNT(*) FROM C").Rows[0][0], "0");
}

// The identity is the inserted row's own, also when a trigger inserts into a table of its own
// (where @@IDENTITY would answer that table's key), through the connection and through a query.
TEST_F(EmbeddedErp, InsertReturningIdentityIsTheInsertedRows) {
    auto& c = dm.ADOConnectionC1;
    c.Execute("CREATE TABLE AUDIT (A INTEGER PRIMARY KEY AUTOINCREMENT, NM varchar(100))");
    c.Execute("INSERT INTO AUDIT (A, NM) VALUES (500, 'seed')");
    c.Execute("CREATE TRIGGER t_audit AFTER INSERT ON T BEGIN INSERT INTO AUDIT (NM) VALUES (NEW.NM); END");

    EXPECT_EQ(c.InsertReturningIdentity("INSERT INTO T (NM) VALUES (:nm)", {{"nm", "new"}}), 4);
    EXPECT_EQ(One("SELECT MAX(A) FROM AUDIT"), "501") << "the trigger did insert";
    TDbQuery q(c, "q");
    q.SetSQL("  insert into T (NM) VALUES (:nm)");
    q.ParamText("nm", "by query");
    EXPECT_EQ(q.InsertReturningIdentity(), 5);
    EXPECT_EQ(One("SELECT NM FROM T WHERE K = 5"), "by query");
}

// One insert of one row has one identity: anything else is refused. Of a text that is not one
// insert nothing runs; the rows of an insert that added two stay for the caller's rollback.
TEST_F(EmbeddedErp, InsertReturningIdentityRefusesWhatHasNoOneIdentity) {
    const char* refused[] = {
        "INSERT INTO T (NM) SELECT NM FROM T WHERE K < 0",                  // no row
        "INSERT INTO T (NM) SELECT 'y' FROM T WHERE K IN (1, 2)",           // two rows
        "UPDATE T SET NM = 'x' WHERE K = 1",                                // no insert
        "INSERT INTO T (NM) VALUES ('a'); INSERT INTO T (NM) VALUES ('b')", // two statements
    };
    for (const char* sql : refused)
        EXPECT_THROW(dm.ADOConnectionC1.InsertReturningIdentity(sql), EDbError) << sql;
    EXPECT_EQ(One("SELECT COUNT(*) FROM T WHERE NM IN ('x', 'a', 'b')"), "0");
}

TEST_F(EmbeddedErp, GenericRoutines) {
    auto& c = dm.ADOConnectionC1;
    EXPECT_EQ(c.CallProcedure("proc_Get_NextSeq", {"BA_ITEM_MAST", "ITEMKEY"}, "decimal(15,0)", 0), "1");
    c.Execute("INSERT INTO BA_ITEM_MAST VALUES (5, 'a'), (12, 'b')");
    EXPECT_EQ(c.CallProcedure("proc_Get_NextSeq", {"BA_ITEM_MAST", "ITEMKEY"}, "decimal(15,0)", 0), "13");
    EXPECT_THROW(c.CallProcedure("proc_Get_NextSeq", {"BA_ITEM_MAST; DROP TABLE T", "ITEMKEY"}), EDbError);

    std::set<std::string> keys;
    for (int i = 0; i < 20; ++i) {
        std::string key = c.CallProcedure("dbo.proc_UniqueKey", {15}, "varchar(15)");
        ASSERT_EQ(key.size(), 15u);
        EXPECT_EQ(key[0], 'F');
        keys.insert(key);
    }
    EXPECT_EQ(keys.size(), 20u);
    EXPECT_THROW(c.CallProcedure("proc_DoesNotExist", {}), EDbError);
}

TEST_F(EmbeddedErp, RoutinesCanBeMadeToFail) {
    auto& c = dm.ADOConnectionC1;
    for (const char* name :
         {"proc_ProcessActLink", "proc_ProcessDeptCD", "proc_Get_NextSeq", "dbo.proc_UniqueKey"}) {
        SetErpRoutineFailure(name, std::string(name) + " 처리 실패");
        EXPECT_EQ(c.CallProcedure(name, {"1", "KEY"}), std::string(name) + " 처리 실패");
        SetErpRoutineFailure(name, "RAISERROR 50000", true);
        try {
            c.CallProcedure(name, {"1", "KEY"});
            ADD_FAILURE() << name << " did not raise";
        } catch (const EDbError& e) {
            EXPECT_STREQ(e.what(), "RAISERROR 50000");
        }
    }
    ClearErpRoutineFailures();
    EXPECT_EQ(c.CallProcedure("PROC_GET_NEXTSEQ", {"BA_ITEM_MAST", "ITEMKEY"}), "1");
}

TEST_F(EmbeddedErp, RoutineRunsInsideTheCallersTransaction) {
    auto& c = dm.ADOConnectionC1;
    RegisterErpRoutine("proc_TestWrite", [](TDbConnection& erp, const TErpRoutineArgs& in) {
        erp.Execute("INSERT INTO T (NM) VALUES (:nm)", {{"nm", in.at(0)}});
        return std::string();
    });
    c.StartTransaction();
    EXPECT_EQ(c.CallProcedure("proc_TestWrite", {"by routine"}), "");
    EXPECT_EQ(One("SELECT COUNT(*) FROM T WHERE NM = 'by routine'"), "1");
    c.Rollback();
    EXPECT_EQ(One("SELECT COUNT(*) FROM T WHERE NM = 'by routine'"), "0");
}

TEST_F(EmbeddedErp, ConnectOperations) {
    TraceCapture trace;
    // Connecting again reconnects.
    EXPECT_TRUE(dm.ConnectErpDatabase(erp));
    EXPECT_TRUE(dm.ADOConnectionC1.Connected());

    EXPECT_TRUE(
        dm.ConnectSecondDatabase(EndpointOf(kMsSqlDbKind, "sqlite", "", folder.file("erp.db"), "sa", "")));
    EXPECT_EQ(dm.ADOConnectionD1.Execute("SELECT COUNT(*) FROM T").Rows[0][0], "3");
    dm.DisconnectSecondDatabase();
    EXPECT_FALSE(dm.ADOConnectionD1.Connected());
    dm.DisconnectSecondDatabase(); // a closed connection is left alone

    EXPECT_FALSE(dm.ConnectErpDatabase(EndpointOf(kMsSqlDbKind, "sqlite", "", "missing.db", "sa", "")));
    EXPECT_FALSE(dm.ADOConnectionC1.Connected());
    EXPECT_TRUE(
        trace.contains("적용대상자료 DB연결중 embedded database not found: " + folder.file("missing.db")));
    EXPECT_FALSE(std::filesystem::exists(folder.file("missing.db")));

    // A server section missing from its file leaves no address.
    EXPECT_FALSE(dm.ConnectSecondDatabase(TConnectionEndpoint{}));
    EXPECT_TRUE(trace.contains("적용대상자료 DB연결중 connection string: no Data Source"));
}

} // namespace
