/*
 * Holds the configuration logic shared by the window and the command line. A TConfigController
 * keeps the project kind, the service addresses, the connection list and the site list, and works
 * through the data module's SQL Server and Firebird objects. The usual order of calls is
 * LoadProjectKind, LoadURLs, authentication, LoadConnections, LoadSites and then Save. LoadSites
 * reads the workplaces of every connection; Save writes both settings files and then sets a link
 * flag in each ERP database. Failures are shown and traced and returned as false or as texts, with
 * driver messages passed through MaskSecrets.
 */
#include "uConfigController.h"

#include "WizardVar.h"
#include "uCH_DataUtils.h"
#include "uCodePage.h"
#include "uConnectionEndpoint.h"
#include "uConnectionString.h"
#include "uCorvane_Api.h"
#include "uIniManager.h"
#include "uLinkKinds.h"
#include "uMessageSink.h"
#include "uSecretMask.h"
#include "uSettingsCatalog.h"
#include "uSettingsCheck.h"

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <utility>

namespace corvane {
namespace {

const char* const kFireBirdConnectFailed = "Corvane 연동여부 설정 중 FIRE-BIRD DB연결실패";
const char* const kMSSQLConnectFailed = "Corvane 연동여부 설정 중 MS-SQL DB연결실패";

// Only spaces and tabs count, and only at the first or last character; an empty string has none.
bool HasBlankAtEnds(const std::string& s) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    return !s.empty() && (blank(s.front()) || blank(s.back()));
}

// A text of an ERP table as the sites file can keep it: padded CHAR columns and typed blanks lose
// their blanks at the ends, as reading a settings file drops them.
std::string ErpText(const std::string& s) {
    return TrimSettingText(s);
}

std::string Named(const std::string& text, const std::string& name) {
    return text + " [" + name + "]";
}

// Runs work in a transaction of connection (begun unless one is open) and commits it; when work
// throws, rolls back and lets the error through.
template <class Work> void InTransaction(TDbConnection& connection, Work&& work) {
    // A transaction that is already open is joined, and it is then committed or rolled back here
    // together with the work.
    if (!connection.InTransaction())
        connection.StartTransaction();
    try {
        work();
        connection.Commit();
    } catch (...) {
        if (connection.InTransaction())
            connection.Rollback();
        throw;
    }
}

// A site reached through connection, under a new key.
std::unique_ptr<TTbl_Site_INFO> SiteOf(const TTbl_DB_INFO& connection) {
    auto site = std::make_unique<TTbl_Site_INFO>();
    site->SITE_INFO_KEY = NewGuidKey(10);
    site->LINK_KEY = connection.LINK_KEY;
    site->LINK_NM = connection.LINK_NM;
    site->DB_KIND = connection.DB_KIND;
    site->IP = connection.IP;
    site->PORT = connection.PORT;
    site->DB_NM = connection.DB_NM;
    site->ID = connection.ID;
    site->PASS = connection.PASS;
    site->LINK_STATE = kLinkStateConnected;
    return site;
}

// The link flag of one ERP: the update that sets it, its trace lines and its failure text.
struct TLinkFlag {
    const char* Start;
    const char* End;
    const char* Failure;
    const char* Sql;
    // Name and value pairs bound in this order with ParamText to the named parameters of Sql.
    std::vector<std::pair<const char*, const char*>> Params;
    const char* MissingRow; // the error when no row was updated
};

const TLinkFlag kMSSQLLinkFlag = {
    "Orvanta Corvane 연동여부 설정 시작",
    "Orvanta Corvane 연동여부 설정  종료",
    "Orvanta Corvane 연동여부 설정 실패",
    "UPDATE BA_SYS_CFG SET CFG_VAL = :cfg_val WHERE MNG_GB = :mng_gb AND CFG_GB = :cfg_gb "
    "AND CFG_ID = :cfg_id AND CFG_CD = :cfg_cd",
    {{"cfg_val", "Y"}, {"mng_gb", "S0"}, {"cfg_gb", "CFG0000"}, {"cfg_id", "0000000000"}, {"cfg_cd", "041"}},
    "BA_SYS_CFG에 설정 행(041)이 없습니다"};

const TLinkFlag kFireBirdLinkFlag = {"Marlo Corvane 연동여부 설정  시작",
                                     "Marlo Corvane 연동여부 설정 종료",
                                     "Marlo Corvane 연동여부 설정 실패",
                                     "UPDATE ENV_PROP SET PROP_VAL = :prop_val WHERE PROP_CD = :prop_cd",
                                     {{"prop_val", "Y"}, {"prop_cd", "0000000158"}},
                                     "ENV_PROP에 설정 행(0000000158)이 없습니다"};

// Sets the flag through q in a transaction of its own; "" on success, else the failure text.
std::string SetLinkFlag(TDbQuery& q, const TLinkFlag& flag) {
    TraceLog(flag.Start);
    try {
        InTransaction(q.Connection(), [&] {
            q.SetSQL(flag.Sql);
            for (const auto& [name, value] : flag.Params)
                q.ParamText(name, value);
            // An update of 0 rows means the configuration row is missing; throwing here turns that
            // into a rollback and returns the failure text.
            if (q.ExecSQL() == 0)
                throw std::runtime_error(flag.MissingRow);
        });
    } catch (const std::exception& e) {
        TraceLog(std::string("[오류]") + e.what());
        // Only the flag's fixed failure text is returned; the driver's message goes to the trace
        // log alone.
        return flag.Failure;
    }
    TraceLog(flag.End);
    return "";
}

} // namespace

