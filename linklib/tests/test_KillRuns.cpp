// The kill test: the headless runner (CorvaneLinkData_Real --headless --once) links thousands of
// staged rows and a stream of resolutions of each ERP line while it is killed with SIGKILL at
// random moments and the stand-in service fails, refuses or delays some requests. Afterwards it
// runs until nothing is left, and then:
//   - no staged row is lost, and every row marked sent was accepted by the service in the values
//     it holds now;
//   - every resolution the service offered is booked exactly once and confirmed;
//   - the database is sound and holds no lock, and no single-instance lock is left behind.
//
// The short form runs in CI. The long form runs by hand (scripts/kill-test.sh) with
//   CORVANE_KILL_COUNT  kills per line (default 12)
//   CORVANE_KILL_SEED   seed of the random choices (default: from the clock; always printed)
//   CORVANE_KILL_ROWS   staged rows per line (default 2000)

#include "LinkTestContext.h"
#include "TdsSimProcess.h"
#include "TestSupport.h"
#include "uSingleInstance.h"
#include "uTextFile.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace corvane::test {
namespace {

using sim::TSimFailure;
using Clock = std::chrono::steady_clock;

int EnvNumber(const char* name, long long fallback) {
    const char* v = std::getenv(name);
    return v && *v ? static_cast<int>(std::strtoll(v, nullptr, 10)) : static_cast<int>(fallback);
}

struct LineParam {
    const char* Name;
    TErpTestContextFactory Make;
};

void PrintTo(const LineParam& p, std::ostream* os) {
    *os << p.Name;
}

// A staging table under test: its push's API id and record array, the key column and the value
// column that a new version of a row changes.
struct Staged {
    const char* Table;
    const char* ApiKey;
    const char* RecordKey;
    const char* KeyColumn;
    const char* ValueColumn;
    const char* Insert;
};

const Staged kStaged[] = {
    {"LK_BA_DEPT", "dept_rel_c001", "DEPT_REC", "DEPT_CD", "DEPT_NM",
     "INSERT INTO LK_BA_DEPT (DEPT_CD, USE_YN, DEPT_NM, DEL_YN, TRMS_STS, LINK_CD) VALUES (:k, 'Y', :v, 'N', "
     "'ES', '6000')"},
    {"LK_BA_EMP_INFO", "user_rel_c001", "USER_REC", "EMP_NO", "EMP_NM",
     "INSERT INTO LK_BA_EMP_INFO (EMP_NO, EMP_NM, DEL_YN, TRMS_STS, LINK_CD) VALUES (:k, :v, 'N', 'ES', "
     "'6000')"},
};

// The runner as a child process on the line's program folder.
class TRunner {
public:
    TRunner(const std::string& home) {
        const std::string program = BinFolder() + "CorvaneLinkData_Real";
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string v = *e;
            if (v.rfind("CORVANE_HOME=", 0) != 0 && v.rfind("CORVANE_TEST_HTTP_TIMEOUT_MS=", 0) != 0)
                env.push_back(v);
        }
        env.push_back("CORVANE_HOME=" + home);
        // Delayed answers beyond one second are time-outs.
        env.push_back("CORVANE_TEST_HTTP_TIMEOUT_MS=1000");
        std::vector<char*> envp;
        for (auto& v : env)
            envp.push_back(v.data());
        envp.push_back(nullptr);
        std::string a0 = program, a1 = "--headless", a2 = "--once";
        char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        started_ = Clock::now();
    }
    ~TRunner() {
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            Wait();
        }
    }
    bool Started() const { return pid_ > 0; }
    // Waits at most until the deadline; true when the runner has ended.
    bool WaitUntil(Clock::time_point deadline) {
        while (!ended_ && Clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                Ended(status);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return ended_;
    }
    void Kill() {
        ::kill(pid_, SIGKILL);
        Wait();
    }
    void Wait() {
        int status = 0;
        if (!ended_ && waitpid(pid_, &status, 0) == pid_)
            Ended(status);
    }
    // The exit status, or -signal.
    int Status() const { return status_; }
    std::chrono::milliseconds Took() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(ended_at_ - started_);
    }

