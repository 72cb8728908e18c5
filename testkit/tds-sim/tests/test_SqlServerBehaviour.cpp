// What our links rely on of SQL Server, asked of a server through the production driver (SOCI odbc,
// unixODBC, FreeTDS): by default of tds-sim, or of the SQL Server that CORVANE_TEST_SQLSERVER names
// (HOST:PORT, with CORVANE_TEST_SQLSERVER_DATABASE, _USER, _PASSWORD and optionally _CA_FILE), so
// that tds-sim's imitation can be held against the real thing. The tables are made by the cases
// themselves, named with this process's number, and dropped at the end.

#include "TdsSimProcess.h"
#include "TestSupport.h"
#include "uConnectionEndpoint.h"
#include "uDbConnection.h"
#include "uEmbeddedEngine.h"
#include "uTextFile.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace corvane {
namespace {

std::string Environment(const char* name, const std::string& fallback = "") {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

class SqlServerBehaviour : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = std::make_unique<test::TempProgramFolder>();
        const std::string given = Environment("CORVANE_TEST_SQLSERVER");
        if (given.empty()) {
            RunEmbeddedScript(folder_->file("Behaviour.db"), "");
            server_ = std::make_unique<test::TdsSimProcess>(
                folder_->path(), std::map<std::string, std::string>{{"linkuser", "Tern4;Vale"}});
            endpoint_ = server_->Endpoint("linkuser", "Tern4;Vale", "Behaviour");
        } else {
            const auto colon = given.rfind(':');
            endpoint_ = EndpointOf(kMsSqlDbKind, given.substr(0, colon),
                                   colon == std::string::npos ? "" : given.substr(colon + 1),
                                   Environment("CORVANE_TEST_SQLSERVER_DATABASE", "corvane_test"),
                                   Environment("CORVANE_TEST_SQLSERVER_USER", "sa"),
                                   Environment("CORVANE_TEST_SQLSERVER_PASSWORD"));
            if (const std::string ca = Environment("CORVANE_TEST_SQLSERVER_CA_FILE"); !ca.empty())
                SaveAnsiLines(folder_->file("ini/SqlServer.ini"), {"[SqlServer]", "CA_FILE=" + ca});
        }
        TDbConnection conn("setup");
        OpenSession(conn, endpoint_);
        for (const char* table : {"LEDGER", "MEMBER"})
            conn.Execute("DROP TABLE IF EXISTS " + Table(table));
        conn.Execute("CREATE TABLE " + Table("LEDGER") +
                     " (CD varchar(10) NOT NULL PRIMARY KEY, NM varchar(40), NM_U nvarchar(40), "
                     "AMT numeric(19,4), QTY decimal(18,0), SEQ_TX varchar(10), N int NOT NULL DEFAULT 0)");
        conn.Execute("CREATE TABLE " + Table("MEMBER") +
                     " (ID int NOT NULL PRIMARY KEY, NM varchar(20) NOT NULL)");
    }
    static void TearDownTestSuite() {
        try {
            TDbConnection conn("teardown");
            OpenSession(conn, endpoint_);
            for (const char* table : {"LEDGER", "MEMBER"})
                conn.Execute("DROP TABLE IF EXISTS " + Table(table));
        } catch (const std::exception&) {
            // A server that went away keeps its tables; the next run drops them first.
        }
        server_.reset();
        folder_.reset();
    }
    void SetUp() override {
        OpenSession(conn_, endpoint_);
        conn_.Execute("DELETE FROM " + Table("LEDGER"));
        conn_.Execute("DELETE FROM " + Table("MEMBER"));
    }

    // The table's name for this process: CV<pid>_NAME.
    static std::string Table(const char* name) { return "CV" + std::to_string(::getpid()) + "_" + name; }
    std::string Error(const std::string& sql, const TDbParams& params = {}) {
        try {
            conn_.Execute(sql, params);
        } catch (const EDbError& e) {
            return e.what();
        }
        return "(no error)";
    }

    static std::unique_ptr<test::TempProgramFolder> folder_;
    static std::unique_ptr<test::TdsSimProcess> server_;
    static TConnectionEndpoint endpoint_;
    TDbConnection conn_{"ADOConnectionC1"};
};

std::unique_ptr<test::TempProgramFolder> SqlServerBehaviour::folder_;
std::unique_ptr<test::TdsSimProcess> SqlServerBehaviour::server_;
TConnectionEndpoint SqlServerBehaviour::endpoint_;

// Korean text crosses both ways as it is, in varchar (CP949 in the Korean collation) and nvarchar;
// a text longer than its column is refused rather than cut, counted in CP949 bytes for varchar.
TEST_F(SqlServerBehaviour, TextsCrossAsTheyAreAndLongerOnesAreRefused) {
    const std::string name = "한빛정밀 해온공장 · 경영지원팀";
    conn_.Execute("INSERT INTO " + Table("LEDGER") + " (CD, NM, NM_U) VALUES ('A1', :nm, :nm)",
                  {{"nm", name}});
    const auto row = conn_.Execute("SELECT NM, NM_U FROM " + Table("LEDGER") + " WHERE CD = 'A1'").Rows.at(0);
    EXPECT_EQ(row.at(0), name);
    EXPECT_EQ(row.at(1), name);

    std::string twenty;
    for (int i = 0; i < 20; ++i)
        twenty += "빛";
    EXPECT_EQ(conn_.Execute("UPDATE " + Table("LEDGER") + " SET NM = :nm WHERE CD = 'A1'", {{"nm", twenty}})
                  .RowsAffected,
              1);
    const std::string refused =
        Error("UPDATE " + Table("LEDGER") + " SET NM = :nm WHERE CD = 'A1'", {{"nm", twenty + "a"}});
    EXPECT_NE(refused.find("String or binary data would be truncated"), std::string::npos) << refused;
    EXPECT_EQ(conn_.Execute("SELECT NM FROM " + Table("LEDGER") + " WHERE CD = 'A1'").Rows.at(0).at(0),
              twenty);
}