TConfigController::TConfigController(TWizardDataModule& dataModule) : dm_(dataModule) {}

// Returns false only when the kind file is missing. A read error is shown and leaves linkKind_
// empty, so KindName falls to its last case.
bool TConfigController::LoadProjectKind() {
    if (!ProjectKindFileExists()) {
        ShowMessage(ProjectKindFileName() + kConfigNoProjectKindMessage);
        return false;
    }
    try {
        linkKind_ = ReadProjectKind();
    } catch (const std::exception& e) {
        ShowMessage(e.what());
        linkKind_.clear();
    }
    return true;
}

bool TConfigController::IsPellomyKind() const {
    return corvane::IsPellomyKind(linkKind_);
}

// Any value other than the two named kinds, an empty kind included, gives the third name.
std::string TConfigController::KindName() const {
    if (linkKind_ == kPellomyLink)
        return "Pellomy";
    if (linkKind_ == kQueldaLink)
        return "QUELDA";
    return "Corvane";
}

std::string TConfigController::WindowCaption() const {
    return KindName() + " 연결설정";
}

std::string TConfigController::PanelCaption() const {
    return KindName() + " 인증정보";
}

// Reads the credentials file of the current kind. CertKey holds USE_INTT_ID in the IsPellomyKind
// case and CERT_KEY otherwise, so callers can test one field for both kinds.
TCredentials TConfigController::LoadCredentials() const {
    TCredentials c;
    if (IsPellomyKind()) {
        auto info = ReadPellomyInfo(true);
        c.SiteKey = info.SITEKEY;
        c.ID = info.ID;
        c.Pass = info.PASS;
        c.CertKey = info.USE_INTT_ID;
        c.BsnnNo = info.BSNN_NO;
        c.BsunId = info.BSUN_ID;
        c.PtlId = info.PTL_ID;
        c.ChnlId = info.CHNL_ID;
    } else {
        auto info = ReadCorvaneInfo();
        c.SiteKey = info.SITEKEY;
        c.ID = info.ID;
        c.Pass = info.PASS;
        c.CertKey = info.CERT_KEY;
    }
    return c;
}

void TConfigController::LoadURLs() {
    addresses_ = ReadServiceAddresses(DevMode, linkKind_);
}

// Any error from reading the credentials passes to the caller.
bool TConfigController::HasStoredAuthentication() const {
    return !LoadCredentials().CertKey.empty();
}

