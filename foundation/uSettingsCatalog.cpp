#include "uSettingsCatalog.h"

#include "WizardVar.h"
#include "uAppPath.h"
#include "uIniManager.h"
#include "uLinkKinds.h"
#include "uTextFile.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <utility>

namespace corvane {

namespace {

std::unique_ptr<TIniDocument> Load(const std::string& name) {
    std::unique_ptr<TIniDocument> doc;
    TIniManager().LoadIniFile(doc, IniFileName(name));
    return doc;
}

void Save(const std::unique_ptr<TIniDocument>& doc, const std::string& name) {
    TIniManager().SaveIniFile(doc, IniFileName(name), !DevMode);
}

// The credential files keep the other keys of a plain old file: the old content is read as plain
// text, so an enciphered old file contributes nothing.
std::unique_ptr<TIniDocument> OldPlainDocument(const std::string& name) {
    auto doc = std::make_unique<TIniDocument>();
    const std::string fileName = IniFileName(name);
    if (FileExists(fileName))
        doc->BuildFromLines(SplitLines(TIniManager::PlainFileText(ReadFileBytes(fileName))));
    return doc;
}

// A value can only be stored on one line; line breaks (a site name read from an ERP table may hold
// one) become blanks instead of breaking the file or failing the whole save.
std::string OneLine(std::string v) {
    for (auto& c : v)
        if (c == '\r' || c == '\n')
            c = ' ';
    return v;
}

void Put(TIniDocument& doc, const std::string& section, const char* key, const std::string& value) {
    doc.WriteString(OneLine(section), key, OneLine(value));
}

} // namespace

CorvaneInfoSettings ReadCorvaneInfo() {
    auto doc = Load("CorvaneInfo.ini");
    const char* s = "CorvaneInfo";
    return {doc->ReadString(s, "SITEKEY"), doc->ReadString(s, "ID"), doc->ReadString(s, "PASS"),
            doc->ReadString(s, "CERT_KEY")};
}

void WriteCorvaneInfo(const CorvaneInfoSettings& info) {
    auto doc = OldPlainDocument("CorvaneInfo.ini");
    const char* s = "CorvaneInfo";
    Put(*doc, s, "SITEKEY", info.SITEKEY);
    Put(*doc, s, "ID", info.ID);
    Put(*doc, s, "PASS", info.PASS);
    Put(*doc, s, "CERT_KEY", info.CERT_KEY);
    Save(doc, "CorvaneInfo.ini");
}

PellomyInfoSettings ReadPellomyInfo(bool withConfigDefaults) {
    auto doc = Load("PellomyInfo.ini");
    const char* s = "PellomyInfo";
    PellomyInfoSettings info;
    info.SITEKEY = doc->ReadString(s, "SITEKEY");
    info.ID = doc->ReadString(s, "ID");
    info.PASS = doc->ReadString(s, "PASS");
    info.USE_INTT_ID = doc->ReadString(s, "USE_INTT_ID");
    info.BSNN_NO = doc->ReadString(s, "BSNN_NO");
    info.BSUN_ID = doc->ReadString(s, "BSUN_ID");
    info.PTL_ID = doc->ReadString(s, "PTL_ID", withConfigDefaults ? "PTL_3" : "");
    info.CHNL_ID = doc->ReadString(s, "CHNL_ID", withConfigDefaults ? "CHNL_1" : "");
    return info;
}

void WritePellomyInfo(const PellomyInfoSettings& info) {
    auto doc = OldPlainDocument("PellomyInfo.ini");
    const char* s = "PellomyInfo";
    Put(*doc, s, "SITEKEY", info.SITEKEY);
    Put(*doc, s, "ID", info.ID);
    Put(*doc, s, "PASS", info.PASS);
    Put(*doc, s, "USE_INTT_ID", info.USE_INTT_ID);
    Put(*doc, s, "BSNN_NO", info.BSNN_NO);
    Put(*doc, s, "BSUN_ID", info.BSUN_ID);
    Put(*doc, s, "PTL_ID", info.PTL_ID);
    Put(*doc, s, "CHNL_ID", info.CHNL_ID);
    Save(doc, "PellomyInfo.ini");
}

CorvaneURLSettings ReadCorvaneURL() {
    auto doc = Load("CorvaneURL.ini");
    const char* s = "CorvaneURL";
    std::string caFile = doc->ReadString(s, "CA_FILE");
    if (!caFile.empty() && caFile.front() != '/')
        caFile = ExeFolder() + caFile;
    return {doc->ReadString(s, "DEV_URL"), doc->ReadString(s, "REAL_URL"), caFile};
}

PellomyURLSettings ReadPellomyURL() {
    auto doc = Load("PellomyURL.ini");
    const char* s = "PellomyURL";
    PellomyURLSettings urls;
    urls.DEV_DEPT_URL = doc->ReadString(s, "DEV_DEPT_URL");
    urls.DEV_URL = doc->ReadString(s, "DEV_URL");
    urls.REAL_DEPT_URL = doc->ReadString(s, "REAL_DEPT_URL");
    urls.REAL_URL = doc->ReadString(s, "REAL_URL");
    urls.CA_FILE = doc->ReadString(s, "CA_FILE");
    if (!urls.CA_FILE.empty() && urls.CA_FILE.front() != '/')
        urls.CA_FILE = ExeFolder() + urls.CA_FILE;
    return urls;
}

TServiceAddresses ReadServiceAddresses(bool devMode, const std::string& linkKind) {
    TServiceAddresses a;
    if (!IsPellomyKind(linkKind)) {
        const CorvaneURLSettings corvane = ReadCorvaneURL();
        a.Corvane.Url = devMode ? corvane.DEV_URL : corvane.REAL_URL;
        a.Corvane.CaFile = corvane.CA_FILE;
        return a;
    }
    const PellomyURLSettings pellomy = ReadPellomyURL();
    a.Pellomy.DeptURL = devMode ? pellomy.DEV_DEPT_URL : pellomy.REAL_DEPT_URL;
    a.Pellomy.ApiURL = devMode ? pellomy.DEV_URL : pellomy.REAL_URL;
    a.Pellomy.CaFile = pellomy.CA_FILE;
    return a;
}

namespace {

// The connection keys a database entry and a site entry share, in their order in the file. Each
// section is read on its own: two sections under one name (copied by hand) are two records.
template <class TRecord> void ReadConnectionKeys(const TIniDocument::Section& s, TRecord& rec) {
    rec.LINK_KEY = TIniDocument::ReadValue(s, "LINK_KEY");
    rec.LINK_NM = TIniDocument::ReadValue(s, "LINK_NM");
    rec.DB_KIND = TIniDocument::ReadValue(s, "DB_KIND");
    rec.IP = TIniDocument::ReadValue(s, "IP");
    rec.PORT = TIniDocument::ReadValue(s, "PORT");
    rec.DB_NM = TIniDocument::ReadValue(s, "DB_NM");
    rec.ID = TIniDocument::ReadValue(s, "ID");
    rec.PASS = TIniDocument::ReadValue(s, "PASS");
}

void Put(TIniDocument& doc, size_t section, const char* key, const std::string& value) {
    doc.WriteString(section, key, OneLine(value));
}

template <class TRecord> void PutConnectionKeys(TIniDocument& doc, size_t s, const TRecord& rec) {
    Put(doc, s, "LINK_KEY", rec.LINK_KEY);
    Put(doc, s, "LINK_NM", rec.LINK_NM);
    Put(doc, s, "DB_KIND", rec.DB_KIND);
    Put(doc, s, "IP", rec.IP);
    Put(doc, s, "PORT", rec.PORT);
    Put(doc, s, "DB_NM", rec.DB_NM);
    Put(doc, s, "ID", rec.ID);
    Put(doc, s, "PASS", rec.PASS);
}

// Records that share a key, as "key: name, name" in list order.
template <class List, class KeyOf, class NameOf>
std::vector<std::string> SharedKeys(const List& list, const std::string& file, const std::string& keyName,
                                    KeyOf keyOf, NameOf nameOf) {
    std::vector<std::string> findings;
    std::vector<std::string> reported;
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string key = keyOf(*list[i]);
        if (std::find(reported.begin(), reported.end(), key) != reported.end())
            continue;
        std::string names = "\"" + nameOf(*list[i]) + "\"";
        size_t count = 1;
        for (size_t k = i + 1; k < list.size(); ++k)
            if (keyOf(*list[k]) == key) {
                names += ", \"" + nameOf(*list[k]) + "\"";
                ++count;
            }
        if (count < 2)
            continue;
        reported.push_back(key);
        findings.push_back(IniFileName(file) + ": " + keyName + " " + key + "을(를) " +
                           std::to_string(count) + "개가 함께 씁니다 (" + names +
                           "). 모두 그대로 두었습니다; 하나만 남기세요.");
    }
    return findings;
}

} // namespace

