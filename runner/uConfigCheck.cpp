#include "uConfigCheck.h"

#include "WizardVar.h"
#include "uAppPath.h"
#include "uConnectionString.h"
#include "uDbConnection.h"
#include "uLinkRun.h"
#include "uRunnerCommandLine.h"
#include "uSecretMask.h"
#include "uSettingsCatalog.h"

#include <cstdio>

namespace corvane {
namespace {

class TCheck {
public:
    void Line(const std::string& text) { std::printf("%s\n", text.c_str()); }
    void Ok(const std::string& what) { Line("  [정상] " + what); }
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

// Connects one database described like a registered connection or a site, and closes it again.
void CheckDatabase(TCheck& check, const std::string& name, const std::string& kind, const std::string& ip,
                   const std::string& port, const std::string& dbName, const std::string& id,
                   const std::string& pass) {
    std::string what = name + " (" + kind + " " + ip + (port.empty() ? "" : "," + port) + " " + dbName + ")";
    TDbConnection connection("ConfigCheck");
    try {
        if (kind == kFirebirdDbKind) {
            auto login = ReadFirebirdLogin();
            connection.OpenFirebird(BuildFirebirdDatabaseName(ip, port, dbName), login.USER, login.PASS);
        } else {
            connection.OpenErp(BuildErpConnectionString(pass, id, dbName, ip, port));
        }
        connection.Close();
        check.Ok(what + ": 접속 성공");
    } catch (const std::exception& e) {
        check.Fail(what + ": 접속 실패 - " + MaskSecrets(e.what()));
    }
}

void CheckRegisteredDatabases(TCheck& check) {
    TDBInfoList databases;
    ReadDBInfoList(databases);
    check.Line("등록된 ERP 데이터베이스 (ini/MarloDBinfo.ini): " + std::to_string(databases.size()) + "개");
    for (const auto& finding : DuplicateLinkKeyFindings(databases))
        check.Fail(finding);
    for (const auto& db : databases)
        CheckDatabase(check, db->LINK_NM, db->DB_KIND, db->IP, db->PORT, db->DB_NM, db->ID, db->PASS);

    TSiteInfoList sites;
    ReadSiteInfoList(sites);
    check.Line("연동 사업장 (ini/MarloSiteInfo.ini): " + std::to_string(sites.size()) + "개");
    if (sites.empty())
        check.Fail("연동할 사업장이 없습니다");
    for (const auto& finding : DuplicateSiteKeyFindings(sites))
        check.Fail(finding);
    for (const auto& site : sites)
        CheckDatabase(check, site->BIZ_NM + " [" + site->BIZ_NO + "]", site->DB_KIND, site->IP, site->PORT,
                      site->DB_NM, site->ID, site->PASS);
}

} // namespace

int RunConfigCheck() {
    TCheck check;
    check.Line("설정 확인: " + ExeFolder());
    if (!ProjectKindFileExists()) {
        check.Line(ProjectKindFileName() + kNoProjectKindMessage);
        return kExitNotStarted;
    }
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
            auto url = ReadPellomyURL();
            check.Require("PellomyURL", DevMode ? url.DEV_URL : url.REAL_URL);
            check.Require("Pellomy 부서 URL", DevMode ? url.DEV_DEPT_URL : url.REAL_DEPT_URL);
            auto info = ReadPellomyInfo(false);
            check.Require("PellomyInfo ID", info.ID);
            check.Present("PellomyInfo PASS", info.PASS);
            CheckRegisteredDatabases(check);
        } else {
            auto url = ReadCorvaneURL();
            check.Require(std::string("CorvaneURL ") + (DevMode ? "DEV_URL" : "REAL_URL"),
                          DevMode ? url.DEV_URL : url.REAL_URL);
            auto info = ReadCorvaneInfo();
            check.Require("CorvaneInfo SITEKEY", info.SITEKEY);
            check.Present("CorvaneInfo CERT_KEY", info.CERT_KEY);
            CheckRegisteredDatabases(check);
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
