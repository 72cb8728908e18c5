#include "OrvantaTestEnv.h"

#include "WizardVar.h"
#include "uAppPath.h"
#include "uConnectionString.h"
#include "uCorvane_Link.h"
#include "uLinkClasses.h"
#include "uTextFile.h"

#include <cstdlib>
#include <map>
#include <memory>

namespace corvane::test {

const std::vector<std::string>& OrvantaStepTexts() {
    static const std::vector<std::string> steps{
        " : 사업장 연동",
        " : 부서 연동",
        " : 사업부문 연동",
        " : 사원 연동",
        " : 계정과목 연동",
        " : 자금수지코드 연동",
        " : 법인카드 연동",
        " : 법인카드 승인내역 연동",
        " : 법인카드 결의내역 연동",
        " : 경비 지출결의내역 연동",
        " : 경비 지급내역 연동",
    };
    return steps;
}

std::vector<std::string> SiteRunLog(const std::string& bizNm, const std::vector<std::string>& failed) {
    std::vector<std::string> lines;
    for (const auto& step : OrvantaStepTexts()) {
        const bool fails = std::find(failed.begin(), failed.end(), step) != failed.end();
        lines.push_back(bizNm + step + (fails ? " 실패" : " 성공"));
    }
    return lines;
}

OrvantaEnv::OrvantaEnv(testkit::TOrvantaSeed seed) : conn_("OrvantaTest") {
    DbFile = Home.file("orvanta.db");
    testkit::CreateOrvantaDatabase(DbFile, seed);
    tds_ = TdsSimWhenAsked(Home.path(), {{kErpLogin, kErpPassword}});

    Sim.AddCompany(kSiteKey, "admin", "admin-pass", kCertKey);
    Sim.Start();

    WriteInstallation(Home.path(), {Sim.CorvaneUrl(), kSiteKey, "", "", kCertKey});
    SetSites({SiteSpec{}});
}

OrvantaEnv::~OrvantaEnv() {
    conn_.Close();
    Sim.Stop();
}

void OrvantaEnv::SetSites(const std::vector<SiteSpec>& sites) {
    std::vector<TSiteSpec> specs;
    for (const auto& s : sites) {
        // An embedded database file of this folder is its database on tds-sim when one runs.
        const TDatabaseAddress at =
            s.Ip == "sqlite" ? DatabaseAddress(tds_.get(), s.DbName) : TDatabaseAddress{s.Ip, "", s.DbName};
        specs.push_back({s.DbKind, at.Ip, at.Port, at.DbName, kErpLogin, kErpPassword, "", s.BizNo, s.BizNm,
                         kSiteKey, "FLINK00001", "시험 ERP", ""});
    }
    WriteSites(Home.path(), specs);
}

TConnectionSpec OrvantaEnv::Connection(const std::string& name, const std::string& dbFile) const {
    const TDatabaseAddress at = DatabaseAddress(tds_.get(), dbFile);
    return {name, "MS-SQL", at.Ip, at.Port, at.DbName, kErpLogin, kErpPassword, ""};
}

bool OrvantaEnv::Run(const std::string& from, const std::string& to, bool devMode) {
    conn_.Close();
    TCorvane_Link link(nullptr, LinkRegistry());
    return link.CorvaneLink(from.c_str(), to.c_str(), devMode);
}

TDbRows OrvantaEnv::Sql(const std::string& sql, const TDbParams& params) {
    if (!conn_.Connected())
        conn_.OpenErp(BuildErpConnectionString("", "", DbFile, "sqlite", ""));
    return conn_.Execute(sql, params);
}

std::optional<std::string> OrvantaEnv::Value(const std::string& sql, const TDbParams& params) {
    auto rows = Sql(sql, params);
    if (rows.Rows.empty() || rows.Rows[0].empty())
        return std::string();
    return rows.Rows[0][0];
}

long long OrvantaEnv::Count(const std::string& sql, const TDbParams& params) {
    return std::stoll(Value(sql, params).value_or("0"));
}

namespace {

std::vector<std::string> RunLogLines(bool causes) {
    std::vector<std::string> lines;
    const std::string file = ExeFolder() + "CorvaneLinkData.log";
    if (!FileExists(file))
        return lines;
    for (auto& line : LoadAnsiLines(file)) {
        auto pos = line.find("] ");
        std::string message = pos == std::string::npos ? line : line.substr(pos + 2);
        if ((message.find(" 원인 : ") != std::string::npos) == causes)
            lines.push_back(std::move(message));
    }
    return lines;
}

} // namespace

std::vector<std::string> OrvantaEnv::RunLog() const {
    return RunLogLines(false);
}

std::vector<std::string> OrvantaEnv::Causes() const {
    return RunLogLines(true);
}

std::vector<sim::Json> OrvantaEnv::Requests(const std::string& apiKey) const {
    std::vector<sim::Json> out;
    for (const auto& r : Sim.ReceivedFor(apiKey))
        out.push_back(r.request);
    return out;
}

sim::Json OrvantaEnv::LastRecords(const std::string& apiKey, const std::string& recordKey) const {
    auto all = Requests(apiKey);
    if (all.empty())
        return nullptr;
    return all.back()["REQ_DATA"][0][recordKey];
}

std::vector<std::vector<std::string>> Texts(const TDbRows& rows) {
    std::vector<std::vector<std::string>> out;
    for (const auto& row : rows.Rows) {
        std::vector<std::string> r;
        for (const auto& v : row)
            r.push_back(v ? *v : "<null>");
        out.push_back(std::move(r));
    }
    return out;
}

} // namespace corvane::test
