// The row-by-row steps of the Fenwold link: N delivery places, N suppliers and N goods with their
// prices waiting on the link server for dealer D001, taken into the dealer's ERP by a real link run
// (TCorvane_Link::CorvaneLink, the Fenwold module with all its steps; each row in its own pair of
// transactions, RunRowByRow).
//
//   bench_fenwold_rows [N ...]        (default 100 1000)
//
// Two variants, each in a fresh child process with fresh databases made from testkit/fenwold (its
// small seed and the staged rows):
//   embedded  both databases on the embedded engine in the process; statements are counted at
//             the SQLite engine (a statement trace on every connection)
//   tds       both databases behind one tds-sim process, reached as an installation reaches them
//             (address and port, SOCI odbc, unixODBC, FreeTDS); tds-sim counts the requests it
//             receives (the client's round trips) and the T-SQL statements they ran (--count-file);
//             with BENCH_TDS_TRACE=FILE it notes every request in FILE (--trace)

#include "BenchChild.h"
#include "TdsSimProcess.h"
#include "WizardVar.h"
#include "uAppPath.h"
#include "uConnectionString.h"
#include "uCorvane_Link.h"
#include "uDbConnection.h"
#include "uEmbeddedEngine.h"
#include "uFenwoldTestkit.h"
#include "uLinkClasses.h"
#include "uSettingsCatalog.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sqlite3.h>
#include <sstream>
#include <string>
#include <vector>

using namespace corvane;

namespace {

const char* const kLogin = "fenwold";
const char* const kPassword = "Wren;4=ok";

long long g_statements = 0;

int CountStatement(unsigned, void*, void*, void*) {
    ++g_statements;
    return 0;
}

int InstallCounter(sqlite3* db, char**, const sqlite3_api_routines*) {
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, CountStatement, nullptr);
    return SQLITE_OK;
}

// N rows in each of the four tables: delivery places and suppliers (ERP customers), goods of the
// dealer (ERP items, with the firm's goods master beside them) and their prices.
void StageRows(const std::string& linkDb, int n) {
    std::ostringstream sql;
    sql << "BEGIN;\n";
    for (int i = 0; i < n; ++i) {
        char code[16];
        std::snprintf(code, sizeof code, "%06d", i);
        sql << "INSERT INTO TB_BUSIPLCD (TXNCONNCD, BUSIPLCD, BUSIPLNM, TAX_NO, IF_STS) VALUES ('D001', 'P"
            << code << "', '벤치 배송처 " << code << "', '1" << code << "000', 'ES');\n";
        sql << "INSERT INTO TB_VENDOR (TXNCONNCD, VENDORCD, NAME01, VATREG, TELN01, IF_STS) VALUES ('D001', "
               "'V"
            << code << "', '벤치 공급처 " << code << "', '2" << code << "000', '02-555-" << code
            << "', 'ES');\n";
        sql << "INSERT INTO TB_GOODCD (GOODCD, GOODNM, GOODSZ, TAX_YN, ODRUP_YN, BARCODE, THIRD_YN, CUT_YN) "
               "VALUES "
               "('B"
            << code << "', '벤치 상품 " << code << "', '1kg', 'Y', 'N', '880" << code
            << "0000', 'N', 'N');\n";
        sql << "INSERT INTO TB_BUSI_GOODCD (TXNCONNCD, GOODCD, ORDERDT_INFO, ORDERDT_INFO_OLD, "
               "ORDERDT_INFO_APPDT, "
               "ROWSTS, ROWSTS_APPDT, STK_CTRL_APPDT, STK_CTRL_YN_NEW, STK_CTRL_YN_OLD, IF_STS) VALUES "
               "('D001', 'B"
            << code << "', '1,3,5', '1,3', '20260301', 'A', '20260301', '20260301', 'N', 'N', 'ES');\n";
        sql << "INSERT INTO TB_GOOD_SALPRC (TXNCONNCD, GOODCD, SALPRC_APPDT_FR, SALPRC_APPDT_TO, SALPRC, "
               "IF_STS) "
               "VALUES ('D001', 'B"
            << code << "', '20260101', '20261231', " << 1000 + i << ".25, 'ES');\n";
    }
    sql << "COMMIT;\n";
    RunEmbeddedScript(linkDb, sql.str());
}

// Rows of dealer D001 still waiting on the link server in the staged tables.
long long PendingRows(const std::string& linkDb) {
    TDbConnection link("Check");
    link.OpenErp(BuildErpConnectionString("", "", linkDb, "sqlite", ""));
    long long pending = 0;
    for (const char* table : {"TB_BUSIPLCD", "TB_VENDOR", "TB_BUSI_GOODCD", "TB_GOOD_SALPRC"})
        pending += std::stoll(link.Execute(std::string("SELECT COUNT(*) FROM ") + table +
                                           " WHERE TXNCONNCD = 'D001' AND IF_STS IN ('ES', 'EG')")
                                  .Rows.at(0)
                                  .at(0)
                                  .value_or("0"));
    return pending;
}