// Checks the fields in order, then requests a key from the service for the current kind; only when
// that succeeds are all the credentials written. The argument receives the new key and, in the
// IsPellomyKind case, the business fields as well.
bool TConfigController::Authenticate(TCredentials& credentials) {
    if (credentials.SiteKey.empty()) {
        ShowMessage("SITE_KEY를 입력해 주세요");
        return false;
    }
    if (credentials.ID.empty()) {
        ShowMessage("ID를 입력해 주세요");
        return false;
    }
    if (credentials.Pass.empty()) {
        ShowMessage("PASSWORD를 입력해 주세요");
        return false;
    }
    // The settings files cannot keep blanks at the ends of a value.
    if (HasBlankAtEnds(credentials.Pass)) {
        ShowMessage("PASSWORD의 앞뒤에는 공백을 쓸 수 없습니다");
        return false;
    }
    try {
        if (!IsPellomyKind()) {
            std::string key = RequestCorvaneCertKey(credentials);
            if (key.empty())
                return false;
            credentials.CertKey = key;
            WriteCorvaneInfo({credentials.SiteKey, credentials.ID, credentials.Pass, credentials.CertKey});
        } else {
            auto result = RequestPellomyLogin(credentials);
            // Both values are required: RequestPellomyLogin returns them empty after it has shown
            // a failure.
            if (result.UseInttId.empty() || result.BsnnNo.empty())
                return false;
            credentials.CertKey = result.UseInttId;
            credentials.BsnnNo = result.BsnnNo;
            credentials.BsunId = result.BsunIds;
            WritePellomyInfo({credentials.SiteKey, credentials.ID, credentials.Pass, credentials.CertKey,
                              credentials.BsnnNo, credentials.BsunId, credentials.PtlId, credentials.ChnlId});
        }
    } catch (const std::exception& e) {
        // The credentials file could not be written.
        TraceLog(e.what());
        ShowMessage(e.what());
        return false;
    }
    ShowMessage(kCertSuccessMessage);
    authenticated_ = true;
    return true;
}

// A failure is traced and shown here, and the empty key it returns tells Authenticate to stop.
std::string TConfigController::RequestCorvaneCertKey(const TCredentials& credentials) {
    try {
        return ::corvane::RequestCorvaneCertKey(addresses_.Corvane, credentials.SiteKey, credentials.ID,
                                                credentials.Pass);
    } catch (const std::exception& e) {
        TraceLog(e.what());
        ShowMessage(e.what());
        return "";
    }
}

TPellomyLoginResult TConfigController::RequestPellomyLogin(const TCredentials& credentials) {
    try {
        TPellomyClient client(addresses_.Pellomy, TPellomyCaller::ConfigProgram);
        TPellomyIdentity identity;
        identity.PTL_ID = credentials.PtlId;
        identity.CHNL_ID = credentials.ChnlId;
        auto result = ::corvane::RequestPellomyLogin(client, identity, credentials.ID, credentials.Pass,
                                                     credentials.SiteKey, linkKind_);
        // A login the checks accept can still lack what the link sends; the administrator is told
        // which instead of an authentication that does nothing.
        std::string missing;
        // Example: a login whose checks passed but which has no BsnnNo gets a CheckFailure naming
        // the missing field, and Authenticate then rejects it because BsnnNo is empty.
        if (result.CheckFailure.empty() && result.BsnnNo.empty())
            missing = linkKind_ == kPellomyLink
                          ? "주 사업단위(MAIN_BLNG_YN \"Y\")로 표시된 사업단위가 없습니다."
                          : "사업장 번호(BSNN_NO)가 없습니다.";
        else if (result.CheckFailure.empty() && result.UseInttId.empty())
            missing = "이용기관 ID(USE_INTT_ID)가 없습니다.";
        if (!missing.empty()) {
            result.CheckFailure = missing + "\r\n확인후 인증하세요";
            TraceLog(result.CheckFailure);
        }
        if (!result.CheckFailure.empty())
            ShowMessage(result.CheckFailure);
        return result;
    } catch (const std::exception& e) {
        TraceLog(e.what());
        ShowMessage(e.what());
        return {};
    }
}

// The list is cleared first, and a read that throws is only reported. Each record is tested only
// when test is true, which sets its LINK_STATE to connected or failed.
void TConfigController::LoadConnections(bool test) {
    dbInfoList_.clear();
    TDBInfoList read;
    try {
        ReadDBInfoList(read);
    } catch (const std::exception& e) {
        ShowMessage(e.what());
    }
    ShowSharedKeys(read);
    for (auto& record : read) {
        if (test)
            record->LINK_STATE = TestConnection(*record) ? kLinkStateConnected : kLinkStateFailed;
        dbInfoList_.push_back(std::move(record));
    }
}