private:
    void Ended(int status) {
        ended_ = true;
        ended_at_ = Clock::now();
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = 0;
    Clock::time_point started_, ended_at_;
};

class KillRuns : public ::testing::TestWithParam<LineParam> {
protected:
    void SetUp() override {
        if (ErpThroughTdsSim() && std::string(GetParam().Name) != "Orvanta")
            GTEST_SKIP() << "the " << GetParam().Name
                         << " ERP is a Firebird database either way: its kill run is the first variant's";
        line_ = GetParam().Make();
        if (!line_)
            GTEST_SKIP() << "no " << GetParam().Name
                         << " ERP here (run scripts/firebird-test-server.sh start and set CORVANE_FB_ROOT)";
        if (!FileExists(BinFolder() + "CorvaneLinkData_Real") || !FileExists(BinFolder() + "cvLink.so"))
            GTEST_SKIP() << "the runner and the link library are not built";
    }
    void TearDown() override { line_.reset(); }

    // Stages rows versions: count new rows per table, or a new version of some staged rows.
    void StageRows(int count) {
        auto conn = line_->Connect();
        conn->StartTransaction();
        for (const auto& t : kStaged)
            for (int i = 0; i < count; ++i) {
                const std::string key = std::string(t.Table == std::string("LK_BA_DEPT") ? "KD" : "KE") +
                                        std::to_string(100000 + i);
                const std::string value = "이름 " + key + " v0";
                conn->Execute(t.Insert, {{"k", key}, {"v", value}});
                versions_[t.Table][key] = value;
            }
        conn->Commit();
    }
    void Restage(int round, int count) {
        auto conn = line_->Connect();
        conn->StartTransaction();
        for (const auto& t : kStaged) {
            auto& rows = versions_[t.Table];
            for (int i = 0; i < count; ++i) {
                auto it = rows.begin();
                std::advance(it, std::uniform_int_distribution<std::size_t>(0, rows.size() - 1)(random_));
                it->second = "이름 " + it->first + " v" + std::to_string(round);
                conn->Execute(std::string("UPDATE ") + t.Table + " SET " + t.ValueColumn +
                                  " = :v, TRMS_STS = 'ES' WHERE " + t.KeyColumn + " = :k",
                              {{"v", it->second}, {"k", it->first}});
            }
        }
        conn->Commit();
    }

    // A few new resolutions: card approvals in order, one expense resolution.
    void OfferResolutions(int round) {
        if (nextCard_ <= kCards) {
            const int n = nextCard_++;
            const std::string remark = "결의 " + std::to_string(n);
            line_->Sim().AddResolutions(
                "resollist_card_l001", line_->SiteBizNo(),
                TJson::array({line_->CardResolution(n, "KC-" + std::to_string(n), remark)}));
            cards_[n] = remark;
        }
        const std::string appr = "KX-" + std::to_string(round);
        line_->Sim().AddResolutions("resollist_cash_l001", line_->SiteBizNo(),
                                    TJson::array({line_->ExpenseResolution(appr, "1")}));
        expenses_.insert(appr);
    }

    // Some request fails, is refused or answers late this round.
    void InjectFailure() {
        static const char* const apis[] = {"site_rel_c001",       "dept_rel_c001",       "user_rel_c001",
                                           "resollist_card_l001", "resollist_cash_l001", "resollist_rcv_c001",
                                           "resollist_rcv_c001",  "resollist_rcv_c001"};
        line_->Sim().ClearFailures();
        std::uniform_int_distribution<int> pick(0, 9);
        const int kind = pick(random_);
        const std::string api =
            apis[std::uniform_int_distribution<std::size_t>(0, std::size(apis) - 1)(random_)];
        TSimFailure f;
        switch (kind) {
        case 0:
            f = TSimFailure::Result("600");
            break;
        case 1:
            f = TSimFailure::Status500();
            break;
        case 2:
            f = TSimFailure::Broken();
            break;
        case 3:
        case 4:
            f = TSimFailure::Delayed(
                std::chrono::milliseconds(std::uniform_int_distribution<int>(100, 1500)(random_)));
            break;
        default:
            return;
        }
        f.times = 1;
        line_->Sim().SetFailure(api, f);
        failures_++;
    }