// Child: one link run in the program folder CORVANE_HOME. Prints "ok|failed seconds statements
// pending".
int Measure() {
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(InstallCounter));
    DevMode = false;
    g_statements = 0;
    const auto start = std::chrono::steady_clock::now();
    bool ok = false;
    try {
        TCorvane_Link link(nullptr, LinkRegistry());
        ok = link.CorvaneLink("", "", false);
    } catch (const std::exception& e) {
        std::cerr << "bench_fenwold_rows: " << e.what() << "\n";
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long long statements = g_statements;
    const long long pending = PendingRows(ExeFolder() + "link.db");
    std::cout << (ok && pending == 0 ? "ok" : "failed") << " " << seconds << " " << statements << " "
              << pending << std::endl;
    return ok ? 0 : 1;
}

struct Result {
    bool Ok = false;
    double Seconds = 0;
    long long Statements = 0;
    long long Pending = 0;
    long long RoundTrips = -1;
    std::string Requests;
};

// BENCH_TDS_TRACE=FILE: tds-sim notes every request there (which statement costs which round trips).
std::string TraceFile() {
    const char* file = std::getenv("BENCH_TDS_TRACE");
    return file ? file : "";
}

Result MeasureOnce(const std::string& self, const std::string& variant, int n) {
    const std::filesystem::path home = bench::FreshProgramFolder("fenwold");
    testkit::CreateFenwoldLinkServer((home / "link.db").string(), true);
    testkit::CreateFenwoldErp((home / "erp.db").string(), true);
    StageRows((home / "link.db").string(), n);
    testkit::WriteFenwoldSettings("D001", "link.db", "erp.db");
    const std::string countFile = (home / "tds-counts.txt").string();
    std::unique_ptr<test::TdsSimProcess> tds;
    if (variant == "tds") {
        tds = std::make_unique<test::TdsSimProcess>(home.string(),
                                                    std::map<std::string, std::string>{{kLogin, kPassword}},
                                                    TraceFile(), test::TdsSimTls{}, countFile);
        FenwoldInfoSettings info = ReadFenwoldInfo();
        const std::string port = std::to_string(tds->Port());
        info.LinkServer = {"127.0.0.1", port, "link", kLogin, kPassword};
        info.ErpServer = {"127.0.0.1", port, "erp", kLogin, kPassword};
        const bool devMode = DevMode;
        DevMode = true;
        WriteFenwoldInfo(info);
        DevMode = devMode;
    }
    std::istringstream line(bench::MeasureInChild(self, variant));
    Result r;
    std::string ok;
    line >> ok >> r.Seconds >> r.Statements >> r.Pending;
    r.Ok = ok == "ok";
    if (tds) {
        tds->Stop();
        const bench::TWireCounts wire = bench::ReadWireCounts(countFile);
        r.RoundTrips = wire.RoundTrips;
        r.Statements = wire.Statements;
        r.Requests = wire.Requests;
    }
    std::filesystem::remove_all(home);
    return r;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--measure")
        return Measure();

    const std::vector<int> sizes = bench::SizesOf(argc, argv, {100, 1000});
    const std::string self = ExecutablePath();
    std::printf(
        "Fenwold row-by-row steps: N rows in each of 4 link server tables (4N rows per run, and the\n"
        "dozen rows of the small seed); embedded: SQLite statements; tds: statements tds-sim ran and\n"
        "the requests it received (round trips)\n");
    std::printf("%8s  %-9s %10s %16s %16s\n", "N", "variant", "rows/s", "stmts/1000 rows", "trips/1000 rows");
    std::vector<std::string> requestLines;
    for (int n : sizes) {
        for (const char* variant : {"embedded", "tds"}) {
            const Result r = MeasureOnce(self, variant, n);
            const double rows = 4.0 * n;
            std::printf("%8d  %-9s %10.0f %16.1f", n, variant, r.Ok ? rows / r.Seconds : 0.0,
                        r.Statements * 1000.0 / rows);
            if (r.RoundTrips >= 0)
                std::printf(" %16.1f", r.RoundTrips * 1000.0 / rows);
            else
                std::printf(" %16s", "-");
            if (!r.Ok)
                std::printf("   FAILED (%lld rows left pending or an error)", r.Pending);
            std::printf("\n");
            if (!r.Requests.empty())
                requestLines.push_back(std::to_string(n) + " " + variant + ": " + r.Requests);
            std::fflush(stdout);
        }
    }
    std::printf("\nRequests tds-sim received, by kind:\n");
    for (const auto& l : requestLines)
        std::printf("  %s\n", l.c_str());
    return 0;
}
