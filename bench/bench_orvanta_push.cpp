// Master data push of the Orvanta link: N staged rows in each of the six master data staging
// tables of an embedded ERP, pushed by a real link run (TCorvane_Link::CorvaneLink, the Orvanta
// module with all its steps) to corvane-sim, against a minimal baseline that does the same work
// with one select, one post and one set-based update per table.
//
//   bench_orvanta_push [N ...]        (default 1000 10000 100000)
//
// Every measurement runs in a fresh child process of this program with a fresh database and a
// fresh corvane-sim process, so that peak memory (VmHWM) belongs to that measurement alone and the
// service's own memory is not counted. Database statements are counted at the SQLite engine: an
// auto extension puts a statement trace on every connection the process opens.
//
// The link runs a second time with the ERP behind tds-sim (variant "link-tds"): the same push over
// the production connection (SOCI odbc, unixODBC, FreeTDS) to a tds-sim process serving the same
// database file. tds-sim counts what it receives (--count-file): the requests, which are the
// client's round trips, and the T-SQL statements they ran (statements here are the server's).

#include "BenchChild.h"
#include "CorvaneSim.h"
#include "TdsSimProcess.h"
#include "TestInstallation.h"
#include "WizardVar.h"
#include "uAppPath.h"
#include "uConnectionString.h"
#include "uCorvane_Api.h"
#include "uCorvane_Link.h"
#include "uDbConnection.h"
#include "uLinkClasses.h"
#include "uOrvantaTestkit.h"
#include "uQuery.h"
#include "uStagingLink.h"
#include "uTextFile.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sqlite3.h>
#include <sstream>
#include <string>
#include <vector>

using namespace corvane;

namespace {

const char* const kSiteKey = "1248512345";
const char* const kCertKey = "BENCH-CERT-0001";

// ---- statement counter -------------------------------------------------------------------------

long long g_statements = 0;

int CountStatement(unsigned, void*, void*, void*) {
    ++g_statements;
    return 0;
}

int InstallCounter(sqlite3* db, char**, const sqlite3_api_routines*) {
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, CountStatement, nullptr);
    return SQLITE_OK;
}

// ---- the two ways of pushing -------------------------------------------------------------------

struct Table {
    const char* Name;
    const char* ApiKey;
    const char* RecordKey;
    const char* Columns;
};

const Table kTables[] = {
    {"LK_BA_SITE", "site_rel_c001", "BIZ_REC", "BIZ_NO, USE_YN, SITE_NM, DEL_YN, CEO_NM, BSCD, INTP, REG_NO"},
    {"LK_BA_DEPT", "dept_rel_c001", "DEPT_REC",
     "BIZ_NO, DEPT_CD, USE_YN, DEPT_NM, DEL_YN, DEPT_CD_UP, GRP_YN, DEPT_USE_CD, DISP_SEQ"},
    {"LK_BA_BIZSECTION", "bizunit_rel_c001", "BIZUNIT_REC",
     "BIZ_NO, BIZSECTION_CD, USE_YN, BIZSECTION_NM, DEL_YN, BIZSECTION_CD_UP, GRP_YN, BIZSECTION_USE_CD, "
     "DISP_SEQ"},
    {"LK_BA_EMP_INFO", "user_rel_c001", "USER_REC",
     "EMP_NO, EMP_DISP_NO, BIZ_NO, EMP_NM, DEPT_CD, MOBL_NO, EMAIL, DEL_YN"},
    {"LK_SL_ACC_CD", "tranKind_rel_c001", "ACC_REC", "ACC_CD, ACC_NM, DEL_YN, BASE_YEAR"},
    {"LK_BA_ARAP_CD", "arap_rel_c001", "ARAP_REC", "ARAP_CD, ARAP_NM, ARAP_GB, DEL_YN"},
};

bool RunLink() {
    TCorvane_Link link(nullptr, LinkRegistry());
    return link.CorvaneLink("", "", false);
}

// The floor: per table one select, one message with every row, one set-based update.
bool RunBaseline(const std::string& dbFile, const TServiceEndpoint& service) {
    TDbConnection erp("Baseline");
    erp.OpenErp(BuildErpConnectionString("", "", dbFile, "sqlite", ""));
    TDbQuery q(erp, "Baseline");
    for (const auto& t : kTables) {
        erp.StartTransaction();
        q.SetSQL(std::string("SELECT ") + t.Columns + " FROM " + t.Name +
                 " WHERE LINK_CD = '6000' AND TRMS_STS IN ('ES', 'EG')");
        q.Open();
        TJson records = TJson::array();
        const auto columns = q.FieldNames();
        for (q.First(); !q.Eof(); q.Next()) {
            TJson r = TJson::object();
            for (const auto& c : columns)
                r[c] = q.FieldByName(c);
            records.push_back(std::move(r));
        }
        TJson request = NewCorvaneRequest(kCertKey, t.ApiKey, kSiteKey);
        request["REQ_DATA"][0][t.RecordKey] = std::move(records);
        PostCorvaneChecked(service, request, "baseline(");
        q.Close();
        erp.Execute(std::string("UPDATE ") + t.Name +
                    " SET TRMS_STS = 'EE' WHERE LINK_CD = '6000' AND TRMS_STS IN ('ES', 'EG')");
        erp.Commit();
    }
    return true;
}

long long PendingRows(const std::string& dbFile) {
    TDbConnection erp("Check");
    erp.OpenErp(BuildErpConnectionString("", "", dbFile, "sqlite", ""));
    long long pending = 0;
    for (const auto& t : kTables) {
        auto rows =
            erp.Execute(std::string("SELECT COUNT(*) FROM ") + t.Name + " WHERE TRMS_STS IN ('ES', 'EG')");
        pending += std::stoll(rows.Rows.at(0).at(0).value_or("0"));
    }
    return pending;
}