void ReadDBInfoList(TDBInfoList& list) {
    auto doc = Load("MarloDBinfo.ini");
    for (const auto& s : doc->Sections()) {
        auto rec = std::make_unique<TTbl_DB_INFO>();
        ReadConnectionKeys(s, *rec);
        list.push_back(std::move(rec));
    }
}

namespace {

std::unique_ptr<TIniDocument> DBInfoDocument(const TDBInfoList& list) {
    auto doc = std::make_unique<TIniDocument>();
    for (const auto& rec : list)
        PutConnectionKeys(*doc, doc->AppendSection(OneLine(rec->LINK_KEY)), *rec);
    return doc;
}

std::unique_ptr<TIniDocument> SiteInfoDocument(const TSiteInfoList& list) {
    auto doc = std::make_unique<TIniDocument>();
    for (const auto& rec : list) {
        const size_t s = doc->AppendSection(OneLine(rec->SITE_INFO_KEY));
        PutConnectionKeys(*doc, s, *rec);
        Put(*doc, s, "WOPL_CD", rec->WOPL_CD);
        Put(*doc, s, "BIZ_NO", rec->BIZ_NO);
        Put(*doc, s, "BIZ_NM", rec->BIZ_NM);
        Put(*doc, s, "BIZ_REG_NO", rec->BIZ_REG_NO);
    }
    return doc;
}

// Every value of a document built from list (one section per record, in list order) as the save
// checks it; the refusal also names the record (nameOf), never the value.
template <class List, class NameOf>
void CheckListDocument(const TIniDocument& doc, const std::string& name, const List& list, NameOf nameOf) {
    const auto& sections = doc.Sections();
    for (size_t i = 0; i < sections.size() && i < list.size(); ++i)
        for (const auto& entry : sections[i].Entries)
            try {
                CheckSettingValue(IniFileName(name), sections[i].Name, entry.Key,
                                  entry.HasValue ? entry.Value : std::string());
            } catch (const ESettingValue& e) {
                throw ESettingValue(std::string(e.what()) + " (" + nameOf(*list[i]) + ")");
            }
}

// Saves the documents one after the other; when one cannot be written, those written before it are
// put back as they were (or removed when they did not exist), and the error goes on.
void SaveAllOrNone(const std::vector<std::pair<const std::unique_ptr<TIniDocument>*, std::string>>& files) {
    struct TOld {
        std::string FileName;
        bool Existed;
        std::string Bytes;
    };
    std::vector<TOld> written;
    try {
        for (const auto& [doc, name] : files) {
            TOld old{IniFileName(name), false, {}};
            old.Existed = FileExists(old.FileName);
            if (old.Existed)
                old.Bytes = ReadFileBytes(old.FileName);
            Save(*doc, name);
            written.push_back(std::move(old));
        }
    } catch (...) {
        for (auto it = written.rbegin(); it != written.rend(); ++it) {
            std::error_code ec;
            try {
                if (it->Existed)
                    WriteFileBytes(it->FileName, it->Bytes);
                else
                    std::filesystem::remove(it->FileName, ec);
            } catch (const std::exception&) {
                // Nothing more can be done for it; the first error is the one to report.
            }
        }
        throw;
    }
}

} // namespace