// Gathers the duplicate-key findings of the connections and of the sites file into one message. A
// sites file that cannot be read is only traced, and with no findings nothing is shown.
void TConfigController::ShowSharedKeys(const TDBInfoList& connections) const {
    std::vector<std::string> findings = DuplicateLinkKeyFindings(connections);
    // The sites file is rewritten from the databases at the next save; a copied site section is
    // named now, while it still stands there.
    TSiteInfoList sites;
    try {
        ReadSiteInfoList(sites);
    } catch (const std::exception& e) {
        TraceLog(e.what());
    }
    for (auto& finding : DuplicateSiteKeyFindings(sites))
        findings.push_back(std::move(finding));
    if (findings.empty())
        return;
    std::string text;
    for (const auto& finding : findings)
        text += (text.empty() ? "" : "\r\n") + finding;
    TraceLog(text);
    ShowMessage(text);
}

bool TConfigController::OpenErp(const TTbl_DB_INFO& record, std::string& errorText) {
    try {
        // Called for SQL Server records only.
        OpenSession(dm_.ADOConnectionC1,
                    EndpointOf(kMsSqlDbKind, record.IP, record.PORT, record.DB_NM, record.ID, record.PASS));
        return true;
    } catch (const std::exception& e) {
        errorText = MaskSecrets(e.what());
        return false;
    }
}

// Every call reopens the single dm_.FIBDatabase session on the given path, so callers move it
// between the server database and each workplace's database.
bool TConfigController::OpenFirebird(const std::string& ip, const std::string& port, const std::string& path,
                                     std::string& errorText) {
    try {
        OpenSession(dm_.FIBDatabase, EndpointOf(kFirebirdDbKind, ip, port, path, "", ""));
        return true;
    } catch (const std::exception& e) {
        errorText = MaskSecrets(e.what());
        return false;
    }
}

// errorText is optional; when given it receives the masked driver message, or an empty text on
// success.
bool TConfigController::TestConnection(const TTbl_DB_INFO& record, std::string* errorText) {
    std::string error;
    bool ok;
    if (record.DB_KIND == kMsSqlDbKind) {
        ok = OpenErp(record, error);
        if (!ok)
            TraceLog("적용대상자료 DB연결중 오류발생" + error);
    } else {
        // A Firebird connection is tested on the Marlo server database; the workplace databases
        // come later from its WOPL table.
        ok = OpenFirebird(record.IP, record.PORT, kDefaultFirebirdAlias, error);
        if (!ok)
            TraceLog("적용대상자료 DB연결중 오류발생 " + error);
    }
    if (errorText)
        *errorText = error;
    return ok;
}

// A Firebird record gets the default alias and the login from the settings, so the caller only has
// to fill in the name, address and port.
std::unique_ptr<TTbl_DB_INFO> TConfigController::NewConnection(bool msSql) const {
    auto record = std::make_unique<TTbl_DB_INFO>();
    record->LINK_KEY = NewGuidKey(10);
    if (msSql) {
        record->DB_KIND = kMsSqlDbKind;
    } else {
        record->DB_KIND = kFirebirdDbKind;
        record->DB_NM = kDefaultFirebirdAlias;
        auto login = ReadFirebirdLogin();
        record->ID = login.USER;
        record->PASS = login.PASS;
    }
    return record;
}

// copy is changed only on success, when LINK_STATE is set to connected; blanks at the ends of the
// password are checked only for SQL Server records.
bool TConfigController::ConfirmConnection(TTbl_DB_INFO& copy, bool showDriverMessage) {
    if (copy.DB_KIND == kMsSqlDbKind && HasBlankAtEnds(copy.PASS)) {
        ShowMessage("DB 패스워드의 앞뒤에는 공백을 쓸 수 없습니다");
        return false;
    }
    if (auto portError = PortError(copy.PORT); !portError.empty()) {
        ShowMessage(portError);
        return false;
    }
    std::string error;
    if (!TestConnection(copy, &error)) {
        if (showDriverMessage)
            ShowMessage("DB에 연결할 수 없습니다\r\n" + error);
        return false;
    }
    copy.LINK_STATE = kLinkStateConnected;
    return true;
}

void TConfigController::AddConnection(std::unique_ptr<TTbl_DB_INFO> record) {
    dbInfoList_.push_back(std::move(record));
}

// An out-of-range index is ignored, as in DeleteConnection. Assign copies into the existing
// record, so pointers to that record stay valid.
void TConfigController::ReplaceConnection(std::size_t index, const TTbl_DB_INFO& copy) {
    if (index < dbInfoList_.size())
        dbInfoList_[index]->Assign(copy);
}

