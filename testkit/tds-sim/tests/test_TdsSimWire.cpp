// tds-sim as a process, reached the way an installation reaches its SQL Server: the ERP connection
// description with an address and a port, SOCI odbc, unixODBC and FreeTDS's ODBC driver at TDS 7.4;
// and FreeTDS's own client tsql, which speaks the protocol without ODBC.

#include "TdsSimProcess.h"
#include "TestSupport.h"
#include "uConnectionString.h"
#include "uDbConnection.h"
#include "uEmbeddedEngine.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>

namespace corvane {
namespace {

const char* const kSchema = R"sql(
CREATE TABLE CUSTOMER (
    CUST_ID    INTEGER PRIMARY KEY AUTOINCREMENT,
    CUST_CD    varchar(10) NOT NULL UNIQUE,
    CUST_NM    varchar(40),
    CUST_NM_U  nvarchar(40),
    CREDIT_AMT numeric(19,4),
    VISITS     int,
    RANK_NO    smallint,
    GRADE      tinyint,
    BIG_NO     bigint,
    ACTIVE     bit,
    RATE       float,
    JOINED_DT  datetime,
    BIRTH_D    date,
    DISP_SEQ   varchar(10)
);
INSERT INTO CUSTOMER (CUST_CD, CUST_NM, CUST_NM_U, CREDIT_AMT, VISITS, RANK_NO, GRADE, BIG_NO, ACTIVE, RATE,
                      JOINED_DT, BIRTH_D, DISP_SEQ)
VALUES ('C001', '한빛상사', '한빛상사', 12345678901.2345, 7, -3, 200, 9000000000, 1, 0.25,
        '2025-03-04 05:06:07', '1999-12-31', '3'),
       ('C002', 'Larkspur Trading', 'Larkspur Trading', -0.5, 0, 1, 1, 1, 0, 1.5,
        '2025-03-05 00:00:00', '2000-01-01', 'x9');
)sql";

class TdsSimWire : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = std::make_unique<test::TempProgramFolder>(false);
        RunEmbeddedScript(folder_->file("Hanbit.db"), kSchema);
        server_ = std::make_unique<test::TdsSimProcess>(
            folder_->path(),
            std::map<std::string, std::string>{{"linkuser", kPassword}, {"tsqluser", "Kestrel7"}},
            folder_->file("requests.log"));
    }
    static void TearDownTestSuite() {
        server_.reset();
        folder_.reset();
    }

    static std::string Description(const std::string& user, const std::string& password,
                                   const std::string& database) {
        return BuildErpConnectionString(password, user, database, "127.0.0.1",
                                        std::to_string(server_->Port()));
    }
    static void Open(TDbConnection& c) { c.OpenErp(Description("linkuser", kPassword, "Hanbit")); }

    // Runs FreeTDS's tsql (or its db-lib client bsqldb) with the script on its input and returns
    // what it printed.
    static std::string Tsql(const std::string& script, const std::string& database = "Hanbit",
                            bool bsqldb = false) {
        const std::string in = folder_->file("client.in"), out = folder_->file("client.out");
        std::ofstream(in) << script << (bsqldb ? "" : "\nexit\n");
        const std::string port = std::to_string(server_->Port());
        const std::string command =
            "TDSVER=7.4 timeout 20 " +
            (bsqldb ? "bsqldb -S 127.0.0.1:" + port : "tsql -H 127.0.0.1 -p " + port) +
            " -U tsqluser -P Kestrel7 -D " + database + " < " + in + " > " + out + " 2>&1";
        // The client's own exit status says nothing the test needs: its output is what is checked.
        [[maybe_unused]] const int status = std::system(command.c_str());
        std::stringstream s;
        s << std::ifstream(out).rdbuf();
        return s.str();
    }

    static std::size_t Occurrences(const std::string& text, const std::string& part) {
        std::size_t n = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }

    static constexpr const char* kPassword = "Pa;ss=w0rd";
    static std::unique_ptr<test::TempProgramFolder> folder_;
    static std::unique_ptr<test::TdsSimProcess> server_;
};

std::unique_ptr<test::TempProgramFolder> TdsSimWire::folder_;
std::unique_ptr<test::TdsSimProcess> TdsSimWire::server_;

