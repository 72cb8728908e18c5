#pragma once

// One Orvanta installation for end-to-end tests: a temporary program folder with its settings
// files, an embedded ERP database created from testkit/orvanta, the stand-in Corvane service
// in-process, and the link run through the library frame (TCorvane_Link, CorvaneLink).

#include "CorvaneSim.h"
#include "TdsSimProcess.h"
#include "TestInstallation.h"
#include "TestSupport.h"
#include "uDbConnection.h"
#include "uOrvantaTestkit.h"

#include <optional>
#include <string>
#include <vector>

namespace corvane::test {

inline constexpr const char* kSiteKey = "1208123456";
inline constexpr const char* kCertKey = "ORV-TEST-CERT-01";
inline constexpr const char* kSiteName = "시험상사";
inline constexpr const char* kSiteBizNo = "1000";
// The ERP login of the sites and connections the environment writes (tds-sim takes only it).
inline constexpr const char* kErpLogin = "sa";
inline constexpr const char* kErpPassword = "pw;with'quote";

struct SiteSpec {
    std::string BizNo = kSiteBizNo;
    std::string BizNm = kSiteName;
    std::string DbName = "orvanta.db";
    std::string DbKind = "MS-SQL";
    std::string Ip = "sqlite";
};

// The run-log lines of one site's two passes, in step order, all " 성공" except those whose
// step text (" : 부서 연동") is listed in failed.
std::vector<std::string> SiteRunLog(const std::string& bizNm, const std::vector<std::string>& failed = {});

// The step texts in run order (" : 사업장 연동" ... " : 경비 지급내역 연동").
const std::vector<std::string>& OrvantaStepTexts();

class OrvantaEnv {
public:
    explicit OrvantaEnv(testkit::TOrvantaSeed seed = testkit::TOrvantaSeed::Small);
    ~OrvantaEnv();

    TempProgramFolder Home;
    sim::CorvaneSim Sim;
    std::string DbFile; // full path of "orvanta.db"

    // Replaces the site list ("ini/MarloSiteInfo.ini"); the constructor writes one site.
    void SetSites(const std::vector<SiteSpec>& sites);

    // A registered connection (MarloDBinfo.ini) named name to a SQL Server database file of the
    // folder, reached as the sites are: at "sqlite", or through the tds-sim of the folder.
    TConnectionSpec Connection(const std::string& name, const std::string& dbFile = "orvanta.db") const;

    // One link run through TCorvane_Link::CorvaneLink (the default link kind: Marlo2, then Orvanta).
    bool Run(const std::string& from = "", const std::string& to = "", bool devMode = false);

    // SQL on the ERP database (a connection of the test's own, closed during runs).
    void CloseSql() { conn_.Close(); }
    TDbRows Sql(const std::string& sql, const TDbParams& params = {});
    void Exec(const std::string& sql, const TDbParams& params = {}) { Sql(sql, params); }
    // First column of the first row ("" when there is no row, nullopt for null).
    std::optional<std::string> Value(const std::string& sql, const TDbParams& params = {});
    long long Count(const std::string& sql, const TDbParams& params = {});

    // The step lines of the last run's log without the time stamps; the cause lines that follow
    // failure lines are in Causes().
    std::vector<std::string> RunLog() const;
    // The cause lines of the last run's log ("<failure line> 원인 : <cause>"), without time stamps.
    std::vector<std::string> Causes() const;

    // What the service received for an API id, in order.
    std::vector<sim::Json> Requests(const std::string& apiKey) const;
    // REQ_DATA[0][recordKey] of the last request of apiKey (null when none was received).
    sim::Json LastRecords(const std::string& apiKey, const std::string& recordKey) const;

    // The ERP as the link reaches it: through tds-sim at 127.0.0.1 (unixODBC, FreeTDS, TLS) when the
    // tests run with CORVANE_TEST_ERP=tds-sim, else the embedded engine at "sqlite".
    bool ThroughTdsSim() const { return tds_ != nullptr; }

private:
    TDbConnection conn_;
    std::unique_ptr<TdsSimProcess> tds_;
};

// Column values of a result as text (null as "<null>"), row by row.
std::vector<std::vector<std::string>> Texts(const TDbRows& rows);

} // namespace corvane::test
