// Link runs in a process of their own through the built cvLink.so: a whole run of the demo
// company, and a run killed in the middle of a step.

#include "OrvantaTestEnv.h"
#include "WizardVar.h"
#include "uSettingsCatalog.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

using namespace corvane;
using namespace corvane::test;
using corvane::sim::TSimFailure;
using Json = corvane::sim::Json;

namespace {

pid_t StartChild(const std::vector<std::string>& args = {}) {
    const std::string program = BinFolder() + "orvanta_link_child";
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

int WaitChild(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// True while another connection holds a write transaction on the file (it has written).
bool WriterActive(const std::string& dbFile) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(dbFile.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    sqlite3_busy_timeout(db, 0);
    const bool busy = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_BUSY;
    if (!busy)
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return busy;
}

template <class Pred> bool WaitFor(Pred pred, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(OrvantaProcess, TheDemoCompanyRunsThroughTheBuiltLibrary) {
    OrvantaEnv env(testkit::TOrvantaSeed::Demo);
    const Json demo = Json::parse(testkit::OrvantaDemoResolutionsJson());
    env.Sim.Seed(demo);
    const Json& company = demo["companies"][0];
    CorvaneInfoSettings info;
    info.SITEKEY = company["REP_BIZ_REG_NO"];
    info.CERT_KEY = company["CERT_KEY"];
    WriteCorvaneInfo(info);
    env.SetSites({{"1000", "한빛정밀 본사", "orvanta.db"}, {"2000", "한빛정밀 해온공장", "orvanta.db"}});

    EXPECT_EQ(WaitChild(StartChild()), 0);

    EXPECT_EQ(env.RunLog(), Concat(SiteRunLog("한빛정밀 본사"), SiteRunLog("한빛정밀 해온공장")));
    // Every staged row went out, except the cards the service never gets.
    for (const char* table :
         {"LK_BA_SITE", "LK_BA_DEPT", "LK_BA_BIZSECTION", "LK_BA_EMP_INFO", "LK_SL_ACC_CD", "LK_BA_ARAP_CD"})
        EXPECT_EQ(env.Count(std::string("SELECT COUNT(*) FROM ") + table + " WHERE TRMS_STS IN ('ES', 'EG')"),
                  0)
            << table;
    EXPECT_EQ(Texts(env.Sql("SELECT CardNo FROM LK_CATS_TMP_CARDINFO WHERE TRMS_STS = 'ES' ORDER BY 1")),
              (std::vector<std::vector<std::string>>{{"5241990011220005"}, {"9430556677880004"}}));
    EXPECT_EQ(
        Texts(env.Sql("SELECT SEQ FROM CATS_TMP_APPROVAL WHERE ifnull(CVTRANS_YN, 'N') <> 'Y' ORDER BY 1")),
        (std::vector<std::vector<std::string>>{{"1009"}, {"1010"}}));
    // Card resolutions of both sites, expense resolutions booked, the October payment reported.
    EXPECT_EQ(env.Count("SELECT COUNT(*) FROM CATS_TMP_APPROVAL WHERE JEOKYO_PPP IS NOT NULL"), 3);
    EXPECT_EQ(env.Count("SELECT COUNT(*) FROM SL_TRMAST"), 4);
    EXPECT_EQ(env.Count("SELECT COUNT(*) FROM LK_FC_COA_KGAAP WHERE PAYLINK_YN = 'Y'"), 2);
    for (const char* api : {"resollist_card_l001", "resollist_cash_l001"})
        for (const char* biz : {"1000", "2000"})
            EXPECT_TRUE(env.Sim.PendingResolutions(api, biz).empty()) << api << " " << biz;
}

// Where the child is stopped: the step committed its rows and waits for the service's answer to
// its receipt.
struct KillPoint {
    const char* Name;
    const char* ListApi;
    Json Resolutions;
    const char* StepRowsSql; // what the step had written, counted afterwards
};

TEST(OrvantaProcess, KillingTheRunBeforeItsReceiptIsAnsweredKeepsTheBookingsForTheNextRunToConfirm) {
    const KillPoint points[] = {
        {"card resolutions", "resollist_card_l001",
         Json::parse(R"([{"APPR_SEQ_NO":"C-1","RESOLLIST_SEQ_NO":"1","APPR_NO":"10000001","CLASS1":"1",
            "CARD_NO":"1111222233334444","BIGO":"식대","APPR_STS":"3","ACC_CD":"81100","BIZUNIT_CD":"S10",
            "BIZUNIT_NM":"공통","DEPT_CD":"D100","EMP_NO":"E001"}])"),
         "SELECT COUNT(*) FROM CATS_TMP_APPROVAL WHERE JEOKYO_PPP IS NOT NULL"},
        {"expense resolutions", "resollist_cash_l001",
         Json::parse(R"([{"APPR_SEQ_NO":"R1","RESOLLIST_SEQ_NO":"1","DRAFT_DATE":"20261205","BIZ_NO":"1000",
            "DEPT_CD":"D100","EMP_NO":"E001","APPR_SUBJ":"출장","APPR_CONT":"출장","USE_AMT":1000,"PAY_METHOD":"1",
            "EXP_DATE":"20261203","BIGO":"고속열차","BIZUNIT_CD":"S10","PAY_PLAN_DATE":"20261215","ACC_CD":"81200",
            "ARAP_CD":"2110","BANK_CD":"004","ACCOUNT_NO":"123"}])"),
         "SELECT (SELECT COUNT(*) FROM LK_SL_TRMAST) + (SELECT COUNT(*) FROM LK_FC_COA_KGAAP) + "
         "(SELECT COUNT(*) FROM SL_TRMAST) + (SELECT COUNT(*) FROM FC_PLAN)"},
    };
    for (const auto& p : points) {
        SCOPED_TRACE(p.Name);
        OrvantaEnv env;
        env.Sim.AddResolutions(p.ListApi, kSiteBizNo, p.Resolutions);
        env.Sim.SetFailure("resollist_rcv_c001", TSimFailure::Delayed(std::chrono::seconds(60)));

        const pid_t child = StartChild();
        ASSERT_GT(child, 0);
        ASSERT_TRUE(WaitFor([&] {
            try {
                return env.Count(p.StepRowsSql) > 0;
            } catch (const std::exception&) {
                return false; // the file is locked for the commit
            }
        })) << "the step never committed";
        kill(child, SIGKILL);
        EXPECT_EQ(WaitChild(child), -SIGKILL);

        // The steps before it and the step's own bookings are committed; the service, which never
        // answered, still offers the resolution.
        EXPECT_EQ(env.Value("SELECT TRMS_STS FROM LK_BA_DEPT"), "EE");
        EXPECT_EQ(env.Value("SELECT CVTRANS_YN FROM CATS_TMP_APPROVAL WHERE SEQ = 1"), "Y");
        EXPECT_FALSE(WriterActive(env.DbFile));
        const long long written = env.Count(p.StepRowsSql);
        EXPECT_GT(written, 0);
        EXPECT_EQ(env.Sim.PendingResolutions(p.ListApi, kSiteBizNo).size(), 1u);

        // The next run confirms it and books nothing twice.
        env.Sim.ClearFailures();
        env.Sim.ClearReceived();
        EXPECT_TRUE(env.Run());
        EXPECT_EQ(env.Count(p.StepRowsSql), written);
        EXPECT_EQ(env.Sim.ReceivedFor("resollist_rcv_c001").size(), 1u);
        EXPECT_TRUE(env.Sim.PendingResolutions(p.ListApi, kSiteBizNo).empty());
    }
}

} // namespace
