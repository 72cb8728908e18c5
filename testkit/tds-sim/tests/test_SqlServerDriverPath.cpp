// The SQL Server driver of TDbConnection on its production path: an ERP connection description with
// an address and a port, SOCI odbc, unixODBC and FreeTDS's ODBC driver, with tds-sim as the server.
// What only this path shows: how row counts, exact decimals and routine arguments cross the wire.

#include "TdsSimProcess.h"
#include "TestSupport.h"
#include "uDbConnection.h"
#include "uEmbeddedEngine.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>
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
CREATE TABLE EXACT_VALUES (
    ID      int NOT NULL PRIMARY KEY,
    P18_0   decimal(18,0),
    P19_2   decimal(19,2),
    P19_4   numeric(19,4),
    P38_0   numeric(38,0),
    P38_10  numeric(38,10),
    NM      nvarchar(40),
    KNM     varchar(40)
);
)sql";

// Values of every decimal column of EXACT_VALUES that a double cannot hold, and the edges: scale 0,
// 2 and 4, negative, zero, the most digits of the type. As the driver gives them back.
struct TExactCase {
    const char* Column;
    const char* Value;
};
const TExactCase kExactCases[] = {
    {"P18_0", "-999999999999999999"},
    {"P19_2", "12345678901234567.89"},
    {"P19_2", "-0.01"},
    {"P19_4", "1234567890123.4567"},
    {"P19_4", "-999999999999999.9999"},
    {"P19_4", "0"},
    {"P38_0", "12345678901234567890123456789012345678"},
    {"P38_10", "-1234567890123456789012345678.0123456789"},
    {"P38_10", "0.0000000001"},
};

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

// Values written by the production driver as bound parameters and read back with every digit; the
// server compares and orders them by their numbers, not as the texts it keeps.
TEST_F(SqlServerDriverPath, BoundDecimalsKeepEveryDigit) {
    const std::string insert = "INSERT INTO EXACT_VALUES (ID, %C) VALUES (:id, :v)";
    int id = 1;
    for (const TExactCase& c : kExactCases) {
        std::string sql = insert;
        sql.replace(sql.find("%C"), 2, c.Column);
        conn_.Execute(sql, {{"id", id++}, {"v", std::string(c.Value)}});
    }
    // An amount of the links (TAmount) goes the same way.
    conn_.Execute("INSERT INTO EXACT_VALUES (ID, P19_4) VALUES (:id, :v)",
                  {{"id", id}, {"v", TAmount::Parse("-123456789012.3456")}});
    id = 1;
    for (const TExactCase& c : kExactCases) {
        const TDbRows rows = conn_.Execute(
            std::string("SELECT ") + c.Column + " FROM EXACT_VALUES WHERE ID = :id", {{"id", id++}});
        ASSERT_EQ(rows.Rows.size(), 1u);
        EXPECT_EQ(rows.Rows[0][0].value_or("<null>"), c.Value) << c.Column;
    }
    EXPECT_EQ(conn_.Execute("SELECT P19_4 FROM EXACT_VALUES WHERE ID = :id", {{"id", id}}).Rows.at(0).at(0),
              std::optional<std::string>("-123456789012.3456"));

    // By number: 9.5 < 10 (as texts '10' < '9.5'), 1234567890123.4567 > 1234567890123.4566 (equal as
    // doubles), and an equal value written with other zeros is the same.
    std::vector<std::string> ordered;
    conn_.ExecuteEach("SELECT P19_4 FROM EXACT_VALUES WHERE P19_4 > :low ORDER BY P19_4",
                      {{"low", std::string("-123456789012.3456")}}, [&](const auto&, const auto& values) {
                          ordered.push_back(values[0].value_or("<null>"));
                      });
    EXPECT_EQ(ordered, (std::vector<std::string>{"0", "1234567890123.4567"}));
    EXPECT_EQ(conn_
                  .Execute("SELECT ID FROM EXACT_VALUES WHERE P19_4 = :v",
                           {{"v", std::string("1234567890123.45670")}})
                  .Rows.size(),
              1u);
    EXPECT_TRUE(conn_
                    .Execute("SELECT ID FROM EXACT_VALUES WHERE P19_4 = :v",
                             {{"v", std::string("1234567890123.4566")}})
                    .Rows.empty());
    conn_.Execute("DELETE FROM EXACT_VALUES");
}

