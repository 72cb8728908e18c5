#include "uSettingsCheck.h"

#include "uAppPath.h"
#include "uIniManager.h"
#include "uLinkKinds.h"
#include "uSettingsCatalog.h"
#include "uTextFile.h"

#include <algorithm>
#include <map>
#include <memory>

namespace corvane {
namespace {

// The keys of the files whose every key the catalogue names.
const std::map<std::string, std::vector<std::string>>& KnownKeys() {
    static const std::vector<std::string> connection{"LINK_KEY", "LINK_NM", "DB_KIND", "IP",
                                                     "PORT",     "DB_NM",   "ID",      "PASS"};
    static const std::map<std::string, std::vector<std::string>> keys{
        {"CorvaneInfo.ini", {"SITEKEY", "ID", "PASS", "CERT_KEY"}},
        {"PellomyInfo.ini",
         {"SITEKEY", "ID", "PASS", "USE_INTT_ID", "BSNN_NO", "BSUN_ID", "PTL_ID", "CHNL_ID"}},
        {"MarloDBinfo.ini", connection},
        {"MarloSiteInfo.ini",
         [] {
             auto site = connection;
             site.insert(site.end(), {"WOPL_CD", "BIZ_NO", "BIZ_NM", "BIZ_REG_NO"});
             return site;
         }()},
        {"ProjectKind.ini", {"PROJECT_NAME"}},
        {"Fenwoldinfo.ini", {"TXNCONNCD", "IP", "PORT", "DB_NM", "ID", "PASS"}},
    };
    return keys;
}

} // namespace

std::string FirstUnreadableSettingsFile(const std::vector<std::string>& names) {
    for (const auto& name : names) {
        try {
            std::unique_ptr<TIniDocument> doc;
            TIniManager().LoadIniFile(doc, IniFileName(name));
        } catch (const std::exception& e) {
            return e.what();
        }
    }
    return std::string();
}

bool IsKnownProjectKind(const std::string& kind) {
    for (const char* known : {"", kCorvaneLink, kPellomyLink, kQueldaLink, kFenwoldLink})
        if (kind == known)
            return true;
    return false;
}

std::string UnknownProjectKindText(const std::string& kind) {
    return ProjectKindFileName() + ": PROJECT_NAME 값 '" + kind + "'은(는) 알 수 없는 연동 종류입니다 (" +
           kCorvaneLink + ", " + kPellomyLink + ", " + kQueldaLink + ", " + kFenwoldLink + " 또는 빈 값)";
}

std::vector<std::string> CheckedSettingsFiles() {
    return {"ProjectKind.ini", "CorvaneURL.ini",    "CorvaneInfo.ini", "PellomyURL.ini",    "PellomyInfo.ini",
            "MarloDBinfo.ini", "MarloSiteInfo.ini", "Fenwoldinfo.ini", "FirebirdLogin.ini", "SqlServer.ini"};
}

std::vector<std::string> SettingsFileFindings(const std::string& name) {
    std::vector<std::string> findings;
    const std::string fileName = IniFileName(name);
    if (!FileExists(fileName))
        return findings;
    std::string text;
    try {
        // Also a file saved as UTF-8 without the byte-order mark, which reads as garbled names.
        text = TIniManager().ReadIniText(fileName);
    } catch (const std::exception& e) {
        findings.push_back(e.what());
        return findings;
    }
    const auto known = KnownKeys().find(name);
    const auto lines = SplitLines(text);
    std::string section;
    bool inSection = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string line = TrimSettingText(lines[i]);
        const std::string where = fileName + " " + std::to_string(i + 1) + "행: ";
        if (line.empty() || line.front() == ';')
            continue;
        if (line.front() == '[') {
            if (line.back() != ']') {
                findings.push_back(where + "섹션 이름 줄에 ']'가 없습니다 (" + line + ")");
                continue;
            }
            section = TrimSettingText(line.substr(1, line.size() - 2));
            inSection = true;
            continue;
        }
        if (!inSection) {
            findings.push_back(where + "섹션 밖에 있는 줄은 읽지 않습니다 (" + line + ")");
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            findings.push_back(where + "'='가 없는 줄입니다 (" + line + ")");
            continue;
        }
        const std::string key = TrimSettingText(line.substr(0, eq));
        if (known != KnownKeys().end() &&
            std::find(known->second.begin(), known->second.end(), key) == known->second.end())
            findings.push_back(where + "[" + section + "] 알 수 없는 키 이름입니다: " + key);
        if (name == "ProjectKind.ini" && section == "PROJECT_KIND" && key == "PROJECT_NAME") {
            const std::string kind = TrimSettingText(line.substr(eq + 1));
            if (!IsKnownProjectKind(kind))
                findings.push_back(where + "PROJECT_NAME 값 '" + kind + "'은(는) 알 수 없는 연동 종류입니다");
        }
    }
    return findings;
}

} // namespace corvane