TEST_F(TdsSimWire, LoginIsCheckedAsSqlServerChecksIt) {
    struct Case {
        const char* User;
        const char* Password;
        const char* Database;
        const char* Refusal; // empty: the login succeeds
    } cases[] = {
        {"linkuser", kPassword, "Hanbit", ""},
        {"linkuser", "Pa;ss=w0rd!", "Hanbit", "Login failed for user 'linkuser'."},
        {"stranger", kPassword, "Hanbit", "Login failed for user 'stranger'."},
        {"linkuser", kPassword, "Wrenfield", "Login failed for user 'linkuser'."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.User) + "/" + c.Database);
        TDbConnection conn("ADOConnectionC1");
        if (!*c.Refusal) {
            EXPECT_NO_THROW(conn.OpenErp(Description(c.User, c.Password, c.Database)));
            EXPECT_EQ(conn.Engine(), TDbEngine::SqlServer);
            continue;
        }
        try {
            conn.OpenErp(Description(c.User, c.Password, c.Database));
            ADD_FAILURE() << "the login was accepted";
        } catch (const EDbError& e) {
            EXPECT_NE(std::string(e.what()).find(c.Refusal), std::string::npos) << e.what();
        }
    }
    // The ODBC driver reports the last message of a refused login; the one before it names the
    // database.
    const std::string out = Tsql("SELECT 1\ngo\n", "Wrenfield");
    EXPECT_NE(out.find("Msg 4060"), std::string::npos) << out;
    EXPECT_NE(out.find("Msg 18456"), std::string::npos) << out;
}

TEST_F(TdsSimWire, FreeTdsOwnClientEncryptsItsLoginAlone) {
    // tsql asks for encryption only where the server offers it (ENCRYPT_OFF): its login goes under
    // TLS, and what follows in the clear.
    EXPECT_NE(Tsql("SELECT 1 AS ONE\ngo\n").find("ONE"), std::string::npos);
    std::stringstream trace;
    trace << std::ifstream(folder_->file("requests.log")).rdbuf();
    EXPECT_NE(trace.str().find("prelogin client off server off"), std::string::npos) << trace.str();
    EXPECT_NE(trace.str().find("login tsqluser encrypted"), std::string::npos) << trace.str();
    EXPECT_NE(trace.str().find("batch SELECT 1 AS ONE"), std::string::npos) << trace.str();
}