// Child: one measurement in the program folder CORVANE_HOME. Prints "ok seconds statements peak_kb".
int Measure(const std::string& variant) {
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(InstallCounter));
    const std::string dbFile = ExeFolder() + "orvanta.db";
    DevMode = false;
    g_statements = 0;
    const auto start = std::chrono::steady_clock::now();
    bool ok = false;
    try {
        if (variant == "link" || variant == "link-tds")
            ok = RunLink();
        else
            ok = RunBaseline(dbFile, ReadServiceAddresses(false, kCorvaneLink).Corvane);
    } catch (const std::exception& e) {
        std::cerr << "bench_orvanta_push: " << variant << ": " << e.what() << "\n";
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long long statements = g_statements;
    const long peak = bench::PeakKb();
    ok = ok && PendingRows(dbFile) == 0;
    std::cout << (ok ? "ok" : "failed") << " " << seconds << " " << statements << " " << peak << std::endl;
    return ok ? 0 : 1;
}

// ---- parent ------------------------------------------------------------------------------------

struct Result {
    bool Ok = false;
    double Seconds = 0;
    long long Statements = 0;
    long PeakKb = 0;
    long long RoundTrips = -1; // requests tds-sim received; -1 without tds-sim
    std::string Requests;      // tds-sim's counts by kind
};

const char* const kTdsLogin = "benchlink";
const char* const kTdsPassword = "Bench;7";

Result MeasureOnce(const std::string& self, const std::string& variant, int n) {
    const std::filesystem::path home = bench::FreshProgramFolder("push");

    testkit::CreateOrvantaDatabase((home / "orvanta.db").string(), testkit::TOrvantaSeed::None);
    testkit::StageMasterRows((home / "orvanta.db").string(), n);

    const std::string seed = (home / "sim-seed.json").string();
    WriteFileBytes(seed, std::string(R"({"companies":[{"REP_BIZ_REG_NO":")") + kSiteKey +
                             R"(","ID":"bench","PASS":"bench","CERT_KEY":")" + kCertKey + R"("}]})");
    bench::SimProcess sim = bench::StartSim(self, seed);
    test::TInstallation installation{sim.Url, kSiteKey, "", "", kCertKey};
    test::TSiteSpec site;
    site.IP = "sqlite";
    site.DB_NM = "orvanta.db";
    const bool throughTds = variant == "link-tds";
    const std::string countFile = (home / "tds-counts.txt").string();
    std::unique_ptr<test::TdsSimProcess> tds;
    if (throughTds) {
        tds = std::make_unique<test::TdsSimProcess>(
            home.string(), std::map<std::string, std::string>{{kTdsLogin, kTdsPassword}}, "",
            test::TdsSimTls{}, countFile);
        site.IP = "127.0.0.1";
        site.PORT = std::to_string(tds->Port());
        site.DB_NM = "orvanta";
        site.ID = kTdsLogin;
        site.PASS = kTdsPassword;
    }
    site.BIZ_NO = "1000";
    site.BIZ_NM = "벤치 사업장";
    site.LINK_KEY = "";
    site.SITE_INFO_KEY = "FBENCH0001";
    installation.Sites = {site};
    test::WriteInstallation(home.string() + "/", installation);

    std::istringstream line(bench::MeasureInChild(self, variant));
    bench::StopSim(sim);
    Result r;
    std::string ok;
    line >> ok >> r.Seconds >> r.Statements >> r.PeakKb;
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
        return Measure(argv[2]);

    const std::vector<int> sizes = bench::SizesOf(argc, argv, {1000, 10000, 100000});
    const std::string self = ExecutablePath();

    std::printf("Orvanta master data push: N staged rows in each of 6 tables (6N rows per run)\n");
    std::printf("link-tds: the link with the ERP behind tds-sim (production connection); its statements are\n"
                "those tds-sim ran, round trips the requests it received\n");
    std::printf("%8s  %-9s %12s %10s %14s %14s   %s\n", "N", "variant", "rows/s", "peak MB",
                "stmts/1000 rows", "trips/1000 rows", "link/baseline (time, memory, statements)");
    std::vector<std::string> requestLines;
    for (int n : sizes) {
        std::map<std::string, Result> results;
        for (const char* variant : {"baseline", "link", "link-tds"})
            results[variant] = MeasureOnce(self, variant, n);
        const double rows = 6.0 * n;
        for (const char* variant : {"baseline", "link", "link-tds"}) {
            const Result& r = results[variant];
            std::printf("%8d  %-9s %12.0f %10.1f %14.2f", n, variant, r.Ok ? rows / r.Seconds : 0.0,
                        r.PeakKb / 1024.0, r.Statements * 1000.0 / rows);
            if (r.RoundTrips >= 0)
                std::printf(" %14.2f", r.RoundTrips * 1000.0 / rows);
            else
                std::printf(" %14s", "-");
            if (std::string(variant) != "baseline") {
                const Result& b = results["baseline"];
                std::printf("   %.2fx, %.2fx, %.2fx", r.Seconds / b.Seconds, double(r.PeakKb) / b.PeakKb,
                            double(r.Statements) / b.Statements);
            }
            std::printf("%s\n", r.Ok ? "" : "   FAILED (rows left pending or an error)");
            if (!r.Requests.empty())
                requestLines.push_back(std::to_string(n) + " " + variant + ": " + r.Requests);
        }
        std::fflush(stdout);
    }
    std::printf("\nRequests tds-sim received, by kind:\n");
    for (const auto& line : requestLines)
        std::printf("  %s\n", line.c_str());
    return 0;
}