void WriteDBInfoList(const TDBInfoList& list) {
    Save(DBInfoDocument(list), "MarloDBinfo.ini");
}

void WriteLinkSettings(const TDBInfoList& connections, const TSiteInfoList& sites) {
    auto dbDoc = DBInfoDocument(connections);
    auto siteDoc = SiteInfoDocument(sites);
    CheckListDocument(*dbDoc, "MarloDBinfo.ini", connections,
                      [](const TTbl_DB_INFO& r) { return r.LINK_NM; });
    CheckListDocument(*siteDoc, "MarloSiteInfo.ini", sites,
                      [](const TTbl_Site_INFO& r) { return r.LINK_NM + " / " + r.BIZ_NM; });
    SaveAllOrNone({{&dbDoc, "MarloDBinfo.ini"}, {&siteDoc, "MarloSiteInfo.ini"}});
}

std::vector<std::string> DuplicateLinkKeyFindings(const TDBInfoList& list) {
    return SharedKeys(
        list, "MarloDBinfo.ini", "LINK_KEY", [](const TTbl_DB_INFO& r) { return r.LINK_KEY; },
        [](const TTbl_DB_INFO& r) { return r.LINK_NM; });
}

void ReadSiteInfoList(TSiteInfoList& list) {
    auto doc = Load("MarloSiteInfo.ini");
    for (const auto& s : doc->Sections()) {
        auto rec = std::make_unique<TTbl_Site_INFO>();
        rec->SITE_INFO_KEY = s.Name;
        ReadConnectionKeys(s, *rec);
        rec->WOPL_CD = TIniDocument::ReadValue(s, "WOPL_CD");
        rec->BIZ_NO = TIniDocument::ReadValue(s, "BIZ_NO");
        rec->BIZ_NM = TIniDocument::ReadValue(s, "BIZ_NM");
        rec->BIZ_REG_NO = TIniDocument::ReadValue(s, "BIZ_REG_NO");
        list.push_back(std::move(rec));
    }
}

void WriteSiteInfoList(const TSiteInfoList& list) {
    Save(SiteInfoDocument(list), "MarloSiteInfo.ini");
}