void TConfigController::DeleteConnection(std::size_t index) {
    if (index < dbInfoList_.size())
        dbInfoList_.erase(dbInfoList_.begin() + static_cast<std::ptrdiff_t>(index));
}

std::string TConfigController::DeleteQuestion() const {
    if (IsPellomyKind())
        return std::string("삭제하시면 ") + (linkKind_ == kPellomyLink ? "PELLOMY" : "QUELDA") +
               " 와 데이터 연동이 중단됩니다.\r\n삭제 하시겠습니까?";
    return "삭제하시면 Corvane와 데이터 연동이 중단됩니다.\r\n삭제 하시겠습니까?";
}

// Refuses when any connection is marked failed. siteInfoList_ is cleared at the start and gets the
// new sites only after every connection was read and the link keys were written, so a failure
// leaves it empty.
bool TConfigController::LoadSites() {
    for (const auto& c : dbInfoList_)
        if (c->LINK_STATE == kLinkStateFailed) {
            ShowMessage(kUnreachableServerMessage);
            return false;
        }
    siteInfoList_.clear();
    TSiteInfoList sites;
    // Sites whose link key was made here rather than read; WriteFireBirdLinkKeys drops those whose
    // key it cannot store.
    std::vector<const TTbl_Site_INFO*> newKeys;
    try {
        for (const auto& c : dbInfoList_) {
            bool ok = c->DB_KIND == kMsSqlDbKind ? LoadMSSQLSites(*c, sites)
                                                 : LoadFireBirdSites(*c, sites, newKeys);
            if (!ok) {
                ShowMessage(std::string(kUnreachableServerMessage) + "\r\n" + c->LINK_NM);
                return false;
            }
        }
    } catch (const std::exception& e) {
        ShowMessage(e.what());
        return false;
    }
    WriteFireBirdLinkKeys(sites, newKeys);
    siteInfoList_ = std::move(sites);
    return true;
}

bool TConfigController::LoadMSSQLSites(const TTbl_DB_INFO& connection, TSiteInfoList& sites) {
    TraceLog("Orvanta 사업장 조회 시작");
    // TestConnection opens ADOConnectionC1 for this record, and the transaction below then runs on
    // that session.
    if (!TestConnection(connection))
        return false;
    try {
        InTransaction(dm_.ADOConnectionC1, [&] {
            auto& q = dm_.ADOQueryC1;
            q.SetSQL("SELECT BIZ_NO, SITE_NM, REG_NO FROM BA_SITE WHERE USE_YN = :use_yn");
            q.ParamText("use_yn", "Y");
            TraceLog(connection.DumpText());
            q.Open();
            for (q.First(); !q.Eof(); q.Next()) {
                auto site = SiteOf(connection);
                // Trimmed so that each value equals what the sites file gives back when it is
                // read.
                site->BIZ_NO = ErpText(q.FieldByName("BIZ_NO"));
                site->BIZ_NM = ErpText(q.FieldByName("SITE_NM"));
                site->BIZ_REG_NO = ErpText(q.FieldByName("REG_NO"));
                sites.push_back(std::move(site));
            }
            q.Close();
        });
    } catch (const std::exception& e) {
        TraceLog(e.what());
        // The driver message goes only to the trace log; LoadSites shows this fixed text instead.
        throw std::runtime_error("Orvanta 사업장 이전 실패");
    }
    TraceLog("Orvanta 사업장 조회 종료");
    return true;
}

