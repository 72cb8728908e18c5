/*
 * Parses and runs the configuration program's commands without the window. Parse checks only the
 * shape of the argument list and sets Window, Help, Command or Error. RunConfigCommand then
 * dispatches: access-code needs nothing else, while auth, db and save first build a
 * TConfigController, load the project kind and the service addresses, and stop when a settings
 * file they rewrite cannot be read. The db and save commands also require stored authentication.
 * Results go tab-separated to out, messages go through ShowMessage, and passwords come as one line
 * from in.
 */
#include "uConfigCommandLine.h"

#include "Working_Module.h"
#include "uConfigAccessCode.h"
#include "uConfigController.h"
#include "uLinkKinds.h"
#include "uMessageSink.h"
#include "uSettingsCatalog.h"
#include "uSettingsCheck.h"

#include <algorithm>
#include <istream>
#include <ostream>

namespace corvane {
namespace {

// A trailing carriage return is dropped, so a password piped with Windows line ends matches what
// was typed; at end of input the result is an empty string.
std::string ReadPasswordLine(std::istream& in) {
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// Tabs go only between values: {"a","b"} gives "a\tb", with no tab at the end.
std::string Joined(const std::vector<std::string>& values) {
    std::string line;
    for (size_t i = 0; i < values.size(); ++i)
        line += (i ? "\t" : "") + values[i];
    return line;
}

void PrintConnection(std::ostream& out, const TTbl_DB_INFO& r) {
    out << Joined({r.LINK_KEY, r.LINK_NM, r.DB_KIND, r.IP, r.PORT, r.DB_NM, r.LINK_STATE}) << "\n";
}

// Returns false with a message both when the check throws and when no certificate key is stored;
// the message names the field that the current kind keeps its key in.
bool RequireAuthentication(const TConfigController& controller) {
    bool stored = false;
    try {
        stored = controller.HasStoredAuthentication();
    } catch (const std::exception& e) {
        ShowMessage(e.what());
        return false;
    }
    if (!stored)
        ShowMessage(std::string("저장된 인증 정보가 없습니다. 먼저 auth 로 인증해 주세요 (") +
                    (controller.IsPellomyKind() ? "USE_INTT_ID" : "CERT_KEY") + ")");
    return stored;
}

// Parse's n == 3 check guarantees that cmd holds "auth", SITEKEY and ID. The stored credentials
// are loaded first, so fields this command does not set keep their saved values.
int Auth(TConfigController& controller, const std::vector<std::string>& cmd, std::istream& in) {
    TCredentials c;
    try {
        c = controller.LoadCredentials();
        // LoadURLs sits in the same try, so if either read throws the credentials start empty.
        controller.LoadURLs();
    } catch (const std::exception& e) {
        // A damaged credentials file is replaced by the new authentication.
        ShowMessage(e.what());
        c = TCredentials{};
    }
    c.SiteKey = cmd[1];
    c.ID = cmd[2];
    c.Pass = ReadPasswordLine(in);
    return controller.Authenticate(c) ? kConfigExitOk : kConfigExitFailed;
}

// Saves controller.Connections() through WriteDBInfoList; a write error is shown and becomes
// status kConfigExitFailed.
int SaveConnectionList(TConfigController& controller) {
    try {
        WriteDBInfoList(controller.Connections());
    } catch (const std::exception& e) {
        ShowMessage(std::string("설정 파일을 저장하지 못했습니다\r\n") + e.what());
        return kConfigExitFailed;
    }
    return kConfigExitOk;
}

void PrintSite(std::ostream& out, const TTbl_Site_INFO& s) {
    out << Joined({s.LINK_NM, s.DB_KIND, s.BIZ_NM, s.BIZ_REG_NO}) << "\n";
}

// Removes the connection and, as the window's save does, its sites; both settings files are
// rewritten together or left as they were. The removed connection and sites go to the output.
int RemoveConnection(TConfigController& controller, const std::string& key, std::ostream& out) {
    // Loaded without testing, because removing a connection needs no contact with its server.
    controller.LoadConnections(false);
    auto& list = controller.Connections();
    // find_if stops at the first record with this key; when the key is shared, only that record is
    // removed.
    auto found = std::find_if(list.begin(), list.end(), [&](const auto& c) { return c->LINK_KEY == key; });
    if (found == list.end()) {
        ShowMessage("등록된 연결이 없습니다 [" + key + "]");
        return kConfigExitFailed;
    }
    TSiteInfoList sites;
    try {
        ReadSiteInfoList(sites);
    } catch (const std::exception& e) {
        ShowMessage(std::string("사업장 설정 파일을 읽지 못해 아무것도 삭제하지 않았습니다\r\n") + e.what());
        return kConfigExitFailed;
    }
    TTbl_DB_INFO removed;
    // Copied before DeleteConnection destroys the record that found points to, so it can still be
    // compared and printed afterwards.
    removed.Assign(**found);
    // A key that another connection shares (a section copied by hand) does not tell the sites apart;
    // then a site goes only when it also lies on the removed connection's server and database.
    const bool shared =
        std::count_if(list.begin(), list.end(), [&](const auto& c) { return c->LINK_KEY == key; }) > 1;
    auto belongs = [&](const TTbl_Site_INFO& s) {
        if (s.LINK_KEY != key)
            return false;
        // Example: with two connections keyed K, a site keyed K on another IP or port is kept.
        // DB_NM is compared only for SQL Server, because a Firebird site's DB_NM is its workplace
        // alias, not the connection's.
        return !shared || (s.IP == removed.IP && s.PORT == removed.PORT &&
                           (removed.DB_KIND != kMsSqlDbKind || s.DB_NM == removed.DB_NM));
    };
    TSiteInfoList kept, removedSites;
    for (auto& s : sites)
        (belongs(*s) ? removedSites : kept).push_back(std::move(s));
    // The index is taken from the iterator before the erase, because the erase invalidates the
    // iterator.
    controller.DeleteConnection(static_cast<size_t>(found - list.begin()));
    try {
        // Printing happens only after this write succeeds, so the output lists only removals that
        // were saved.
        WriteLinkSettings(controller.Connections(), kept);
    } catch (const std::exception& e) {
        ShowMessage(std::string("설정 파일을 저장하지 못했습니다\r\n") + e.what());
        return kConfigExitFailed;
    }
    PrintConnection(out, removed);
    for (const auto& s : removedSites)
        PrintSite(out, *s);
    ShowMessage("연결을 삭제했습니다: " + removed.LINK_NM + " (사업장 " +
                std::to_string(removedSites.size()) + "곳도 삭제했습니다)");
    return kConfigExitOk;
}

// Parse lets through only list, add with a checked count, or remove, so the final branch handles
// remove, and for add mssql the indices up to cmd[7] exist.
int DbCommand(TConfigController& controller, const std::vector<std::string>& cmd, std::istream& in,
              std::ostream& out) {
    if (!RequireAuthentication(controller))
        return kConfigExitFailed;
    const std::string& what = cmd[1];
    if (what == "list") {
        controller.LoadConnections();
        for (const auto& r : controller.Connections())
            PrintConnection(out, *r);
        return kConfigExitOk;
    }
    if (what == "add") {
        // Parse accepts only "mssql" and "firebird", so anything other than mssql here is
        // firebird.
        bool msSql = cmd[2] == "mssql";
        if (!msSql && controller.IsPellomyKind()) {
            ShowMessage("이 설치에는 MS-SQL 연결만 등록할 수 있습니다");
            return kConfigExitFailed;
        }
        // The current list is read untested so that the new record is appended to it and the whole
        // list is written.
        controller.LoadConnections(false);
        auto record = controller.NewConnection(msSql);
        record->LINK_NM = cmd[3];
        record->IP = cmd[4];
        record->PORT = cmd[5];
        if (msSql) {
            // Firebird records skip these fields: NewConnection already filled DB_NM and the login
            // from the settings.
            record->DB_NM = cmd[6];
            record->ID = cmd[7];
            record->PASS = ReadPasswordLine(in);
        }
        // ConfirmConnection checks the password and the port and opens the database; on success it
        // sets LINK_STATE to connected, and that state is what gets saved and printed.
        if (!controller.ConfirmConnection(*record, true))
            return kConfigExitFailed;
        controller.AddConnection(std::move(record));
        int status = SaveConnectionList(controller);
        if (status == kConfigExitOk)
            PrintConnection(out, *controller.Connections().back());
        return status;
    }
    return RemoveConnection(controller, cmd[2], out);
}

int SaveCommand(TConfigController& controller, std::ostream& out) {
    if (!RequireAuthentication(controller))
        return kConfigExitFailed;
    controller.LoadConnections();
    // LoadSites refuses when any connection's LINK_STATE is failed.
    if (!controller.LoadSites())
        return kConfigExitFailed;
    for (const auto& s : controller.Sites())
        PrintSite(out, *s);
    // The sites are printed and flushed before Save, so standard output shows what is about to be
    // written even when setting the link flags then fails.
    out.flush();
    return controller.Save() ? kConfigExitOk : kConfigExitFailed;
}

} // namespace

// Only the command word and the number of arguments are checked here. On any mismatch Error is set
// and Command is cleared, so RunConfigCommand returns kConfigExitNotStarted for it.
TConfigCommandLine TConfigCommandLine::Parse(const std::vector<std::string>& args) {
    TConfigCommandLine c;
    if (args.empty()) {
        c.Window = true;
        return c;
    }
    const std::string& first = args[0];
    if (first == "--help" || first == "-h" || first == "help") {
        c.Help = true;
        return c;
    }
    c.Command = args;
    // The lambda sets the error and returns a copy of c, so each return wrong(...) both records
    // the error and ends Parse.
    auto wrong = [&](const std::string& why) {
        c.Error = why;
        c.Command.clear();
        return c;
    };
    const size_t n = args.size();
    if (first == "auth")
        return n == 3 ? c : wrong("auth: 사업자번호와 ID가 필요합니다 (비밀번호는 표준 입력 한 줄)");
    if (first == "save")
        return n == 1 ? c : wrong("save: 인수가 필요 없습니다");
    if (first == "access-code")
        return n == 1 ? c : wrong("access-code: 인수가 필요 없습니다 (새 코드는 표준 입력 한 줄)");
    if (first == "db") {
        if (n == 2 && args[1] == "list")
            return c;
        if (n == 3 && args[1] == "remove")
            return c;
        // The kind in args[2] is checked before the count, so "db add mssql x" gets the mssql
        // usage rather than the general db one; n == 8 means "db add mssql" plus NAME IP PORT
        // DATABASE USER.
        if (n >= 3 && args[1] == "add" && args[2] == "mssql")
            return n == 8 ? c : wrong("db add mssql: NAME IP PORT DATABASE USER 가 필요합니다");
        if (n >= 3 && args[1] == "add" && args[2] == "firebird")
            return n == 6 ? c : wrong("db add firebird: NAME IP PORT 가 필요합니다");
        return wrong("db: list, add mssql, add firebird, remove 중 하나가 필요합니다");
    }
    return wrong("알 수 없는 명령입니다: " + first);
}

std::string TConfigCommandLine::Usage() {
    return "Usage:\n"
           "  CorvaneConfig [/develop]                      the configuration window\n"
           "  CorvaneConfig [/develop] auth SITEKEY ID      authenticate (password: one line on standard "
           "input)\n"
           "  CorvaneConfig [/develop] db list              registered connections with their state\n"
           "  CorvaneConfig [/develop] db add mssql NAME IP PORT DATABASE USER   (password on standard "
           "input)\n"
           "  CorvaneConfig [/develop] db add firebird NAME IP PORT\n"
           "  CorvaneConfig [/develop] db remove LINK_KEY     the connection and its sites\n"
           "  CorvaneConfig [/develop] save                 read the sites, write the settings and link "
           "flags\n"
           "  CorvaneConfig [/develop] access-code          new access code of the hidden panel (standard "
           "input)\n"
           "  CorvaneConfig --help\n"
           "Exit status: 0 success, 1 failure, 2 wrong command line or not started.\n"
           "Messages go to standard error; results to standard output (tab-separated).\n";
}

// access-code is handled before anything else is loaded: it needs no project kind, data module or
// authentication.
int RunConfigCommand(const TConfigCommandLine& commandLine, std::istream& in, std::ostream& out) {
    const auto& cmd = commandLine.Command;
    if (cmd.empty())
        return kConfigExitNotStarted;
    if (cmd[0] == "access-code") {
        // An empty line, which includes end of input, is refused rather than stored as a code.
        std::string code = ReadPasswordLine(in);
        if (code.empty()) {
            ShowMessage("새 접근 코드를 입력해 주세요");
            return kConfigExitFailed;
        }
        try {
            SetAccessCode(code);
        } catch (const std::exception& e) {
            ShowMessage(e.what());
            return kConfigExitFailed;
        }
        return kConfigExitOk;
    }
    TWizardDataModule dataModule;
    TConfigController controller(dataModule);
    // Without the project kind file nothing runs and the status is 2; a kind file that fails to
    // read still lets the command go on, with an empty kind.
    if (!controller.LoadProjectKind())
        return kConfigExitNotStarted;
    try {
        // A failure here is only reported: auth reads the addresses again, and db and save go on
        // with whatever addresses the controller holds.
        controller.LoadURLs();
    } catch (const std::exception& e) {
        ShowMessage(e.what());
    }
    // Every command works on what it read of the settings; one it could not read stops it.
    if (auto unreadable = FirstUnreadableSettingsFile(controller.SettingsFilesItRewrites());
        !unreadable.empty()) {
        ShowMessage("설정 파일을 읽을 수 없습니다\r\n" + unreadable);
        return kConfigExitFailed;
    }
    if (cmd[0] == "auth")
        return Auth(controller, cmd, in);
    if (cmd[0] == "db")
        return DbCommand(controller, cmd, in, out);
    // Every other command returned above, so only save reaches this line.
    return SaveCommand(controller, out);
}

} // namespace corvane