    // Rows whose values the service never accepted: marked sent, but no accepted request holds
    // the row's key with its present value.
    std::vector<std::string> SentButNotAccepted(const Staged& t) {
        std::set<std::pair<std::string, std::string>> accepted;
        for (const auto& r : line_->Sim().ReceivedFor(t.ApiKey)) {
            if (r.resultCode != "0000" || r.request.is_null())
                continue;
            for (const auto& rec : r.request["REQ_DATA"][0][t.RecordKey])
                accepted.insert({rec.value(t.KeyColumn, ""), rec.value(t.ValueColumn, "")});
        }
        std::vector<std::string> wrong;
        auto conn = line_->Connect();
        const auto rows = conn->Execute(std::string("SELECT ") + t.KeyColumn + ", " + t.ValueColumn +
                                        " FROM " + t.Table + " WHERE TRMS_STS = 'EE'");
        for (const auto& row : rows.Rows)
            if (!accepted.count({row[0].value_or(""), row[1].value_or("")}))
                wrong.push_back(row[0].value_or("") + "=" + row[1].value_or(""));
        return wrong;
    }

    static constexpr int kCards = 40;
    std::unique_ptr<TErpTestContext> line_;
    std::mt19937 random_;
    std::map<std::string, std::map<std::string, std::string>> versions_; // table -> key -> value
    std::map<int, std::string> cards_;
    std::set<std::string> expenses_;
    int nextCard_ = 1;
    int failures_ = 0;
};

