#pragma once

// The catalogue of settings files under "ini/" beside the executable, as typed readers and
// writers. Every program reads and writes its settings through these functions; the file,
// section and key names live here and nowhere else. Readers open, read and close the file at
// the moment they are called (nothing is cached); a missing file or key reads as its default.
// Writers encipher unless DevMode is on.
// Errors reach the caller: an unreadable file or a save into a missing folder raises
// std::runtime_error naming the file; damaged cipher text raises ESeedError.

#include "uConnectionString.h" // TSqlServerTls
#include "uIniManager.h"       // SettingsKey()
#include "uTbl_DB_Info.h"
#include "uTbl_Site_Info.h"

#include <string>
#include <vector>

namespace corvane {

// "ini/CorvaneInfo.ini", section "CorvaneInfo".
struct CorvaneInfoSettings {
    std::string SITEKEY, ID, PASS, CERT_KEY;
};
CorvaneInfoSettings ReadCorvaneInfo();
// Keeps the other keys of a plain old file (an enciphered old file contributes nothing).
void WriteCorvaneInfo(const CorvaneInfoSettings& info);

// "ini/PellomyInfo.ini", section "PellomyInfo".
struct PellomyInfoSettings {
    std::string SITEKEY, ID, PASS, USE_INTT_ID, BSNN_NO, BSUN_ID, PTL_ID, CHNL_ID;
};
// withConfigDefaults: the configuration program reads PTL_ID and CHNL_ID with the defaults
// "PTL_3" and "CHNL_1"; the library reads everything without defaults.
PellomyInfoSettings ReadPellomyInfo(bool withConfigDefaults);
void WritePellomyInfo(const PellomyInfoSettings& info);

// "ini/CorvaneURL.ini", section "CorvaneURL" (delivered with the installation, never written by the
// programs). CA_FILE (optional): a PEM file of certificates the Corvane client trusts in addition to
// the system's; a relative name is taken from the data folder (ExeFolder(): CORVANE_HOME when set).
struct CorvaneURLSettings {
    std::string DEV_URL, REAL_URL, CA_FILE;
};
CorvaneURLSettings ReadCorvaneURL();

// "ini/PellomyURL.ini", section "PellomyURL". CA_FILE (optional): a PEM file of certificates the
// Pellomy client trusts in addition to the system's; a relative name is taken from the data folder
// (ExeFolder(): CORVANE_HOME when set).
struct PellomyURLSettings {
    std::string DEV_DEPT_URL, DEV_URL, REAL_DEPT_URL, REAL_URL;
    std::string CA_FILE;
};
PellomyURLSettings ReadPellomyURL();

// One web service's address for the installation's mode, and the file of extra certificates its
// client trusts (CA_FILE, resolved; empty: the system's alone).
struct TServiceEndpoint {
    std::string Url;
    std::string CaFile;
};
// The two Pellomy endpoints of the installation's mode and their CA_FILE.
struct TPellomyEndpoints {
    std::string DeptURL;
    std::string ApiURL;
    std::string CaFile;
};
// The service addresses a program or a link run uses, read once for development mode (the DEV_
// keys) or real mode (the REAL_ keys) and handed to whoever posts. The installation kind decides
// the service: the expense kinds (IsPellomyKind) read the Pellomy endpoints of
// "ini/PellomyURL.ini", every other kind the Corvane API of "ini/CorvaneURL.ini"; the other part
// stays empty, and the other service's file is not read.
struct TServiceAddresses {
    TServiceEndpoint Corvane;
    TPellomyEndpoints Pellomy;
};
TServiceAddresses ReadServiceAddresses(bool devMode, const std::string& linkKind);

// "ini/MarloDBinfo.ini": one section per registered connection, named by its LINK_KEY, in file order.
// Two sections with one name (a section copied by hand) are two connections, read and written
// apart: nothing is merged or dropped.
void ReadDBInfoList(TDBInfoList& list);        // appends
void WriteDBInfoList(const TDBInfoList& list); // rewrites the file whole
// Connections that share a LINK_KEY: one text per shared key naming the file, the key and the
// connections (LINK_NM), for --check and the configuration program. Empty when all keys differ.
std::vector<std::string> DuplicateLinkKeyFindings(const TDBInfoList& list);

// "ini/MarloSiteInfo.ini": one section per site, named by its SITE_INFO_KEY, in file order; a
// repeated section is another site, as above.
void ReadSiteInfoList(TSiteInfoList& list); // appends; SITE_INFO_KEY is the section name
void WriteSiteInfoList(const TSiteInfoList& list);
// Both files of the link lists as one save, each rewritten whole: every value of both is checked
// before either is written (ESettingValue names the file, the section, the key and the record), and
// when the second cannot be written the first is put back as it was. So the two files are either
// both new or both as they were, and never out of step.
void WriteLinkSettings(const TDBInfoList& connections, const TSiteInfoList& sites);
// Sites that share a SITE_INFO_KEY, named by BIZ_NM, like DuplicateLinkKeyFindings.
std::vector<std::string> DuplicateSiteKeyFindings(const TSiteInfoList& list);

// "ini/ProjectKind.ini": PROJECT_NAME of a section named exactly "PROJECT_KIND" (case-sensitive).
std::string ProjectKindFileName();
bool ProjectKindFileExists();
std::string ReadProjectKind(); // "" when the file or the section is missing

// "ini/Fenwoldinfo.ini": sections "대리점코드", "연동서버", "Marlo 서버", matched by exact name.
struct FenwoldServerSettings {
    std::string IP, PORT, DB_NM, ID, PASS;
    bool Present = false; // read: the file has the section (not written)
};
struct FenwoldInfoSettings {
    std::string TXNCONNCD;
    FenwoldServerSettings LinkServer; // "연동서버"
    FenwoldServerSettings ErpServer;  // "Marlo 서버"
};
FenwoldInfoSettings ReadFenwoldInfo();
void WriteFenwoldInfo(const FenwoldInfoSettings& info); // rewrites the file whole

// "ini/FirebirdLogin.ini", section "FirebirdLogin": the login of every Firebird ERP connection.
// Missing file or keys give USER "SYSDBA" and the installation's default password. LOCK_TIMEOUT:
// seconds a link step waits for a row an ERP user holds before it fails (default "10").
struct FirebirdLoginSettings {
    std::string USER, PASS, LOCK_TIMEOUT;
    // LOCK_TIMEOUT as a number; 10 when it is none or negative.
    int LockTimeoutSeconds() const;
};
FirebirdLoginSettings ReadFirebirdLogin();

// "ini/SqlServer.ini", section "SqlServer" (optional, written by hand): STATEMENT_TIMEOUT, the
// seconds one statement of a SQL Server ERP connection (and of the embedded engine that stands in
// for it) may run before it is cancelled; 0 means no limit. A missing file or key, or a value that
// is not a whole number from 0 to 86400, gives kDefaultStatementTimeout.
inline constexpr int kDefaultStatementTimeout = 30;
int ReadStatementTimeout();
// The same file's encryption of SQL Server ERP connections (the embedded engine has none):
// ENCRYPTION "require" (the default, also for a value it does not know): the login and everything
// after it under TLS, and no connection to a server that cannot encrypt; "off": the explicit
// opt-out for a legacy server, everything in the clear. CA_FILE (optional): a PEM file of the
// authorities that sign the server's certificate; when set, the certificate and the host name are
// verified. A relative name is taken from the data folder (ExeFolder(): CORVANE_HOME when set).
TSqlServerTls ReadSqlServerTls();

// "ini/CorvaneConfig.ini", section "CorvaneConfig": the configuration program's own settings.
// ACCESS_CODE holds the access code of the hidden panel as "salt:hash" (hexadecimal); empty when
// not set, and the program then uses its default.
struct ConfigAccessSettings {
    std::string ACCESS_CODE;
};
ConfigAccessSettings ReadConfigAccess();
void WriteConfigAccess(const ConfigAccessSettings& settings);

} // namespace corvane