// FreeTDS's db-lib client (bsqldb, which sends language batches only): decimals written as literals
// of a batch and as typed parameters of sp_executesql come back with every digit, Korean texts in the
// varchar column (CP949 on the wire) and the nvarchar column (UTF-16) as they were. bsqldb prints a
// decimal column in at most 21 characters and overruns its buffer on a wider value (it aborts), so
// the 38-digit columns are read as text here; the driver reads them as decimals above.
TEST_F(SqlServerDriverPath, DbLibClientReadsExactDecimalsAndKoreanTexts) {
    const std::string script =
        "INSERT INTO EXACT_VALUES (ID, P19_4, P38_0, NM, KNM) VALUES (101, 1234567890123.4567, "
        "12345678901234567890123456789012345678, N'한빛 상사', '서해 물산')\ngo\n"
        "EXEC sp_executesql N'INSERT INTO EXACT_VALUES (ID, P19_2, P19_4, P38_10, NM, KNM) "
        "VALUES (@id, @a, @b, @c, @n, @k)', N'@id int, @a decimal(19,2), @b numeric(19,4), "
        "@c numeric(38,10), @n nvarchar(40), @k varchar(40)', @id = 102, @a = 12345678901234567.89, "
        "@b = -999999999999999.9999, @c = -1234567890123456789012345678.0123456789, @n = N'푸른 들판', "
        "@k = '은하 상점'\ngo\n"
        "SELECT ID, P19_2, P19_4, CAST(P38_0 AS varchar(50)) AS P38_0, CAST(P38_10 AS varchar(50)) AS "
        "P38_10, "
        "NM, KNM FROM EXACT_VALUES WHERE ID > 100 ORDER BY ID\ngo\n";
    const std::string printed = server_->Bsqldb(script, "linkuser", kPassword, "Ledger", folder_->path());
    // bsqldb pads its columns with blanks: one blank between values.
    std::string out;
    for (char c : printed)
        if (c != ' ' || out.empty() || out.back() != ' ')
            out += c;
    for (const char* expected :
         {"101 NULL 1234567890123.4567 12345678901234567890123456789012345678 NULL 한빛 상사 서해 물산",
          "102 12345678901234567.89 -999999999999999.9999 NULL -1234567890123456789012345678.0123456789 "
          "푸른 들판 은하 상점"})
        EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << printed;
    // The production driver reads the same rows.
    const TDbRows rows = conn_.Execute("SELECT P19_4, P38_0, NM, KNM FROM EXACT_VALUES WHERE ID = 101");
    ASSERT_EQ(rows.Rows.size(), 1u);
    EXPECT_EQ(rows.Rows[0][0].value_or(""), "1234567890123.4567");
    EXPECT_EQ(rows.Rows[0][1].value_or(""), "12345678901234567890123456789012345678");
    EXPECT_EQ(rows.Rows[0][2].value_or(""), "한빛 상사");
    EXPECT_EQ(rows.Rows[0][3].value_or(""), "서해 물산");
    conn_.Execute("DELETE FROM EXACT_VALUES");
}

// tds-sim counts the requests it receives (the client's round trips) by kind, and the statements they
// ran: the driver prepares every statement, a SELECT costs three requests, another statement two.
TEST_F(SqlServerDriverPath, ServerCountsTheRequestsItReceives) {
    // What a session costs with and without the two statements, each on a server of its own.
    auto countsOf = [&](bool statements) {
        const std::string countFile = folder_->file(statements ? "counts2.txt" : "counts1.txt");
        test::TdsSimProcess counting(folder_->path(), {{"linkuser", kPassword}}, "", {}, countFile);
        TDbConnection conn("ADOConnectionC1");
        OpenSession(conn, counting.Endpoint("linkuser", kPassword, "Ledger"));
        if (statements) {
            conn.Execute("SELECT NM FROM LEDGER WHERE LEDGER_ID = :id", {{"id", 1}});
            conn.Execute("UPDATE LEDGER SET MARK = 'N' WHERE LEDGER_ID = :id", {{"id", 1}});
        }
        conn.Close();
        counting.Stop();
        std::map<std::string, long long> counts;
        std::ifstream in(countFile);
        std::string line;
        while (std::getline(in, line))
            if (const auto space = line.rfind(' '); space != std::string::npos)
                counts[line.substr(0, space)] = std::stoll(line.substr(space + 1));
        return counts;
    };
    const auto session = countsOf(false);
    auto counts = countsOf(true);
    EXPECT_EQ(session.at("logins"), 1);
    for (const auto& [kind, n] : session)
        counts[kind] -= n;
    EXPECT_EQ(counts["rpc sp_prepare"], 1);
    EXPECT_EQ(counts["rpc sp_execute"], 1);
    EXPECT_EQ(counts["rpc sp_prepexec"], 1);
    EXPECT_EQ(counts["rpc sp_unprepare"], 2);
    EXPECT_EQ(counts["requests"], 5);
    EXPECT_EQ(counts["statements"], 2);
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