TEST_P(KillRuns, NothingIsLostSentTwiceOrBookedTwiceAndNoLockStays) {
    const int kills = EnvNumber("CORVANE_KILL_COUNT", 12);
    const int rows = EnvNumber("CORVANE_KILL_ROWS", 2000);
    const auto seed = static_cast<unsigned>(EnvNumber(
        "CORVANE_KILL_SEED", std::chrono::system_clock::now().time_since_epoch().count() % 1000000007));
    std::cout << "[kill test] " << GetParam().Name << ": seed " << seed << ", " << kills << " kills, " << rows
              << " rows (CORVANE_KILL_SEED=" << seed << " repeats it)" << std::endl;
    RecordProperty("seed", std::to_string(seed));
    random_.seed(seed);

    StageRows(rows / 2);
    line_->StageCardApprovals(kCards);
    line_->StageExpenseBooking();

    int killed = 0, rounds = 0;
    std::map<std::string, int> killedAfter;
    std::map<int, int> statuses;
    std::chrono::milliseconds startWindow(300), workWindow(3000);
    Clock::time_point firstRequest;
    const auto started = Clock::now();
    while (killed < kills && rounds < kills * 4) {
        ++rounds;
        OfferResolutions(rounds);
        if (rounds > 1)
            Restage(rounds, std::uniform_int_distribution<int>(0, 20)(random_));
        InjectFailure();
        const auto requestsBefore = line_->Sim().AllReceived().size();
        const auto requestsNow = [&] { return line_->Sim().AllReceived().size() - requestsBefore; };
        TRunner runner(line_->Folder());
        ASSERT_TRUE(runner.Started());
        // One kill in eight falls into the start (loading, settings, connecting); the others into the
        // link work, counted from the run's first request.
        bool ended = false;
        const bool atStart = std::uniform_int_distribution<int>(0, 7)(random_) == 0;
        if (atStart) {
            ended =
                runner.WaitUntil(Clock::now() + std::chrono::milliseconds(std::uniform_int_distribution<int>(
                                                    0, static_cast<int>(startWindow.count()))(random_)));
        } else {
            const auto work = std::chrono::milliseconds(std::uniform_int_distribution<long long>(
                0, static_cast<long long>(workWindow.count()))(random_));
            const auto limit = Clock::now() + std::chrono::seconds(30);
            while (requestsNow() == 0 && !(ended = runner.WaitUntil(Clock::now())) && Clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            firstRequest = Clock::now();
            ended = ended || runner.WaitUntil(Clock::now() + work);
        }
        if (ended) {
            statuses[runner.Status()]++;
        }
        if (ended && !atStart) {
            // Aim the kills at the work a run does now.
            const auto took =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - firstRequest);
            workWindow = std::max(std::chrono::milliseconds(100), took + took / 5);
        } else if (!ended) {
            runner.Kill();
            ++killed;
            const auto requests = requestsNow();
            killedAfter[requests == 0  ? "before the first request"
                        : requests < 4 ? "after 1-3 requests"
                                       : "after 4 or more requests"]++;
        }
    }
    line_->Sim().ClearFailures();

    // Run until nothing is left: a run that succeeds and leaves nothing pending.
    int finals = 0;
    bool done = false;
    while (!done && finals < 6) {
        ++finals;
        TRunner runner(line_->Folder());
        runner.Wait();
        ASSERT_NE(runner.Status(), 2)
            << "the runner refused to start: a single-instance lock was left behind";
        long long pending = 0;
        for (const auto& t : kStaged)
            pending += line_->Pending(t.Table);
        done = runner.Status() == 0 && pending == 0 &&
               line_->Sim().PendingResolutions("resollist_card_l001", line_->SiteBizNo()).empty() &&
               line_->Sim().PendingResolutions("resollist_cash_l001", line_->SiteBizNo()).empty();
    }
    std::cout << "[kill test] " << GetParam().Name << ": " << rounds << " runs, " << killed << " killed, "
              << failures_ << " with a failing request, " << finals << " runs to finish, "
              << std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started).count() << " s"
              << std::endl;
    EXPECT_GE(killed, kills) << "too few runs lasted long enough to be killed";
    EXPECT_TRUE(done) << "something was still left after " << finals << " runs";

    // No row lost: every staged key is there, marked sent in its last version.
    auto conn = line_->Connect();
    for (const auto& t : kStaged) {
        SCOPED_TRACE(t.Table);
        std::map<std::string, std::string> found;
        for (const auto& row :
             conn->Execute(std::string("SELECT ") + t.KeyColumn + ", " + t.ValueColumn + ", TRMS_STS FROM " +
                           t.Table + " WHERE " + t.KeyColumn + " LIKE 'K%'")
                 .Rows) {
            found[row[0].value_or("")] = row[1].value_or("");
            EXPECT_EQ(row[2].value_or(""), "EE") << row[0].value_or("");
        }
        EXPECT_EQ(found, versions_[t.Table]);
        const auto wrong = SentButNotAccepted(t);
        EXPECT_TRUE(wrong.empty()) << wrong.size()
                                   << " rows marked sent in values the service never accepted, e.g. "
                                   << wrong.front();
    }

    // Every resolution booked exactly once.
    for (const auto& [n, remark] : cards_)
        EXPECT_EQ(line_->CardRemark(n), remark) << "card resolution KC-" << n;
    std::map<std::string, long long> vouchers;
    for (const auto& row :
         conn->Execute(
                 "SELECT APPR_SEQ_NO, COUNT(DISTINCT SLTRKEY) FROM LK_FC_COA_KGAAP GROUP BY APPR_SEQ_NO")
             .Rows)
        vouchers[row[0].value_or("")] = std::stoll(row[1].value_or("0"));
    for (const auto& appr : expenses_)
        EXPECT_EQ(vouchers[appr], 1) << "expense resolution " << appr << " booked " << vouchers[appr]
                                     << " times";
    conn.reset();

    EXPECT_EQ(line_->DatabaseProblems(), "");
    {
        TSingleInstance instance("CorvaneLinkData_Real");
        EXPECT_TRUE(instance.Acquired()) << "the runner's single-instance lock stayed";
    }
    for (const auto& [when, count] : killedAfter)
        std::cout << "[kill test] " << GetParam().Name << ": " << count << " killed " << when << std::endl;
    for (const auto& [status, count] : statuses)
        std::cout << "[kill test] " << GetParam().Name << ": " << count << " runs ended with " << status
                  << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Lines, KillRuns,
                         ::testing::Values(LineParam{"Orvanta", &MakeOrvantaErpContext},
                                           LineParam{"Marlo2", &MakeMarlo2ErpContext}),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace corvane::test