// Amounts cross exactly as text both ways (bound as text, read as the driver's decimal text, in
// its plain form: no zeros after the last digit that counts).
TEST_F(SqlServerBehaviour, DecimalsCrossExactly) {
    const struct {
        const char* Amount;
        const char* Quantity;
    } values[] = {{"12345678901.2345", "123456789012345678"},
                  {"-0.5", "-7"},
                  {"0", "0"},
                  {"7.25", "99"},
                  {"1234567890123.4567", "-999999999999999999"},
                  {"-987654321098765.4321", "1"}};
    int n = 0;
    for (const auto& v : values) {
        const std::string cd = "D" + std::to_string(++n);
        conn_.Execute("INSERT INTO " + Table("LEDGER") + " (CD, AMT, QTY) VALUES (:cd, :a, :q)",
                      {{"cd", cd}, {"a", v.Amount}, {"q", v.Quantity}});
        const auto row =
            conn_.Execute("SELECT AMT, QTY FROM " + Table("LEDGER") + " WHERE CD = :cd", {{"cd", cd}})
                .Rows.at(0);
        EXPECT_EQ(row.at(0), std::optional<std::string>(v.Amount));
        EXPECT_EQ(row.at(1), std::optional<std::string>(v.Quantity));
    }
}

// The errors our links tell apart, with SQL Server's texts; the session goes on after each.
TEST_F(SqlServerBehaviour, ErrorsAreSqlServers) {
    conn_.Execute("INSERT INTO " + Table("MEMBER") + " (ID, NM) VALUES (1, 'Orla Fenn')");
    conn_.Execute("INSERT INTO " + Table("LEDGER") + " (CD, SEQ_TX) VALUES ('S1', '3'), ('S2', 'x9')");
    const struct {
        std::string Sql;
        const char* Text;
    } cases[] = {
        {"INSERT INTO " + Table("MEMBER") + " (ID, NM) VALUES (1, 'Orla Fenn')",
         "Violation of PRIMARY KEY constraint"},
        {"INSERT INTO " + Table("MEMBER") + " (ID) VALUES (2)",
         "Cannot insert the value NULL into column 'NM'"},
        {"SELECT max(CAST(SEQ_TX AS int)) AS M FROM " + Table("LEDGER"),
         "Conversion failed when converting the varchar value 'x9' to data type int."},
        {"SELECT * FROM " + Table("NOWHERE"), "Invalid object name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sql);
        const std::string error = Error(c.Sql);
        EXPECT_NE(error.find(c.Text), std::string::npos) << error;
    }
    // TRY_CAST answers null where CAST fails.
    EXPECT_EQ(
        conn_.Execute("SELECT max(TRY_CAST(SEQ_TX AS int)) AS M FROM " + Table("LEDGER")).Rows.at(0).at(0),
        std::optional<std::string>("3"));
    EXPECT_EQ(conn_.Execute("SELECT COUNT(*) AS N FROM " + Table("MEMBER")).Rows.at(0).at(0),
              std::optional<std::string>("1"));
}

// Row counts tell what a statement changed, also after a batch that turned them off for itself;
// a rolled-back transaction leaves nothing, and an error inside one leaves it open.
TEST_F(SqlServerBehaviour, RowCountsAndTransactions) {
    conn_.Execute("INSERT INTO " + Table("LEDGER") + " (CD) VALUES ('T1'), ('T2'), ('T3')");
    EXPECT_EQ(conn_.Execute("UPDATE " + Table("LEDGER") + " SET N = N + 1 WHERE CD <> 'T3'").RowsAffected, 2);
    conn_.Execute("SET NOCOUNT ON; UPDATE " + Table("LEDGER") + " SET N = 0; SET NOCOUNT OFF");
    EXPECT_EQ(conn_.Execute("UPDATE " + Table("LEDGER") + " SET N = 5 WHERE CD = 'T1'").RowsAffected, 1);

    conn_.StartTransaction();
    conn_.Execute("INSERT INTO " + Table("MEMBER") + " (ID, NM) VALUES (7, 'Brann Moss')");
    EXPECT_EQ(conn_.Execute("SELECT @@TRANCOUNT AS N").Rows.at(0).at(0), std::optional<std::string>("1"));
    const std::string duplicate =
        Error("INSERT INTO " + Table("MEMBER") + " (ID, NM) VALUES (7, 'Brann Moss')");
    EXPECT_NE(duplicate.find("Violation of PRIMARY KEY constraint"), std::string::npos) << duplicate;
    EXPECT_EQ(conn_.Execute("SELECT XACT_STATE() AS S").Rows.at(0).at(0), std::optional<std::string>("1"));
    conn_.Rollback();
    EXPECT_EQ(conn_.Execute("SELECT COUNT(*) AS N FROM " + Table("MEMBER")).Rows.at(0).at(0),
              std::optional<std::string>("0"));
}

} // namespace
} // namespace corvane
