#pragma once

// The configuration program's logic, without widgets: the link kind and the credentials, the
// authentication against the service, the registry of ERP connections, the reading of the sites
// with the link keys of the Marlo workplaces, and the save with the link flags. The window and the
// command line both drive this class, so both follow the same rules and show the same messages
// (through ShowMessage).

#include "Working_Module.h"
#include "uPellomy_Api.h"
#include "uTbl_DB_Info.h"
#include "uTbl_Site_Info.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace corvane {

inline constexpr const char* kConfigAlreadyRunningMessage =
    "이미 실행중입니다. 실행중인 프로그램을 이용하세요!!";
inline constexpr const char* kConfigNoProjectKindMessage = "경로에 저장값이 없습니다.";
inline constexpr const char* kCertSuccessMessage = "인증에 성공 하였습니다.";
inline constexpr const char* kLinkStateConnected = "연결";
inline constexpr const char* kLinkStateFailed = "연결실패";
inline constexpr const char* kUnreachableServerMessage =
    "연결 할 수 없는 서버가 있습니다.\r\n연결설정을 완료 후 진행해 주시기 바랍니다.";
inline constexpr const char* kSavedMessage = "저장되었습니다";
inline constexpr const char* kDefaultFirebirdAlias = "DefaultFIBDatabase";
inline constexpr const char* kUnreadableSettingsMessage =
    "설정 파일을 읽을 수 없어 아무것도 저장하지 않았습니다 (덮어쓰면 기존 설정이 사라집니다)";

// What the credentials panel holds.
struct TCredentials {
    std::string SiteKey, ID, Pass;
    std::string CertKey; // CERT_KEY (Corvane) or USE_INTT_ID (Pellomy kinds)
    std::string BsnnNo, BsunId;
    std::string PtlId = "PTL_3", ChnlId = "CHNL_1";
};

class TConfigController {
public:
    explicit TConfigController(TWizardDataModule& dataModule);

    // Start: the link kind of "ini/ProjectKind.ini"; false (with the message) when the file is missing.
    bool LoadProjectKind();
    const std::string& LinkKind() const { return linkKind_; }
    bool IsPellomyKind() const;
    std::string WindowCaption() const;
    std::string PanelCaption() const;
    // The stored credentials of the link kind ("ini/CorvaneInfo.ini" or "ini/PellomyInfo.ini").
    TCredentials LoadCredentials() const;
    // The service addresses of the kind, by DevMode (ReadServiceAddresses).
    void LoadURLs();
    // A stored authentication: CERT_KEY (Corvane) or USE_INTT_ID (Pellomy kinds).
    bool HasStoredAuthentication() const;

    // 인증: checks the fields, asks the service, saves the credentials file on success.
    bool Authenticate(TCredentials& credentials);
    bool Authenticated() const { return authenticated_; }
    // secr_key_c001 (RequestCorvaneCertKey of the Corvane client); the certification key, or ""
    // after showing why not.
    std::string RequestCorvaneCertKey(const TCredentials& credentials);
    // The Pellomy login (user_lgn_proc_r001), then the identity checks; shows why it failed.
    TPellomyLoginResult RequestPellomyLogin(const TCredentials& credentials);

    // The connection registry.
    TDBInfoList& Connections() { return dbInfoList_; }
    // Reads "ini/MarloDBinfo.ini" and tests every connection (test: false leaves the states empty).
    // Connections that share a LINK_KEY, and sites of "ini/MarloSiteInfo.ini" that share a
    // SITE_INFO_KEY, are shown in one message; all of them stay in the list.
    void LoadConnections(bool test = true);
    // Opens the connection; errorText gets the driver's message (secrets masked) on failure.
    bool TestConnection(const TTbl_DB_INFO& record, std::string* errorText = nullptr);
    std::unique_ptr<TTbl_DB_INFO> NewConnection(bool msSql) const;
    // The dialog's 확인 on an edited copy: refuses a password with blanks at its ends and a
    // connection that cannot be opened (showMessage: with the driver's message). On success the copy
    // shows "연결".
    bool ConfirmConnection(TTbl_DB_INFO& copy, bool showDriverMessage);
    void AddConnection(std::unique_ptr<TTbl_DB_INFO> record);
    void ReplaceConnection(std::size_t index, const TTbl_DB_INFO& copy);
    void DeleteConnection(std::size_t index);
    std::string DeleteQuestion() const;

    // 다음: refuses while a connection shows "연결실패", then reads the sites of every connection
    // (their texts trimmed as the settings files keep them) and writes the link keys of the Marlo
    // workplaces: a workplace without a key on the server takes the one its own database holds, or a
    // new one, written into the server's WOPL in the reading's transaction and then into WOPL and
    // WOPL2 of its own database. On failure the site list is empty.
    bool LoadSites();
    TSiteInfoList& Sites() { return siteInfoList_; }

    // 저장: writes both settings files (both or neither: every value is checked before either is
    // written), then sets the link flags. True only when all succeeded ("저장되었습니다" shown);
    // otherwise the failures are shown in one message. Nothing is written while one of the files it
    // rewrites cannot be read (the message names it).
    bool Save();
    // The settings files the program rewrites from what it read: the two registry files and the
    // credentials file of the link kind.
    std::vector<std::string> SettingsFilesItRewrites() const;

private:
    std::string KindName() const; // the service's name in captions
    void ShowSharedKeys(const TDBInfoList& connections) const;
    bool LoadMSSQLSites(const TTbl_DB_INFO& connection, TSiteInfoList& sites);
    bool LoadFireBirdSites(const TTbl_DB_INFO& connection, TSiteInfoList& sites,
                           std::vector<const TTbl_Site_INFO*>& newKeys);
    // CORVANE_LINK_KEY of the workplace in its own database ("" when it has none or cannot be read).
    std::string WorkplaceLinkKey(const TTbl_Site_INFO& site);
    void WriteFireBirdLinkKeys(TSiteInfoList& sites, const std::vector<const TTbl_Site_INFO*>& newKeys);
    bool UpdateWorkplaceLinkKey(const std::string& key, const std::string& code);
    bool OpenErp(const TTbl_DB_INFO& record, std::string& errorText);
    bool OpenFirebird(const std::string& ip, const std::string& port, const std::string& path,
                      std::string& errorText);
    std::vector<std::string> SetLinkFlags();
    std::string SetMSSQLLinkFlag();
    std::string SetFireBirdLinkFlag();

    TWizardDataModule& dm_;
    std::string linkKind_;
    bool authenticated_ = false;
    TDBInfoList dbInfoList_;
    TSiteInfoList siteInfoList_;
    TServiceAddresses addresses_; // LoadURLs
};

} // namespace corvane