bool TConfigController::LoadFireBirdSites(const TTbl_DB_INFO& connection, TSiteInfoList& sites,
                                          std::vector<const TTbl_Site_INFO*>& newKeys) {
    if (!TestConnection(connection))
        return false;
    try {
        // TestConnection has just opened the Firebird session on the server database, which holds
        // the WOPL list.
        InTransaction(dm_.FIBTransaction.Connection(), [&] {
            auto& q = dm_.FIBDataSet;
            q.SetSQL("SELECT WOPL_CD, WOPL_NM, WOPL_NO, DB_ALIAS, CORVANE_LINK_KEY FROM WOPL "
                     "WHERE HID_YN = '0' AND DEL_YN = '0'");
            q.Open();
            for (q.First(); !q.Eof(); q.Next()) {
                auto site = SiteOf(connection);
                // The untrimmed code is what the UPDATE below matches on; the site keeps the
                // trimmed copy.
                const std::string code = q.FieldByName("WOPL_CD");
                site->DB_NM = ErpText(q.FieldByName("DB_ALIAS"));
                site->WOPL_CD = ErpText(code);
                site->BIZ_NO = ErpText(q.FieldByName("CORVANE_LINK_KEY"));
                site->BIZ_NM = ErpText(q.FieldByName("WOPL_NM"));
                site->BIZ_REG_NO = ErpText(q.FieldByName("WOPL_NO"));
                if (site->BIZ_NO.empty()) {
                    // The key the workplace's own database holds, else a new one. It goes where it is
                    // read, in this transaction, so the next reading finds it; the workplace's
                    // copies follow after the reading.
                    site->BIZ_NO = WorkplaceLinkKey(*site);
                    if (site->BIZ_NO.empty()) {
                        site->BIZ_NO = NewGuidKey(10);
                        // Only keys made here are recorded, because a key read from the
                        // workplace's database is already stored there.
                        newKeys.push_back(site.get());
                    }
                    auto& u = dm_.FIBQuery;
                    u.SetSQL("UPDATE WOPL SET CORVANE_LINK_KEY = :link_key WHERE WOPL_CD = :wopl_cd");
                    u.ParamText("link_key", site->BIZ_NO).ParamText("wopl_cd", code);
                    u.ExecSQL();
                }
                sites.push_back(std::move(site));
            }
            q.Close();
        });
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("사업장 조회 실패") + MaskSecrets(e.what()));
    }
    return true;
}

std::string TConfigController::WorkplaceLinkKey(const TTbl_Site_INFO& site) {
    // A connection of its own, so that reading the workplace's database leaves the data module's
    // session on the server database for the loop that is running.
    TDbConnection workplace("WorkplaceDatabase");
    try {
        OpenSession(workplace, EndpointOf(kFirebirdDbKind, site.IP, site.PORT, site.DB_NM, "", ""));
        auto rows = workplace.Execute("SELECT CORVANE_LINK_KEY FROM WOPL WHERE WOPL_CD = :wopl_cd",
                                      {{"wopl_cd", site.WOPL_CD}});
        workplace.Close();
        // No row, or a NULL column, gives an empty key, and the caller then makes a new one.
        return rows.Rows.empty() || !rows.Rows[0][0] ? std::string() : ErpText(*rows.Rows[0][0]);
    } catch (const std::exception& e) {
        // Unreachable now: the key is made anew, and the workplace is told it after the reading.
        TraceLog(MaskSecrets(e.what()));
        return "";
    }
}

// Writes each Firebird site's key into its workplace database through dm_.FIBDatabase, which ends
// up opened on the last workplace; SQL Server sites are skipped.
void TConfigController::WriteFireBirdLinkKeys(TSiteInfoList& sites,
                                              const std::vector<const TTbl_Site_INFO*>& newKeys) {
    std::vector<const TTbl_Site_INFO*> unwritten;
    for (const auto& site : sites) {
        if (site->DB_KIND == kMsSqlDbKind)
            continue;
        std::string error;
        bool written = false;
        if (!OpenFirebird(site->IP, site->PORT, site->DB_NM, error)) {
            TraceLog(error);
            ShowMessage(std::string(kFireBirdConnectFailed) + "\r\n" + site->BIZ_NM);
        } else {
            auto& tr = dm_.FIBTransaction;
            if (!tr.Active())
                tr.StartTransaction();
            written = UpdateWorkplaceLinkKey(site->BIZ_NO, site->WOPL_CD);
            if (written)
                tr.Commit();
            else {
                if (tr.Active())
                    tr.Rollback();
                ShowMessage("계정과목 관련계정 수정 실패\r\n" + site->BIZ_NM);
            }
        }
        if (!written)
            unwritten.push_back(site.get());
    }
    // A workplace whose new key did not reach its database cannot be linked under that key.
    std::erase_if(sites, [&](const std::unique_ptr<TTbl_Site_INFO>& s) {
        return std::find(unwritten.begin(), unwritten.end(), s.get()) != unwritten.end() &&
               std::find(newKeys.begin(), newKeys.end(), s.get()) != newKeys.end();
    });
}