TEST_F(TdsSimWire, ColumnsArriveInTheirDeclaredTypes) {
    TDbConnection conn("ADOConnectionC1");
    Open(conn);
    TDbRows rows =
        conn.Execute("SELECT CUST_NM, CUST_NM_U, CREDIT_AMT, VISITS, RANK_NO, GRADE, BIG_NO, ACTIVE, RATE, "
                     "JOINED_DT, BIRTH_D, DISP_SEQ FROM CUSTOMER WHERE CUST_CD = 'C001'");
    ASSERT_EQ(rows.Rows.size(), 1u);
    const std::vector<std::string> expected = {
        "한빛상사", "한빛상사", "12345678901.2345",    "7",          "-3", "200", "9000000000",
        "1",        "0.25",     "2025-03-04 05:06:07", "1999-12-31", "3"};
    ASSERT_EQ(rows.Rows[0].size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(rows.Rows[0][i].value_or("<null>"), expected[i]) << rows.Columns[i];
    EXPECT_EQ(rows.Columns[2], "CREDIT_AMT");
    // An exact decimal of more digits than a double holds, as text.
    EXPECT_EQ(conn.Execute("SELECT CAST('1234567890123.4567' AS numeric(19,4)) AS AMT").Rows.at(0).at(0),
              "1234567890123.4567");
}

TEST_F(TdsSimWire, ParametersBindAndTextsCrossInBothEncodings) {
    TDbConnection conn("ADOConnectionC1");
    Open(conn);
    // Korean into varchar (CP949 on the wire) and nvarchar (UTF-16), an exact decimal, a whole number.
    TDbRows added = conn.Execute("INSERT INTO CUSTOMER (CUST_CD, CUST_NM, CUST_NM_U, CREDIT_AMT, VISITS) "
                                 "VALUES (:cd, :nm, :nmu, :amt, :v)",
                                 {{"cd", "C100"},
                                  {"nm", "푸른솔 물산"},
                                  {"nmu", "푸른솔 물산"},
                                  {"amt", "98765432109.8765"},
                                  {"v", 42}});
    EXPECT_EQ(added.RowsAffected, 1);
    TDbRows rows =
        conn.Execute("SELECT CUST_NM, CUST_NM_U, CREDIT_AMT, VISITS FROM CUSTOMER WHERE CUST_CD = :cd "
                     "AND VISITS = :v",
                     {{"cd", "C100"}, {"v", 42}});
    ASSERT_EQ(rows.Rows.size(), 1u);
    EXPECT_EQ(rows.Rows[0][0].value_or(""), "푸른솔 물산");
    EXPECT_EQ(rows.Rows[0][1].value_or(""), "푸른솔 물산");
    EXPECT_EQ(rows.Rows[0][2].value_or(""), "98765432109.8765");
    EXPECT_EQ(rows.Rows[0][3].value_or(""), "42");
    // A count as parameter and a closing comment: the driver has the statement described first.
    TDbRows top = conn.Execute(
        "SELECT TOP (:n) CUST_CD FROM CUSTOMER WHERE VISITS >= :v ORDER BY CUST_CD -- first only",
        {{"n", 1}, {"v", 0}});
    ASSERT_EQ(top.Rows.size(), 1u);
    EXPECT_EQ(top.Rows[0][0].value_or(""), "C001");
    // The database holds the text as the embedded engine keeps it (UTF-8), not the wire's bytes.
    TDbConnection direct("ADOConnectionC2");
    direct.OpenErp("Provider=SQLOLEDB.1;Initial Catalog=\"" + folder_->file("Hanbit.db") +
                   "\";Data Source=sqlite");
    EXPECT_EQ(
        direct.Execute("SELECT CUST_NM FROM CUSTOMER WHERE CUST_CD = 'C100'").Rows.at(0).at(0).value_or(""),
        "푸른솔 물산");
    EXPECT_EQ(conn.Execute("DELETE FROM CUSTOMER WHERE CUST_CD = :cd", {{"cd", "C100"}}).RowsAffected, 1);
}

TEST_F(TdsSimWire, TransactionsCommitAndRollBack) {
    TDbConnection conn("ADOConnectionC1");
    Open(conn);
    auto count = [&] {
        return conn.Execute("SELECT COUNT(*) AS N FROM CUSTOMER WHERE CUST_CD LIKE 'T%'")
            .Rows.at(0)
            .at(0)
            .value_or("");
    };
    conn.StartTransaction();
    conn.Execute("INSERT INTO CUSTOMER (CUST_CD, CUST_NM) VALUES ('T1', 'Fernhill Goods')");
    EXPECT_TRUE(conn.TransactionAlive());
    EXPECT_EQ(count(), "1");
    conn.Rollback();
    EXPECT_EQ(count(), "0");

    conn.StartTransaction();
    conn.Execute("INSERT INTO CUSTOMER (CUST_CD, CUST_NM) VALUES ('T2', 'Fernhill Goods')");
    conn.Commit();
    EXPECT_FALSE(conn.TransactionAlive());
    TDbConnection other("ADOConnectionD1");
    Open(other);
    EXPECT_EQ(other.Execute("SELECT COUNT(*) AS N FROM CUSTOMER WHERE CUST_CD = 'T2'").Rows.at(0).at(0), "1");
    conn.Execute("DELETE FROM CUSTOMER WHERE CUST_CD = 'T2'");
}

TEST_F(TdsSimWire, ErrorsCarrySqlServerMessages) {
    TDbConnection conn("ADOConnectionC1");
    Open(conn);
    struct Case {
        const char* Sql;
        const char* Message;
    } cases[] = {
        {"SELECT * FROM NO_SUCH_TABLE", "Invalid object name 'NO_SUCH_TABLE'."},
        {"INSERT INTO CUSTOMER (CUST_CD) VALUES ('C001')", "Violation of UNIQUE KEY constraint"},
        {"INSERT INTO CUSTOMER (CUST_ID, CUST_CD) VALUES (1, 'C900')", "Violation of PRIMARY KEY constraint"},
        {"INSERT INTO CUSTOMER (CUST_NM) VALUES ('Nameless')",
         "Cannot insert the value NULL into column 'CUST_CD'"},
        {"RAISERROR('Kestrel ledger %s is closed', 16, 1, 'K7')", "Kestrel ledger K7 is closed"},
        {"SELECT isnull(max(cast(DISP_SEQ as integer)), 0) + 1 AS SEQ FROM CUSTOMER",
         "Conversion failed when converting the varchar value 'x9' to data type int."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Sql);
        try {
            conn.Execute(c.Sql);
            ADD_FAILURE() << "no error";
        } catch (const EDbError& e) {
            EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
        }
    }
    // The numbers, as a client that shows them prints them.
    const std::string out =
        Tsql("SELECT * FROM NO_SUCH_TABLE\ngo\nINSERT INTO CUSTOMER (CUST_CD) VALUES ('C001')\ngo\n"
             "INSERT INTO CUSTOMER (CUST_ID, CUST_CD) VALUES (1, 'C900')\ngo\n"
             "SELECT CAST(DISP_SEQ AS int) FROM CUSTOMER\ngo\n"
             "RAISERROR('Kestrel ledger closed', 16, 1)\ngo\n");
    for (const char* number : {"Msg 208 ", "Msg 2627 ", "Msg 245 ", "Msg 50000 "})
        EXPECT_NE(out.find(number), std::string::npos) << number << "\n" << out;
    // A duplicate key ends its statement and the batch goes on; a conversion error ends the batch.
    const std::string batch =
        Tsql("INSERT INTO CUSTOMER (CUST_CD) VALUES ('C001'); SELECT @@ERROR AS ERR_NO\ngo\n"
             "SELECT CAST('x' AS int); SELECT 'after' AS WHAT\ngo\n");
    EXPECT_NE(batch.find("ERR_NO\n2627"), std::string::npos) << batch;
    EXPECT_EQ(batch.find("after"), std::string::npos) << batch;
    // The session goes on after an error.
    EXPECT_EQ(conn.Execute("SELECT COUNT(*) AS N FROM CUSTOMER WHERE CUST_CD = 'C001'").Rows.at(0).at(0),
              "1");
}

// A text longer than its column fails its statement, as SQL Server refuses it, where the embedded
// engine would keep it whole: varchar counts CP949 bytes (a Hangul syllable takes two), nvarchar
// characters; blanks at the end are dropped, not refused. The batch goes on after the statement.
TEST_F(TdsSimWire, TextsLongerThanTheirColumnAreRefused) {
    TDbConnection conn("ADOConnectionC1");
    Open(conn);
    std::string twenty; // 20 syllables: 40 CP949 bytes, 20 characters
    for (int i = 0; i < 20; ++i)
        twenty += "빛";
    struct Case {
        const char* Column;
        std::string Value;
        bool Fits;
    } cases[] = {
        {"CUST_NM", twenty, true},                       // varchar(40): 40 bytes
        {"CUST_NM", twenty + "a", false},                // 41 bytes
        {"CUST_NM", std::string(40, 'x') + "   ", true}, // blanks at the end are dropped
        {"CUST_NM_U", twenty + twenty, true},            // nvarchar(40): 40 characters
        {"CUST_NM_U", twenty + twenty + "빛", false},    // 41 characters
        {"CUST_CD", "C-12345678", true},                 // varchar(10)
        {"CUST_CD", "C-123456789", false},
    };
    const std::string restore = "UPDATE CUSTOMER SET CUST_CD = 'C002', CUST_NM = 'Larkspur Trading', "
                                "CUST_NM_U = 'Larkspur Trading' WHERE CUST_ID = 2";
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Column) + " = " + c.Value);
        const std::string column = c.Column;
        const std::string insert = column == "CUST_CD" ? "INSERT INTO CUSTOMER (CUST_CD) VALUES (:v)"
                                                       : "INSERT INTO CUSTOMER (CUST_CD, " + column +
                                                             ") VALUES ('W" + std::to_string(++n) + "', :v)";
        for (const std::string& sql : {"UPDATE CUSTOMER SET " + column + " = :v WHERE CUST_ID = 2", insert}) {
            SCOPED_TRACE(sql);
            try {
                EXPECT_EQ(conn.Execute(sql, {{"v", c.Value}}).RowsAffected, 1);
                EXPECT_TRUE(c.Fits) << "a value too long was kept";
            } catch (const EDbError& e) {
                EXPECT_FALSE(c.Fits) << e.what();
                EXPECT_NE(std::string(e.what()).find("String or binary data would be truncated in table "
                                                     "'Hanbit.dbo.CUSTOMER', column '" +
                                                     column + "'"),
                          std::string::npos)
                    << e.what();
            }
            conn.Execute(restore);
        }
        conn.Execute("DELETE FROM CUSTOMER WHERE CUST_ID > 2");
    }
    // Error 2628 ends only its statement.
    const std::string batch = Tsql(
        "UPDATE CUSTOMER SET CUST_CD = 'C-123456789' WHERE CUST_CD = 'C002'; SELECT @@ERROR AS ERR_NO\ngo\n");
    EXPECT_NE(batch.find("ERR_NO\n2628"), std::string::npos) << batch;
    EXPECT_EQ(conn.Execute("SELECT COUNT(*) AS N FROM CUSTOMER WHERE CUST_CD = 'C002'").Rows.at(0).at(0),
              "1");
}

