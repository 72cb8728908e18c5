// The SQL Server driver of TDbConnection on its production path: an ERP connection description with
// an address and a port, SOCI odbc, unixODBC and FreeTDS's ODBC driver, with tds-sim as the server.
// What only this path shows: how row counts, exact decimals and routine arguments cross the wire.

#include "TdsSimProcess.h"
#include "TestSupport.h"
#include "uDbConnection.h"
#include "uEmbeddedEngine.h"

#include <fstream>
#include <gtest/gtest.h>
#include <memory>

namespace corvane {
namespace {

const char* const kSchema = R"sql(
CREATE TABLE LEDGER (
    LEDGER_ID  INTEGER PRIMARY KEY AUTOINCREMENT,
    NM         varchar(40),
    AMT        numeric(19,4),
    BIG_KEY    decimal(18,0),
    MARK       varchar(1) DEFAULT 'N'
);
INSERT INTO LEDGER (NM, AMT, BIG_KEY) VALUES
    ('Alder Row', 12345678901.2345, 123456789012345678),
    ('Birch Lane', -0.5, 7),
    ('Cedar Court', 0, NULL),
    ('Dunmore Yard', 1.5, 999999999999999999);
)sql";

class SqlServerDriverPath : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = std::make_unique<test::TempProgramFolder>(false);
        RunEmbeddedScript(folder_->file("Ledger.db"), kSchema);
        server_ = std::make_unique<test::TdsSimProcess>(
            folder_->path(), std::map<std::string, std::string>{{"linkuser", kPassword}},
            folder_->file("requests.log"));
    }
    static void TearDownTestSuite() {
        server_.reset();
        folder_.reset();
    }
    void SetUp() override { OpenSession(conn_, server_->Endpoint("linkuser", kPassword, "Ledger")); }

    // The last statement the server received that holds part.
    static std::string LastStatementWith(const std::string& part) {
        std::ifstream in(folder_->file("requests.log"));
        std::string line, last;
        while (std::getline(in, line))
            for (std::size_t from = 0, to = 0; from < line.size(); from = to + 3) {
                to = std::min(line.find(" | ", from), line.size());
                if (const std::string piece = line.substr(from, to - from);
                    piece.find(part) != std::string::npos)
                    last = piece;
            }
        return last;
    }

    static constexpr const char* kPassword = "Quill7;Fen";
    static std::unique_ptr<test::TempProgramFolder> folder_;
    static std::unique_ptr<test::TdsSimProcess> server_;
    TDbConnection conn_{"ADOConnectionC1"};
};

std::unique_ptr<test::TempProgramFolder> SqlServerDriverPath::folder_;
std::unique_ptr<test::TdsSimProcess> SqlServerDriverPath::server_;

// A mark after a routine call or an identity insert still tells how many rows it changed: the
// batches that hide their own counts turn them back on.
TEST_F(SqlServerDriverPath, RowCountsStayAfterRoutineCallsAndIdentityInserts) {
    const std::string mark = "UPDATE LEDGER SET MARK = 'Y' WHERE NM IN ('Alder Row', 'Birch Lane')";
    EXPECT_EQ(conn_.Execute(mark).RowsAffected, 2);
    conn_.CallProcedure("proc_Get_NextSeq", {"LEDGER", "LEDGER_ID"}, "decimal(15,0)", 0);
    EXPECT_EQ(conn_.Execute(mark).RowsAffected, 2);
    const long long id = conn_.InsertReturningIdentity("INSERT INTO LEDGER (NM) VALUES ('Elmstead')");
    EXPECT_EQ(conn_.Execute(mark).RowsAffected, 2);

    // The identity batch as it stands, run as a language batch (as a driver that does not prepare
    // sends it): the count of the statement after it still comes.
    const std::string batch = LastStatementWith("SCOPE_IDENTITY()");
    ASSERT_FALSE(batch.empty());
    const std::string out =
        server_->Bsqldb(batch + "\ngo\n" + mark + "\ngo\n", "linkuser", kPassword, "Ledger", folder_->path());
    EXPECT_NE(out.find("2 rows affected"), std::string::npos) << out;
    conn_.Execute("DELETE FROM LEDGER WHERE LEDGER_ID >= :id", {{"id", id}});
}

// decimal and numeric cross with every digit: a double would keep 15 to 17 of them.
TEST_F(SqlServerDriverPath, DecimalsCrossWithEveryDigit) {
    const TDbRows rows = conn_.Execute("SELECT NM, AMT, BIG_KEY FROM LEDGER ORDER BY LEDGER_ID");
    const std::vector<std::vector<std::string>> expected = {
        {"Alder Row", "12345678901.2345", "123456789012345678"},
        {"Birch Lane", "-0.5", "7"},
        {"Cedar Court", "0", "<null>"},
        {"Dunmore Yard", "1.5", "999999999999999999"},
    };
    ASSERT_EQ(rows.Rows.size(), expected.size());
    for (std::size_t r = 0; r < expected.size(); ++r)
        for (std::size_t c = 0; c < 3; ++c)
            EXPECT_EQ(rows.Rows[r][c].value_or("<null>"), expected[r][c]) << r << "/" << rows.Columns[c];
    // Row by row as well.
    std::vector<std::string> keys;
    conn_.ExecuteEach("SELECT BIG_KEY FROM LEDGER WHERE BIG_KEY > :n ORDER BY BIG_KEY", {{"n", 7}},
                      [&](const auto&, const auto& values) { keys.push_back(values[0].value_or("<null>")); });
    EXPECT_EQ(keys, (std::vector<std::string>{"123456789012345678", "999999999999999999"}));
}

// The key routine's output parameter goes by its name, wherever the routine declares it; by
// position it lands on another parameter and no key comes back.
TEST_F(SqlServerDriverPath, RoutineArgumentsGoByName) {
    const std::string key =
        conn_.CallProcedure("dbo.proc_UniqueKey", {15}, "varchar(15)", -1, {"", "@qGUID"});
    EXPECT_EQ(key.size(), 15u) << key;
    EXPECT_NE(LastStatementWith("proc_UniqueKey").find("proc_UniqueKey @P1, @qGUID = @rtnmsg OUTPUT"),
              std::string::npos)
        << LastStatementWith("proc_UniqueKey");
    EXPECT_EQ(conn_.CallProcedure("dbo.proc_UniqueKey", {15}, "varchar(15)"), "");
    EXPECT_EQ(
        conn_.CallProcedure("dbo.proc_UniqueKey", {15}, "varchar(15)", -1, {"@nLength", "@qGUID"}).size(),
        15u);
    for (const std::vector<std::string>& names : std::vector<std::vector<std::string>>{
             {"@qGUID"}, {"nLength", "@qGUID"}, {"@nLength", ""}, {"@nLength", "@qGUID; DROP TABLE LEDGER"}})
        EXPECT_THROW(conn_.CallProcedure("dbo.proc_UniqueKey", {15}, "varchar(15)", -1, names), EDbError)
            << names.back();
}

} // namespace
} // namespace corvane