// Updates WOPL and then WOPL2 within the caller's transaction. A missing WOPL row is a failure,
// while the WOPL2 update may match no row.
bool TConfigController::UpdateWorkplaceLinkKey(const std::string& key, const std::string& code) {
    TraceLog("계정과목 관련계정 수정 시작");
    try {
        auto& q = dm_.FIBQuery;
        q.SetSQL("UPDATE WOPL SET CORVANE_LINK_KEY = :link_key WHERE WOPL_CD = :wopl_cd");
        q.ParamText("link_key", key).ParamText("wopl_cd", code);
        if (q.ExecSQL() == 0)
            throw std::runtime_error("WOPL에 사업장 " + code + " 이(가) 없습니다");
        q.SetSQL("UPDATE WOPL2 SET CORVANE_LINK_KEY = :link_key WHERE WOPL_CD = :wopl_cd");
        q.ParamText("link_key", key).ParamText("wopl_cd", code);
        q.ExecSQL();
    } catch (const std::exception& e) {
        TraceLog(std::string("계정과목 관련계정 수정 실패: ") + e.what());
        return false;
    }
    TraceLog("계정과목 관련계정 수정 종료");
    return true;
}

// These files are checked before any command runs and again in Save; which credentials file is
// listed depends on the kind.
std::vector<std::string> TConfigController::SettingsFilesItRewrites() const {
    return {"MarloDBinfo.ini", "MarloSiteInfo.ini", IsPellomyKind() ? "PellomyInfo.ini" : "CorvaneInfo.ini"};
}

bool TConfigController::Save() {
    // Both files are rewritten whole from what was read: after a read that failed (another
    // settings key, a damaged file) that would be nothing, and every connection and site gone.
    if (auto unreadable = FirstUnreadableSettingsFile(SettingsFilesItRewrites()); !unreadable.empty()) {
        TraceLog(unreadable);
        ShowMessage(std::string(kUnreadableSettingsMessage) + "\r\n" + unreadable);
        return false;
    }
    try {
        // The settings are written before any flag is set, so a flag failure leaves the settings
        // saved and is reported that way.
        WriteLinkSettings(dbInfoList_, siteInfoList_);
    } catch (const std::exception& e) {
        TraceLog(e.what());
        ShowMessage(std::string("설정 파일을 저장하지 못했습니다\r\n") + e.what());
        return false;
    }
    auto failures = SetLinkFlags();
    if (!failures.empty()) {
        std::string text = "설정 파일은 저장되었으나 연동여부를 설정하지 못한 DB가 있습니다";
        for (const auto& f : failures)
            text += "\r\n" + f;
        ShowMessage(text);
        return false;
    }
    ShowMessage(kSavedMessage);
    return true;
}

// Flags are set once per SQL Server connection but once per Firebird site, because each Firebird
// workplace has its own database. Every failure is collected with its connection or site name, and
// the loop does not stop for it.
std::vector<std::string> TConfigController::SetLinkFlags() {
    std::vector<std::string> failures;
    // One ERP: opened, or its connection failure; then its flag, or the flag's failure.
    auto flagOne = [&](bool opened, const std::string& error, const char* connectFailed,
                       const std::string& name, const std::function<std::string()>& setFlag) {
        if (!opened) {
            TraceLog(error);
            failures.push_back(Named(connectFailed, name));
        } else if (auto failure = setFlag(); !failure.empty()) {
            failures.push_back(Named(failure, name));
        }
    };
    for (const auto& c : dbInfoList_) {
        std::string error;
        if (c->DB_KIND == kMsSqlDbKind)
            flagOne(OpenErp(*c, error), error, kMSSQLConnectFailed, c->LINK_NM,
                    [this] { return SetMSSQLLinkFlag(); });
    }
    for (const auto& s : siteInfoList_) {
        std::string error;
        if (s->DB_KIND != kMsSqlDbKind)
            flagOne(OpenFirebird(s->IP, s->PORT, s->DB_NM, error), error, kFireBirdConnectFailed, s->BIZ_NM,
                    [this] { return SetFireBirdLinkFlag(); });
    }
    return failures;
}

std::string TConfigController::SetMSSQLLinkFlag() {
    return SetLinkFlag(dm_.ADOQueryC2, kMSSQLLinkFlag);
}

std::string TConfigController::SetFireBirdLinkFlag() {
    // Runs after SetLinkFlags has called OpenFirebird on this site's database.
    return SetLinkFlag(dm_.FIBQuery, kFireBirdLinkFlag);
}

} // namespace corvane