// SET NOCOUNT ON hides the counts of the statements after it. Sent in a language batch it lasts for
// the session; inside a prepared or parameterised statement (what the ODBC driver sends for every
// statement) it lasts until that statement ends, as a SET inside sp_executesql does.
TEST_F(TdsSimWire, NoCountHidesRowCountsForAsLongAsItsScope) {
    TDbConnection conn("ADOConnectionC1");
    Open(conn);
    const std::string update = "UPDATE CUSTOMER SET VISITS = VISITS WHERE CUST_CD IN ('C001', 'C002')";
    EXPECT_EQ(conn.Execute(update).RowsAffected, 2);
    EXPECT_EQ(conn.Execute("SET NOCOUNT ON; " + update).RowsAffected, -1);
    EXPECT_EQ(conn.Execute(update).RowsAffected, 2);

    // bsqldb reads the count of each DONE: after the batch that set NOCOUNT none comes.
    const std::string out = Tsql(update + "\ngo\nSET NOCOUNT ON\ngo\n" + update + "\ngo\n", "Hanbit", true);
    EXPECT_EQ(Occurrences(out, "2 rows affected"), 1u) << out;
    EXPECT_EQ(Occurrences(out, "@@rowcount not available"), 2u) << out;
    EXPECT_NE(Tsql(update + "\ngo\nSELECT @@ROWCOUNT AS RC\ngo\n").find("RC\n2"), std::string::npos);
}

