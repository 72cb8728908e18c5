#include "TestInstallation.h"

#include "uIniManager.h"

#include <cstdio>

namespace corvane::test {

namespace {

std::string Place(const char* stem, std::size_t n) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%05zu", n);
    return stem + std::string(digits);
}

} // namespace

void WritePlainIni(const std::string& folder, const std::string& name, const TIniSections& sections) {
    TIniDocument doc;
    for (const auto& [section, values] : sections)
        for (const auto& [key, value] : values)
            doc.WriteString(section, key, value);
    TIniManager().SavePlain(doc, folder + "ini/" + name);
}

void WriteProjectKind(const std::string& folder, const std::string& kind) {
    WritePlainIni(folder, "ProjectKind.ini", {{"PROJECT_KIND", {{"PROJECT_NAME", kind}}}});
}

void WriteSites(const std::string& folder, const std::vector<TSiteSpec>& sites) {
    TIniSections sections;
    for (std::size_t i = 0; i < sites.size(); ++i) {
        const auto& s = sites[i];
        const std::string key = s.SITE_INFO_KEY.empty() ? Place("FSITE", i + 1) : s.SITE_INFO_KEY;
        sections.push_back({key,
                            {{"LINK_KEY", s.LINK_KEY},
                             {"LINK_NM", s.LINK_NM},
                             {"DB_KIND", s.DB_KIND},
                             {"IP", s.IP},
                             {"PORT", s.PORT},
                             {"DB_NM", s.DB_NM},
                             {"ID", s.ID},
                             {"PASS", s.PASS},
                             {"WOPL_CD", s.WOPL_CD},
                             {"BIZ_NO", s.BIZ_NO},
                             {"BIZ_NM", s.BIZ_NM},
                             {"BIZ_REG_NO", s.BIZ_REG_NO}}});
    }
    WritePlainIni(folder, "MarloSiteInfo.ini", sections);
}

void WriteConnections(const std::string& folder, const std::vector<TConnectionSpec>& connections) {
    TIniSections sections;
    for (std::size_t i = 0; i < connections.size(); ++i) {
        const auto& c = connections[i];
        const std::string key = c.LINK_KEY.empty() ? Place("FCONN", i + 1) : c.LINK_KEY;
        sections.push_back({key,
                            {{"LINK_KEY", key},
                             {"LINK_NM", c.LINK_NM},
                             {"DB_KIND", c.DB_KIND},
                             {"IP", c.IP},
                             {"PORT", c.PORT},
                             {"DB_NM", c.DB_NM},
                             {"ID", c.ID},
                             {"PASS", c.PASS}}});
    }
    WritePlainIni(folder, "MarloDBinfo.ini", sections);
}

void WriteInstallation(const std::string& folder, const TInstallation& installation) {
    WritePlainIni(folder, "CorvaneURL.ini",
                  {{"CorvaneURL", {{"DEV_URL", installation.Url}, {"REAL_URL", installation.Url}}}});
    WritePlainIni(folder, "CorvaneInfo.ini",
                  {{"CorvaneInfo",
                    {{"SITEKEY", installation.SiteKey},
                     {"ID", installation.Id},
                     {"PASS", installation.Pass},
                     {"CERT_KEY", installation.CertKey}}}});
    WriteProjectKind(folder, installation.ProjectKind);
    WriteSites(folder, installation.Sites);
    WriteConnections(folder, installation.Connections);
}

} // namespace corvane::test