std::vector<std::string> DuplicateSiteKeyFindings(const TSiteInfoList& list) {
    return SharedKeys(
        list, "MarloSiteInfo.ini", "SITE_INFO_KEY", [](const TTbl_Site_INFO& r) { return r.SITE_INFO_KEY; },
        [](const TTbl_Site_INFO& r) { return r.BIZ_NM; });
}

std::string ProjectKindFileName() {
    return IniFileName("ProjectKind.ini");
}

bool ProjectKindFileExists() {
    return FileExists(ProjectKindFileName());
}

std::string ReadProjectKind() {
    auto doc = Load("ProjectKind.ini");
    std::string kind;
    for (const auto& s : doc->SectionNames())
        if (s == "PROJECT_KIND")
            kind = doc->ReadString(s, "PROJECT_NAME");
    return kind;
}

FenwoldInfoSettings ReadFenwoldInfo() {
    auto doc = Load("Fenwoldinfo.ini");
    FenwoldInfoSettings info;
    auto readServer = [&](const std::string& s, FenwoldServerSettings& server) {
        server.IP = doc->ReadString(s, "IP");
        server.PORT = doc->ReadString(s, "PORT");
        server.DB_NM = doc->ReadString(s, "DB_NM");
        server.ID = doc->ReadString(s, "ID");
        server.PASS = doc->ReadString(s, "PASS");
        server.Present = true;
    };
    for (const auto& s : doc->SectionNames()) {
        if (s == "대리점코드")
            info.TXNCONNCD = doc->ReadString(s, "TXNCONNCD");
        else if (s == "연동서버")
            readServer(s, info.LinkServer);
        else if (s == "Marlo 서버")
            readServer(s, info.ErpServer);
    }
    return info;
}

void WriteFenwoldInfo(const FenwoldInfoSettings& info) {
    auto doc = std::make_unique<TIniDocument>();
    Put(*doc, "대리점코드", "TXNCONNCD", info.TXNCONNCD);
    auto writeServer = [&](const std::string& s, const FenwoldServerSettings& server) {
        Put(*doc, s, "IP", server.IP);
        Put(*doc, s, "PORT", server.PORT);
        Put(*doc, s, "DB_NM", server.DB_NM);
        Put(*doc, s, "ID", server.ID);
        Put(*doc, s, "PASS", server.PASS);
    };
    writeServer("연동서버", info.LinkServer);
    writeServer("Marlo 서버", info.ErpServer);
    Save(doc, "Fenwoldinfo.ini");
}

FirebirdLoginSettings ReadFirebirdLogin() {
    auto doc = Load("FirebirdLogin.ini");
    return {doc->ReadString("FirebirdLogin", "USER", "SYSDBA"),
            doc->ReadString("FirebirdLogin", "PASS", "8kwq31b"),
            doc->ReadString("FirebirdLogin", "LOCK_TIMEOUT", "10")};
}

int FirebirdLoginSettings::LockTimeoutSeconds() const {
    constexpr int fallback = 10;
    if (LOCK_TIMEOUT.empty() || LOCK_TIMEOUT.size() > 6 ||
        LOCK_TIMEOUT.find_first_not_of("0123456789") != std::string::npos)
        return fallback;
    return std::stoi(LOCK_TIMEOUT);
}

int ReadStatementTimeout() {
    auto doc = Load("SqlServer.ini");
    const std::string text = doc->ReadString("SqlServer", "STATEMENT_TIMEOUT");
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return kDefaultStatementTimeout;
    const int seconds = std::stoi(text);
    return seconds <= 86400 ? seconds : kDefaultStatementTimeout;
}

TSqlServerTls ReadSqlServerTls() {
    auto doc = Load("SqlServer.ini");
    TSqlServerTls tls;
    std::string mode = TrimSettingText(doc->ReadString("SqlServer", "ENCRYPTION", "require"));
    std::transform(mode.begin(), mode.end(), mode.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    tls.Encrypt = mode != "off";
    tls.CaFile = TrimSettingText(doc->ReadString("SqlServer", "CA_FILE"));
    if (!tls.CaFile.empty() && tls.CaFile.front() != '/')
        tls.CaFile = ExeFolder() + tls.CaFile;
    return tls;
}

ConfigAccessSettings ReadConfigAccess() {
    auto doc = Load("CorvaneConfig.ini");
    return {doc->ReadString("CorvaneConfig", "ACCESS_CODE")};
}

void WriteConfigAccess(const ConfigAccessSettings& settings) {
    auto doc = OldPlainDocument("CorvaneConfig.ini");
    Put(*doc, "CorvaneConfig", "ACCESS_CODE", settings.ACCESS_CODE);
    Save(doc, "CorvaneConfig.ini");
}

} // namespace corvane
