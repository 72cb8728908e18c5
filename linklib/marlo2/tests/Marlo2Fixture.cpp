#include "Marlo2Fixture.h"

#include "LinkTestContext.h"
#include "WizardVar.h"
#include "uLinkClasses.h"
#include "uLinkKinds.h"
#include "uLink_Module.h"
#include "uMarlo2Testkit.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace corvane::test {

std::string ShellQuoted(const std::string& s) {
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

namespace {

// The template files of this process, made on first use: creating a database with its schema
// takes seconds (one forced write per commit), copying the file takes milliseconds.
std::string TemplatePath(const FirebirdServer& Server, bool WithSeed) {
    static std::mutex lock;
    static std::map<bool, std::string> made;
    std::lock_guard guard(lock);
    if (auto it = made.find(WithSeed); it != made.end())
        return it->second;
    const std::string name = "m2tpl-" + std::to_string(::getpid()) + (WithSeed ? "-seed" : "");
    std::string script = testkit::Marlo2SchemaSql({kYear, kPrevYear});
    if (WithSeed)
        script += testkit::Marlo2SeedSql(kYear);
    const std::string dsn = Server.CreateDatabase(name, script);
    // The copies are scratch databases: no forced write on every commit.
    const std::string gfix = "gfix -write async -user SYSDBA -password " + ShellQuoted(Server.Password) +
                             " " + ShellQuoted(dsn) + " >/dev/null 2>&1";
    if (std::system(gfix.c_str()) != 0)
        throw std::runtime_error("gfix failed on " + dsn);
    return made[WithSeed] = Server.DbDir + "/" + name + ".fdb";
}

struct TemplateCleanup {
    ~TemplateCleanup() {
        std::error_code ec;
        if (auto server = FirebirdServer::Find())
            for (const char* suffix : {"", "-seed"})
                std::filesystem::remove(
                    server->DbDir + "/m2tpl-" + std::to_string(::getpid()) + suffix + ".fdb", ec);
    }
} templateCleanup;

std::atomic<int> databaseCounter{0};

} // namespace

TMarlo2Database::TMarlo2Database(const FirebirdServer& Server, bool WithSeed) : server_(Server) {
    const std::string tpl = TemplatePath(Server, WithSeed);
    const std::string name = "m2-" + std::to_string(::getpid()) + "-" + std::to_string(++databaseCounter);
    path_ = Server.DbDir + "/" + name + ".fdb";
    std::filesystem::copy_file(tpl, path_, std::filesystem::copy_options::overwrite_existing);
    name_ = Server.DatabaseName(name);
}

TMarlo2Database::~TMarlo2Database() {
    conn_.Close();
    std::error_code ec;
    std::filesystem::remove(path_, ec);
}

TDbConnection& TMarlo2Database::Conn() {
    if (!conn_.Connected())
        conn_.OpenFirebird(name_, "SYSDBA", server_.Password);
    return conn_;
}

void TMarlo2Database::Exec(const std::string& Sql, const TDbParams& Params) {
    Conn().Execute(Sql, Params);
}

TDbRows TMarlo2Database::Rows(const std::string& Sql, const TDbParams& Params) {
    return Conn().Execute(Sql, Params);
}

std::string TMarlo2Database::Value(const std::string& Sql, const TDbParams& Params) {
    auto rows = Rows(Sql, Params);
    if (rows.Rows.empty() || rows.Rows[0].empty() || !rows.Rows[0][0])
        return {};
    return *rows.Rows[0][0];
}

long long TMarlo2Database::Count(const std::string& Table, const std::string& Where,
                                 const TDbParams& Params) {
    return std::stoll(
        Value("SELECT COUNT(*) FROM " + Table + (Where.empty() ? "" : " WHERE " + Where), Params));
}

std::string Cell(const TDbRows& Rows, std::size_t Row, const std::string& Column) {
    for (std::size_t c = 0; c < Rows.Columns.size(); ++c)
        if (Rows.Columns[c] == Column)
            return Rows.Rows.at(Row).at(c).value_or("");
    throw std::out_of_range("no column " + Column);
}

TLinkEnvironment::TLinkEnvironment() {
    Sim.Start();
    Sim.AddCompany(SiteKey, "admin", "secret", CertKey);
    TInstallation installation{Sim.CorvaneUrl(), SiteKey, "admin", "secret", CertKey};
    test::WriteInstallation(Folder(), installation);
}

TLinkEnvironment::~TLinkEnvironment() {
    Sim.Stop();
}

std::vector<std::string> TLinkEnvironment::RunLogMessages() {
    return RunLogLines();
}

std::vector<TJson> TLinkEnvironment::Requests(const std::string& ApiKey) const {
    std::vector<TJson> out;
    for (const auto& r : Sim.ReceivedFor(ApiKey))
        out.push_back(r.request);
    return out;
}

TSiteSpec FirebirdSite(const FirebirdServer& Server, const TMarlo2Database& Db, const std::string& BizNm,
                       const std::string& BizNo, const std::string& WoplCd) {
    TSiteSpec s;
    s.DB_KIND = "FIRE BIRD";
    s.LINK_NM = BizNm;
    s.BIZ_REG_NO = TLinkEnvironment::SiteKey;
    s.IP = Server.Host;
    s.PORT = Server.Port;
    s.DB_NM = Db.Path();
    s.WOPL_CD = WoplCd;
    s.BIZ_NO = BizNo;
    s.BIZ_NM = BizNm;
    return s;
}

bool RunAndDropTheWaitingAttachment(const FirebirdServer& Server, const TMarlo2Database& Db,
                                    const std::string& HoldSql, const std::string& WaitingText,
                                    const std::function<void()>& Run, TWaiterFault Fault) {
    TDbConnection holder("holder");
    holder.OpenFirebird(Db.Name(), "SYSDBA", Server.Password);
    holder.StartTransaction();
    holder.Execute(HoldSql);
    std::atomic<bool> dropped = false;
    std::atomic<bool> runEnded = false;
    std::thread watcher([&] {
        try {
            TDbConnection admin("admin");
            admin.OpenFirebird(Db.Name(), "SYSDBA", Server.Password);
            // The statement text is a blob, which the driver binds no text parameter against.
            // MON$TIMESTAMP is when the statement's current execution began.
            const std::string active =
                "SELECT MON$ATTACHMENT_ID, MON$STATEMENT_ID, CAST(MON$TIMESTAMP AS VARCHAR(30))"
                " FROM MON$STATEMENTS WHERE MON$STATE = 1 AND MON$ATTACHMENT_ID <> CURRENT_CONNECTION"
                " AND MON$SQL_TEXT CONTAINING CAST(:text AS VARCHAR(200))";
            const TDbParams text{{"text", WaitingText}};
            // An active statement is not yet a waiting one: the run's other updates of the table
            // (the rows before the held one) are active for a moment too, and acting on one of
            // them would let the held row through. Only an execution that is still the same one
            // a while later waits for the held row.
            using Clock = std::chrono::steady_clock;
            std::vector<std::optional<std::string>> seen;
            Clock::time_point seenAt{};
            // Every statement reads a fresh snapshot of the monitoring tables (its own transaction).
            for (int i = 0; i < 600 && !runEnded; ++i) {
                const auto rows = admin.Execute(active, text).Rows;
                const auto now = Clock::now();
                if (rows.empty()) {
                    seen.clear();
                } else if (seen != rows.front()) {
                    seen = rows.front();
                    seenAt = now;
                } else if (now - seenAt >= std::chrono::milliseconds(300)) {
                    if (Fault == TWaiterFault::Conflict) {
                        holder.Commit();
                        dropped = true;
                        return;
                    }
                    admin.Execute("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = :id",
                                  {{"id", TDbValue(std::stoll(seen.at(0).value_or("0")))}});
                    dropped = true;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        } catch (const std::exception& e) {
            ADD_FAILURE() << "watching the run's statements: " << e.what();
        }
        holder.Rollback();
    });
    try {
        Run();
    } catch (...) {
        runEnded = true;
        watcher.join();
        throw;
    }
    runEnded = true;
    watcher.join();
    return dropped;
}

void Marlo2Test::SetUp() {
    server_ = FirebirdServer::Find();
    if (!server_)
        GTEST_SKIP()
            << "no Firebird test server (run scripts/firebird-test-server.sh start and set CORVANE_FB_ROOT)";
    env_ = std::make_unique<TLinkEnvironment>();
    db_ = std::make_unique<TMarlo2Database>(*server_);
    site_ = FirebirdSite(*server_, *db_);
    env_->WriteSites({site_});
}

void Marlo2Test::TearDown() {
    RunLogBuffer.reset();
    db_.reset();
    env_.reset();
}

bool Marlo2Test::RunMarlo2(const std::string& From, const std::string& To) {
    return RunLinkModule(kMarlo2LinkClass, From, To);
}

TJson Marlo2Test::SentRecords(const std::string& ApiKey, const std::string& RecordKey) {
    auto requests = env_->Requests(ApiKey);
    if (requests.size() != 1)
        throw std::runtime_error(ApiKey + ": " + std::to_string(requests.size()) +
                                 " requests instead of one");
    return requests[0]["REQ_DATA"][0][RecordKey];
}

} // namespace corvane::test