TEST_F(TdsSimWire, TsqlLogsInAndRunsBatchesAndParameterisedStatements) {
    const std::string out =
        Tsql("SELECT CUST_NM, CREDIT_AMT FROM CUSTOMER WHERE CUST_CD = 'C001'\ngo\n"
             "EXEC sp_executesql N'SELECT CUST_CD, VISITS FROM CUSTOMER WHERE VISITS = @v', "
             "N'@v int', @v = 7\ngo\n"
             "SELECT * FROM NO_SUCH_TABLE\ngo\n");
    EXPECT_NE(out.find("한빛상사\t12345678901.2345"), std::string::npos) << out;
    EXPECT_NE(out.find("C001\t7"), std::string::npos) << out;
    EXPECT_NE(out.find("Msg 208"), std::string::npos) << out;
}

TEST_F(TdsSimWire, ProceduresTakeNamedAndPositionalArgumentsWithOutput) {
    const std::string out = Tsql("DECLARE @k varchar(15); EXEC dbo.proc_UniqueKey 15, @qGUID = @k OUTPUT; "
                                 "SELECT LEN(@k) AS KEY_LEN\ngo\n"
                                 "DECLARE @k varchar(15); EXEC dbo.proc_UniqueKey @k OUTPUT, 15\ngo\n");
    EXPECT_NE(out.find("KEY_LEN\n15"), std::string::npos) << out;
    EXPECT_NE(out.find("Msg 8162"), std::string::npos) << out;
}

// The production calls that send T-SQL batches: an ERP routine with its output parameter, and an
// insert that reads back its identity.
TEST_F(TdsSimWire, RoutineAndIdentityBatchesOfTheSqlServerDriverRun) {
    TDbConnection conn("ADOConnectionC1");
    Open(conn);
    const std::string next =
        conn.CallProcedure("proc_Get_NextSeq", {"CUSTOMER", "CUST_ID"}, "decimal(15,0)", 0);
    EXPECT_EQ(next, conn.Execute("SELECT MAX(CUST_ID) + 1 AS N FROM CUSTOMER").Rows.at(0).at(0));
    const long long id =
        conn.InsertReturningIdentity("INSERT INTO CUSTOMER (CUST_CD, CUST_NM) VALUES (:cd, :nm)",
                                     {{"cd", "C200"}, {"nm", "Marrowby Mills"}});
    EXPECT_GE(id, std::stoll(next));
    EXPECT_EQ(conn.Execute("SELECT CUST_NM FROM CUSTOMER WHERE CUST_ID = :id", {{"id", id}}).Rows.at(0).at(0),
              "Marrowby Mills");
    conn.Execute("DELETE FROM CUSTOMER WHERE CUST_CD = 'C200'");
}

