#include "uConfigCheck.h"

#include "WizardVar.h"
#include "uAppPath.h"
#include "uConnectionEndpoint.h"
#include "uDbConnection.h"
#include "uHttpTransport.h"
#include "uLinkKinds.h"
#include "uLinkRun.h"
#include "uPellomy_Api.h"
#include "uRunnerCommandLine.h"
#include "uSafeText.h"
#include "uSecretMask.h"
#include "uSettingsCatalog.h"
#include "uSettingsCheck.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {
namespace {

class TCheck {
public:
    // Each finding is one line on the terminal: text of the services and the settings files (a
    // result message, a name) can neither start a line of its own nor steer the terminal.
    void Line(const std::string& text) { std::printf("%s\n", StripControlChars(text).c_str()); }
    void Ok(const std::string& what) { Line("  [정상] " + what); }
    // Works, but weaker than it should be; not a failure.
    void Warn(const std::string& what) { Line("  [경고] " + what); }
    void Fail(const std::string& what) {
        Line("  [오류] " + what);
        ++failures_;
    }
    void Require(const std::string& what, const std::string& value) {
        if (value.empty())
            Fail(what + ": 값이 없습니다");
        else
            Ok(what + ": " + value);
    }
    void Present(const std::string& what, const std::string& secret) {
        if (secret.empty())
            Fail(what + ": 값이 없습니다");
        else
            Ok(what + ": 있음");
    }
    int Failures() const { return failures_; }

private:
    int failures_ = 0;
};

void CheckCaFile(TCheck& check, const std::string& caFile, const std::string& title);

// How a SQL Server connection travels (ini/SqlServer.ini ENCRYPTION and CA_FILE): one line per
// connection, a warning for each weaker mode.
void CheckSqlServerEncryption(TCheck& check, const std::string& what) {
    const TSqlServerTls tls = ReadSqlServerTls();
    if (!tls.Encrypt)
        check.Warn(what + ": 암호화하지 않음 - 로그인(ID, 비밀번호)과 자료가 평문으로 전송됩니다 "
                          "(SqlServer.ini ENCRYPTION=off)");
    else if (tls.CaFile.empty())
        check.Warn(what + ": 암호화 연결, 서버 인증서는 확인하지 않음 (SqlServer.ini CA_FILE 없음)");
    else
        check.Ok(what + ": 암호화 연결, 서버 인증서와 호스트 이름 확인 (CA_FILE " + tls.CaFile + ")");
}

// Connects one database described like a registered connection or a site the way a link run does
// (OpenSession: the same time-outs and login), runs one statement on it and closes it again.
void CheckDatabase(TCheck& check, const std::string& name, const std::string& kind, const std::string& ip,
                   const std::string& port, const std::string& dbName, const std::string& id,
                   const std::string& pass) {
    std::string what = name + " (" + kind + " " + ip + (port.empty() ? "" : "," + port) + " " + dbName + ")";
    const TConnectionEndpoint endpoint = EndpointOf(kind, ip, port, dbName, id, pass);
    TDbConnection connection("ConfigCheck");
    try {
        OpenSession(connection, endpoint);
        // A login that works is not yet a session that answers: one statement shows it, within the
        // time-outs every link session has.
        connection.Execute(endpoint.IsFirebird() ? "SELECT 1 FROM RDB$DATABASE" : "SELECT 1");
        connection.Close();
        check.Ok(what + ": 접속 성공");
    } catch (const std::exception& e) {
        check.Fail(what + ": 접속 실패 - " + MaskSecrets(e.what()));
    }
    if (!endpoint.IsFirebird() && !endpoint.IsEmbedded())
        CheckSqlServerEncryption(check, what);
}

// msSqlOnly: the Pellomy kinds link MS-SQL databases only. Their run fails a registered connection
// of another kind ("DB연결 실패") and passes over sites of another kind without a word.
void CheckRegisteredDatabases(TCheck& check, bool msSqlOnly) {
    TDBInfoList databases;
    ReadDBInfoList(databases);
    check.Line("등록된 ERP 데이터베이스 (ini/MarloDBinfo.ini): " + std::to_string(databases.size()) + "개");
    for (const auto& finding : DuplicateLinkKeyFindings(databases))
        check.Fail(finding);
    // The authorities that verify the SQL Server connections, checked like the services' CA files.
    if (const std::string caFile = ReadSqlServerTls().CaFile; !caFile.empty())
        CheckCaFile(check, caFile, "SqlServer CA_FILE");
    for (const auto& db : databases) {
        if (msSqlOnly && db->DB_KIND != kMsSqlDbKind)
            check.Fail(db->LINK_NM + " (" + db->DB_KIND + "): " + kMsSqlDbKind + "만 연동할 수 있습니다");
        else
            CheckDatabase(check, db->LINK_NM, db->DB_KIND, db->IP, db->PORT, db->DB_NM, db->ID, db->PASS);
    }

    TSiteInfoList sites;
    ReadSiteInfoList(sites);
    check.Line("연동 사업장 (ini/MarloSiteInfo.ini): " + std::to_string(sites.size()) + "개");
    for (const auto& finding : DuplicateSiteKeyFindings(sites))
        check.Fail(finding);
    int linked = 0;
    for (const auto& site : sites) {
        const std::string name = site->BIZ_NM + " [" + site->BIZ_NO + "]";
        // The run does not link such a site (and says so in the run log).
        if (site->BIZ_NO.empty())
            check.Fail(IniFileName("MarloSiteInfo.ini") + " [" + site->SITE_INFO_KEY + "] " + site->BIZ_NM +
                       ": BIZ_NO 값이 없습니다 (이 사업장은 연동하지 않습니다)");
        if (msSqlOnly && site->DB_KIND != kMsSqlDbKind) {
            check.Line("  [제외] " + name + " (" + site->DB_KIND + "): 연동하지 않습니다");
            continue;
        }
        ++linked;
        CheckDatabase(check, name, site->DB_KIND, site->IP, site->PORT, site->DB_NM, site->ID, site->PASS);
    }
    if (linked == 0)
        check.Fail("연동할 사업장이 없습니다");
}

// An address of the expense service: present, and https, since the client verifies the service's
// certificate and an http address would carry the login in the clear.
bool CheckServiceAddress(TCheck& check, const std::string& what, const std::string& url) {
    if (url.empty()) {
        check.Fail(what + ": 값이 없습니다");
        return false;
    }
    if (!IsHttpsUrl(url)) {
        check.Fail(what + ": " + url + " - https 주소가 아닙니다");
        return false;
    }
    check.Ok(what + ": " + url);
    return true;
}

std::string OneLine(std::string text) {
    for (auto& c : text)
        if (c == '\r' || c == '\n')
            c = ' ';
    return text;
}

// The folders the service's unit hides from it (PrivateTmp, ProtectHome): a CA file there is read
// by a check run by hand, and missing for the service.
bool HiddenFromTheService(const std::string& file) {
    std::error_code ec;
    const std::string canonical = std::filesystem::weakly_canonical(file, ec).string();
    for (const std::string& name : {file, canonical})
        for (const char* folder : {"/tmp/", "/var/tmp/", "/root/", "/home/", "/run/user/"})
            if (name.rfind(folder, 0) == 0)
                return true;
    return false;
}

// A trusted authority that another account can replace lets that account vouch for any server.
// The service's own account is not counted: it owns the settings that name the service addresses
// and the secrets sent to them, so a CA file it can write gives it nothing it does not have.
bool OthersCanReplace(const std::string& file) {
    struct stat st {};
    if (stat(file.c_str(), &st) != 0)
        return false;
    const uid_t me = geteuid();
    if ((st.st_uid != me && st.st_uid != 0) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return true;
    const std::string folder = std::filesystem::path(file).parent_path().string();
    if (stat(folder.empty() ? "." : folder.c_str(), &st) != 0)
        return false;
    const bool sticky = (st.st_mode & S_ISVTX) != 0;
    return (st.st_uid != me && st.st_uid != 0) || (!sticky && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0);
}

// title: "CA_FILE" or "CorvaneURL CA_FILE". A CA file that cannot be used is a failure of its own;
// the checks after it go on.
void CheckCaFile(TCheck& check, const std::string& caFile, const std::string& title) {
    if (caFile.empty()) {
        check.Line("  " + title + ": 없음 (시스템 인증서만 신뢰합니다)");
        return;
    }
    std::error_code ec;
    std::string pem;
    bool read = false;
    if (std::filesystem::is_directory(caFile, ec)) {
        check.Fail(title + ": " + caFile + " - 파일이 아니라 폴더입니다");
        return;
    }
    try {
        std::ifstream in(caFile, std::ios::binary);
        pem.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        read = in.is_open() && !in.bad();
    } catch (const std::exception&) {
        read = false;
    }
    if (!read) {
        check.Fail(title + ": " + caFile + " - 읽을 수 없습니다");
        return;
    }
    if (pem.find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
        check.Fail(title + ": " + caFile + " - PEM 인증서가 없습니다");
        return;
    }
    check.Ok(title + ": " + caFile);
    if (OthersCanReplace(caFile))
        check.Warn(
            title + ": " + caFile +
            " - 다른 계정이 이 파일이나 폴더를 바꿀 수 있습니다. 그 계정은 어떤 서버든 신뢰하게 만들 수 "
            "있습니다 (root나 서비스 계정만 쓸 수 있는 곳에 두세요)");
    if (HiddenFromTheService(caFile))
        check.Warn(title + ": " + caFile +
                   " - 서비스(corvane-link.service)는 /tmp, /var/tmp, /root, /home 아래의 파일을 볼 수 "
                   "없습니다 (PrivateTmp, ProtectHome). 데이터 폴더나 /etc 아래에 두세요");
}

// The Corvane API is plain HTTP by its design; its certification key then travels in the clear to
// any host but this machine.
void CheckCorvaneAddress(TCheck& check, const std::string& what, const std::string& url) {
    if (url.empty()) {
        check.Fail(what + ": 값이 없습니다");
        return;
    }
    check.Ok(what + ": " + url);
    if (!IsHttpsUrl(url) && !IsLoopbackHost(UrlHost(url)))
        check.Warn(what + ": https 주소가 아니므로 인증키(CERT_KEY)와 연동자료가 암호화되지 않은 채 " +
                   UrlHost(url) + " 로 전송됩니다");
}

// What the Keen_Spend link reads of its service: the two addresses of the mode, the extra trusted
// certificates, the credentials the configuration program stored, and whether they still log in
// (user_lgn_proc_r001 with the configuration program's checks) to the institution stored. The API
// address is only connected: the certificate is checked and no message is sent.
void CheckPellomyService(TCheck& check, const std::string& kind) {
    const TPellomyEndpoints endpoints = ReadServiceAddresses(DevMode, kind).Pellomy;
    const bool deptOk = CheckServiceAddress(
        check, std::string("PellomyURL ") + (DevMode ? "DEV_DEPT_URL" : "REAL_DEPT_URL"), endpoints.DeptURL);
    const bool apiOk = CheckServiceAddress(
        check, std::string("PellomyURL ") + (DevMode ? "DEV_URL" : "REAL_URL"), endpoints.ApiURL);
    CheckCaFile(check, endpoints.CaFile, "CA_FILE");

    const auto info = ReadPellomyInfo(false);
    check.Require("PellomyInfo SITEKEY", info.SITEKEY);
    check.Require("PellomyInfo ID", info.ID);
    check.Present("PellomyInfo PASS", info.PASS);
    check.Require("PellomyInfo USE_INTT_ID", info.USE_INTT_ID);
    check.Require("PellomyInfo PTL_ID", info.PTL_ID);
    check.Require("PellomyInfo CHNL_ID", info.CHNL_ID);
    if (kind == kPellomyLink)
        check.Line("  PellomyInfo BSUN_ID: " +
                   (info.BSUN_ID.empty() ? std::string("없음 (부서를 가져오지 않습니다)") : info.BSUN_ID));

    if (deptOk && !info.ID.empty() && !info.PASS.empty()) {
        try {
            TPellomyClient client(endpoints, TPellomyCaller::ConfigProgram);
            TPellomyIdentity identity;
            identity.PTL_ID = info.PTL_ID;
            identity.CHNL_ID = info.CHNL_ID;
            const auto login = RequestPellomyLogin(client, identity, info.ID, info.PASS, info.SITEKEY, kind);
            if (!login.CheckFailure.empty())
                check.Fail("Pellomy 로그인: " + OneLine(login.CheckFailure));
            else if (login.UseInttId != info.USE_INTT_ID)
                check.Fail("Pellomy 로그인: 서비스의 USE_INTT_ID " + login.UseInttId +
                           "가 설정값과 다릅니다. " + "CorvaneConfig에서 다시 인증하세요");
            else if (kind == kPellomyLink && login.BsunIds != info.BSUN_ID)
                check.Fail("Pellomy 로그인: 서비스의 사업단위 " + login.BsunIds + "가 설정값과 다릅니다. " +
                           "CorvaneConfig에서 다시 인증하세요");
            else
                check.Ok("Pellomy 로그인: 성공");
        } catch (const std::exception& e) {
            check.Fail("Pellomy 로그인: " + MaskSecrets(e.what()));
        }
    }
    if (apiOk) {
        try {
            THttpPost target;
            target.Url = endpoints.ApiURL;
            target.CaFile = endpoints.CaFile;
            target.ServiceName = "Pellomy API";
            HttpConnectOnly(target);
            check.Ok("Pellomy API 연결: 인증서 확인");
        } catch (const std::exception& e) {
            check.Fail("Pellomy API 연결: " + MaskSecrets(e.what()));
        }
    }
}

// The address of the Corvane API answers: a connection, and for https the handshake with the
// service's certificate verified. Nothing is sent.
void CheckCorvaneService(TCheck& check, const TServiceEndpoint& service) {
    const std::string& url = service.Url;
    if (url.empty())
        return; // reported with the address itself
    try {
        THttpPost target;
        target.Url = url;
        target.CaFile = service.CaFile;
        target.ServiceName = "Corvane API";
        HttpConnectOnly(target);
        check.Ok(std::string("Corvane API 연결: ") + url +
                 (IsHttpsUrl(url) ? " (인증서 확인)" : " (응답함)"));
    } catch (const std::exception& e) {
        check.Fail("Corvane API 연결: " + url + " - " + OneLine(MaskSecrets(e.what())));
    }
}

// Each settings file as it is on disk: what the readers would take without a word.
void CheckSettingsFiles(TCheck& check) {
    for (const auto& name : CheckedSettingsFiles())
        for (const auto& finding : SettingsFileFindings(name))
            check.Fail(OneLine(finding));
}

} // namespace

int RunConfigCheck() {
    TCheck check;
    check.Line("설정 확인: " + ExeFolder());
    if (!ProjectKindFileExists()) {
        check.Line(ProjectKindFileName() + kNoProjectKindMessage);
        return kExitNotStarted;
    }
    CheckSettingsFiles(check);
    try {
        std::string kind = ReadProjectKind();
        check.Line("연동 종류: " + (kind.empty() ? std::string("(기본)") : kind) + " -> " +
                   KindCaptionFor(kind));

        if (kind == kFenwoldLink) {
            // The Fenwold link talks to no web service: its settings file and its two databases.
            auto info = ReadFenwoldInfo();
            check.Require("대리점코드", info.TXNCONNCD);
            const auto& l = info.LinkServer;
            CheckDatabase(check, "연동서버", kMsSqlDbKind, l.IP, l.PORT, l.DB_NM, l.ID, l.PASS);
            const auto& e = info.ErpServer;
            CheckDatabase(check, "Marlo 서버", kMsSqlDbKind, e.IP, e.PORT, e.DB_NM, e.ID, e.PASS);
        } else if (IsPellomyKind(kind)) {
            CheckPellomyService(check, kind);
            CheckRegisteredDatabases(check, true);
        } else {
            const TServiceEndpoint corvane = ReadServiceAddresses(DevMode, kind).Corvane;
            CheckCorvaneAddress(check, std::string("CorvaneURL ") + (DevMode ? "DEV_URL" : "REAL_URL"),
                                corvane.Url);
            if (!corvane.CaFile.empty())
                CheckCaFile(check, corvane.CaFile, "CorvaneURL CA_FILE");
            CheckCorvaneService(check, corvane);
            auto info = ReadCorvaneInfo();
            check.Require("CorvaneInfo SITEKEY", info.SITEKEY);
            check.Present("CorvaneInfo CERT_KEY", info.CERT_KEY);
            CheckRegisteredDatabases(check, false);
        }
    } catch (const std::exception& e) {
        check.Fail("설정 파일을 읽을 수 없습니다: " + MaskSecrets(e.what()));
    }
    check.Line(check.Failures() == 0 ? "결과: 이상 없음"
                                     : "결과: 문제 " + std::to_string(check.Failures()) + "건");
    std::fflush(stdout);
    return check.Failures() == 0 ? kExitOk : kExitRunFailed;
}

} // namespace corvane
