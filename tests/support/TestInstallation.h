#pragma once

// The one writer of a test installation's settings files, for the link tests, the runner tests
// and the benchmarks: the Corvane address and company, the link kind, the sites and the
// registered ERP connections of a program folder. Every file is written in the plain form (as the
// programs write it in development mode); the programs read it in either mode.

#include <string>
#include <utility>
#include <vector>

namespace corvane::test {

using TIniKeyValues = std::vector<std::pair<std::string, std::string>>;
using TIniSections = std::vector<std::pair<std::string, TIniKeyValues>>;

// Writes folder + "ini/" + name in the plain form, sections and keys in the given order.
void WritePlainIni(const std::string& folder, const std::string& name, const TIniSections& sections);

// A site of "ini/MarloSiteInfo.ini". An empty section name becomes "FSITE" + its place (00001...).
struct TSiteSpec {
    std::string DB_KIND = "MS-SQL";
    std::string IP;
    std::string PORT;
    std::string DB_NM;
    std::string ID;
    std::string PASS;
    std::string WOPL_CD;
    std::string BIZ_NO;
    std::string BIZ_NM;
    std::string BIZ_REG_NO;
    std::string LINK_KEY = "FLINK00001";
    std::string LINK_NM;
    std::string SITE_INFO_KEY;
};

// A registered connection of "ini/MarloDBinfo.ini". An empty LINK_KEY becomes "FCONN" + its place.
struct TConnectionSpec {
    std::string LINK_NM;
    std::string DB_KIND = "MS-SQL";
    std::string IP;
    std::string PORT;
    std::string DB_NM;
    std::string ID;
    std::string PASS;
    std::string LINK_KEY;
};

// The settings of one installation.
struct TInstallation {
    TInstallation(std::string url, std::string siteKey, std::string id, std::string pass, std::string certKey)
        : Url(std::move(url)), SiteKey(std::move(siteKey)), Id(std::move(id)), Pass(std::move(pass)),
          CertKey(std::move(certKey)) {}

    std::string Url; // DEV_URL and REAL_URL of "ini/CorvaneURL.ini"
    std::string SiteKey;
    std::string Id;
    std::string Pass;
    std::string CertKey;
    std::string ProjectKind = "CORVANE_LINK";
    std::vector<TSiteSpec> Sites;
    std::vector<TConnectionSpec> Connections;
};

// Writes CorvaneURL.ini, CorvaneInfo.ini, ProjectKind.ini, MarloSiteInfo.ini and MarloDBinfo.ini.
void WriteInstallation(const std::string& folder, const TInstallation& installation);
void WriteProjectKind(const std::string& folder, const std::string& kind);
void WriteSites(const std::string& folder, const std::vector<TSiteSpec>& sites);
void WriteConnections(const std::string& folder, const std::vector<TConnectionSpec>& connections);

} // namespace corvane::test