// The driver's statement time-out sends a cancel; the server stops the statement, confirms the
// cancel, and the session goes on (without the confirmation the driver would close the connection).
TEST_F(TdsSimWire, ACancelledStatementStopsAndTheSessionGoesOn) {
    TDbConnection conn("ADOConnectionC1");
    conn.SetStatementTimeout(1);
    Open(conn);
    EXPECT_THROW(
        conn.Execute("WITH RECURSIVE N(X) AS (SELECT 1 UNION ALL SELECT X + 1 FROM N) SELECT COUNT(*) AS C "
                     "FROM N"),
        EDbError);
    EXPECT_EQ(conn.Execute("SELECT COUNT(*) AS N FROM CUSTOMER WHERE CUST_CD = 'C001'").Rows.at(0).at(0),
              "1");
}

// Faults on command: the next statement that holds the ordered text fails as a deadlock victim
// (its transaction rolled back), loses its connection (and the transaction with it), or never
// answers until the driver's statement time-out cancels it.
TEST_F(TdsSimWire, FaultsOnCommand) {
    TDbConnection admin("ADOConnectionD1");
    Open(admin);
    const struct {
        const char* Kind;
        const char* Message;
        bool SessionGoesOn;
        bool TransactionSurvives; // a cancel leaves the transaction to the client
    } cases[] = {
        {"deadlock", "chosen as the deadlock victim", true, false},
        {"drop", "", false, false},
        {"hang", "", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Kind);
        TDbConnection conn("ADOConnectionC1");
        conn.SetStatementTimeout(1);
        Open(conn);
        admin.Execute("EXEC tdssim_fault @kind = :k, @match = 'SET VISITS = 99'", {{"k", c.Kind}});
        conn.StartTransaction();
        conn.Execute("UPDATE CUSTOMER SET RANK_NO = 5 WHERE CUST_CD = 'C002'");
        try {
            conn.Execute("UPDATE CUSTOMER SET VISITS = 99 WHERE CUST_CD = 'C002'");
            ADD_FAILURE() << "no fault";
        } catch (const EDbError& e) {
            EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
        }
        EXPECT_EQ(conn.TransactionAlive(), c.TransactionSurvives);
        if (c.SessionGoesOn)
            EXPECT_EQ(conn.Execute("SELECT VISITS FROM CUSTOMER WHERE CUST_CD = 'C002'").Rows.at(0).at(0),
                      "0");
        else
            EXPECT_THROW(conn.Execute("SELECT VISITS FROM CUSTOMER"), EDbError);
        try {
            conn.Rollback();
        } catch (const EDbError&) {
        }
        // The rows the transaction changed before the fault are gone with it, or with its connection.
        EXPECT_EQ(admin.Execute("SELECT RANK_NO FROM CUSTOMER WHERE CUST_CD = 'C002'").Rows.at(0).at(0), "1");
    }
}

// The driver's connection check (SOCI asks the catalogue, sp_tables, for a table nobody has)
// sees a live session. Were it to read as gone, a link step would not begin its transaction and
// its resolution pull would find none to commit.
TEST_F(TdsSimWire, TheDriversConnectionCheckSeesALiveSession) {
    TDbConnection conn("ADOConnectionC1");
    Open(conn);
    EXPECT_TRUE(conn.Connected());
    conn.StartTransaction();
    conn.Execute("UPDATE CUSTOMER SET VISITS = 41 WHERE CUST_CD = 'C002'");
    EXPECT_TRUE(conn.Connected());
    EXPECT_TRUE(conn.TransactionAlive());
    conn.Rollback();
    EXPECT_EQ(conn.Execute("SELECT VISITS FROM CUSTOMER WHERE CUST_CD = 'C002'").Rows.at(0).at(0), "0");
}

TEST_F(TdsSimWire, StopsOnSigterm) {
    test::TdsSimProcess own(folder_->path(), {});
    EXPECT_EQ(own.Stop(), 0);
}

} // namespace
} // namespace corvane
