// The Orvanta link run over its sites, and what hostile service data can and cannot do.

#include "OrvantaTestEnv.h"
#include "WizardVar.h"
#include "uCorvane_Link.h"
#include "uEmbeddedEngine.h"

#include <gtest/gtest.h>
#include <map>
#include <set>

using namespace corvane;
using namespace corvane::test;
using Json = corvane::sim::Json;

namespace {

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::set<std::string> PulledBizNos(const OrvantaEnv& env) {
    std::set<std::string> out;
    for (const char* api : {"resollist_card_l001", "resollist_cash_l001"})
        for (const auto& r : env.Requests(api))
            out.insert(r["REQ_DATA"][0]["BIZ_NO"].get<std::string>());
    return out;
}

// (A trailing blank cannot reach the module: the settings file trims its values.)
TEST(OrvantaRun, OnlySitesOfKindMsSqlSpelledExactlyAreLinked) {
    OrvantaEnv env;
    env.SetSites({{"1000", "소문자", "orvanta.db", "ms-sql"},
                  {"2000", "다른 표기", "orvanta.db", "MSSQL"},
                  {"3000", "빈 종류", "orvanta.db", ""}});
    // Nothing to link is no successful run: the run fails and its one line says why.
    EXPECT_FALSE(env.Run());
    EXPECT_EQ(env.RunLog(), std::vector<std::string>{kNothingToLinkText});
    EXPECT_TRUE(env.Sim.AllReceived().empty());
    EXPECT_EQ(env.Count("SELECT COUNT(*) FROM LK_BA_DEPT WHERE TRMS_STS = 'ES'"), 1);
}

TEST(OrvantaRun, ASiteThatCannotBeConnectedEndsTheRun) {
    OrvantaEnv env;
    env.SetSites(
        {{"1000", "본사", "orvanta.db"}, {"2000", "지사", "missing.db"}, {"3000", "공장", "orvanta.db"}});
    {
        TraceCapture trace;
        EXPECT_FALSE(env.Run("", "", true));
        EXPECT_TRUE(trace.contains("적용대상자료 DB연결중 "));
    }
    EXPECT_EQ(env.RunLog(), Concat(SiteRunLog("본사"), {"지사 : DB연결 실패"}));
    // The failure line is followed by its cause: the driver's message.
    const auto causes = env.Causes();
    ASSERT_EQ(causes.size(), 1u);
    EXPECT_EQ(causes[0].rfind("지사 : DB연결 실패 원인 : ", 0), 0u) << causes[0];
    // The embedded engine names the file. Through FreeTDS the cause is the driver's last message,
    // the refused login (18456) that follows SQL Server's "cannot open database" (4060).
    if (env.ThroughTdsSim())
        EXPECT_NE(causes[0].find("Login failed"), std::string::npos) << causes[0];
    else
        EXPECT_NE(causes[0].find("missing.db"), std::string::npos) << causes[0];
    EXPECT_EQ(PulledBizNos(env), (std::set<std::string>{"1000"}));
}

TEST(OrvantaRun, SitesSharingADatabaseSendItsRowsOnceAndPullEachForItself) {
    OrvantaEnv env;
    env.SetSites({{"1000", "본사", "orvanta.db"}, {"2000", "공장", "orvanta.db"}});
    EXPECT_TRUE(env.Run());
    EXPECT_EQ(env.RunLog(), Concat(SiteRunLog("본사"), SiteRunLog("공장")));
    EXPECT_EQ(env.Requests("dept_rel_c001").size(), 1u);
    EXPECT_EQ(PulledBizNos(env), (std::set<std::string>{"1000", "2000"}));
}

// Service texts and ERP texts full of quotes, semicolons and SQL are stored and sent exactly as
// they are, and change nothing else. Each fits its column (a SQL Server refuses a longer one).
TEST(OrvantaInjection, HostileTextsAreStoredVerbatimAndChangeNothingElse) {
    OrvantaEnv env;
    const std::string nasty1 = "'); DELETE FROM CATS_TMP_APPROVAL; --";
    const std::string nasty2 = "x'OR'1'='1";
    const std::string nasty3 =
        "제목'; DROP TABLE LK_SL_TRMAST; -- \" ; UPDATE LK_BA_DEPT SET TRMS_STS = 'EE' /*";
    const std::string nasty4 = "R'1; DROP T; --";
    const std::string nasty5 = "'); DELETE T; --";
    env.Exec("INSERT INTO CATS_TMP_APPROVAL (SEQ, CLASS, CARDNO, APPRNO, TRACQ) VALUES (2, '1', "
             "'1111222233334444', 'A2', 'KB')");
    env.Exec("INSERT INTO LK_BA_DEPT (DEPT_CD, USE_YN, DEPT_NM, DEL_YN, TRMS_STS, LINK_CD) VALUES "
             "(:cd, 'Y', :nm, 'N', 'ES', '6000')",
             {{"cd", "Q'1;--"}, {"nm", nasty3}});

    Json card = Json::array();
    card.push_back({{"APPR_SEQ_NO", nasty4},
                    {"RESOLLIST_SEQ_NO", "1"},
                    {"APPR_NO", "A2"},
                    {"CLASS1", "1"},
                    {"CARD_NO", "1111222233334444"},
                    {"BIGO", nasty1},
                    {"APPR_STS", nasty2},
                    {"ACC_CD", "81100"},
                    {"BIZUNIT_CD", nasty5},
                    {"BIZUNIT_NM", nasty1},
                    {"DEPT_CD", nasty2},
                    {"EMP_NO", "E001"}});
    // Matches nothing: the quote is part of the value, not of the statement.
    card.push_back({{"APPR_SEQ_NO", "C-2"},
                    {"RESOLLIST_SEQ_NO", "1"},
                    {"APPR_NO", nasty2},
                    {"CLASS1", nasty2},
                    {"CARD_NO", nasty2},
                    {"BIGO", "x"},
                    {"APPR_STS", "3"},
                    {"ACC_CD", "81100"},
                    {"BIZUNIT_CD", ""},
                    {"BIZUNIT_NM", ""},
                    {"DEPT_CD", ""},
                    {"EMP_NO", ""}});
    env.Sim.AddResolutions("resollist_card_l001", kSiteBizNo, card);

    Json cash = Json::array();
    cash.push_back({{"APPR_SEQ_NO", nasty4},
                    {"RESOLLIST_SEQ_NO", nasty2},
                    {"DRAFT_DATE", "20261205"},
                    {"BIZ_NO", "1000"},
                    {"DEPT_CD", nasty2},
                    {"EMP_NO", "E001"},
                    {"APPR_SUBJ", nasty3},
                    {"APPR_CONT", nasty1},
                    {"USE_AMT", 1000},
                    {"PAY_METHOD", "2"},
                    {"EXP_DATE", "20261203"},
                    {"BIGO", nasty3},
                    {"BIZUNIT_CD", nasty5},
                    {"PAY_PLAN_DATE", "20261215"},
                    {"ACC_CD", "81100"},
                    {"ARAP_CD", nasty2},
                    {"BANK_CD", ""},
                    {"ACCOUNT_NO", nasty5}});
    // An account code that tries to match every row finds none.
    cash.push_back({{"APPR_SEQ_NO", "R-2"},
                    {"RESOLLIST_SEQ_NO", "1"},
                    {"DRAFT_DATE", "2026' OR '1'='1"},
                    {"BIZ_NO", "1000"},
                    {"DEPT_CD", "D100"},
                    {"EMP_NO", "E001"},
                    {"APPR_SUBJ", "s"},
                    {"APPR_CONT", "c"},
                    {"USE_AMT", 1},
                    {"PAY_METHOD", "1"},
                    {"EXP_DATE", "20261203"},
                    {"BIGO", "b"},
                    {"BIZUNIT_CD", ""},
                    {"PAY_PLAN_DATE", "20261215"},
                    {"ACC_CD", nasty2},
                    {"ARAP_CD", ""},
                    {"BANK_CD", nasty2},
                    {"ACCOUNT_NO", ""}});
    env.Sim.AddResolutions("resollist_cash_l001", kSiteBizNo, cash);

    auto snapshot = [&](const char* table) {
        return Texts(env.Sql(std::string("SELECT * FROM ") + table + " ORDER BY 1"));
    };
    const char* untouched[] = {"SL_ACC_CD", "BA_BANK",           "BA_DEPT",
                               "BA_SITE",   "CATS_TMP_CARDINFO", "BA_SYS_CFG"};
    std::map<std::string, std::vector<std::vector<std::string>>> before;
    for (const char* t : untouched)
        before[t] = snapshot(t);

    EXPECT_FALSE(env.Run()); // the second card and the second expense resolution fail

    for (const char* t : untouched)
        EXPECT_EQ(snapshot(t), before[t]) << t;
    // Only the matched approval changed, with the texts as they came.
    EXPECT_EQ(
        Texts(env.Sql(
            "SELECT SEQ, ifnull(JEOKYO_PPP, '-'), ifnull(APPRSTS, '-'), ifnull(BIZSECTION_CD_PPP, '-'), "
            "ifnull(BIZSECTION_NM_PPP, '-'), ifnull(DEPT_CD, '-') FROM CATS_TMP_APPROVAL ORDER BY SEQ")),
        (std::vector<std::vector<std::string>>{{"1", "-", "-", "-", "-", "-"},
                                               {"2", nasty1, nasty2, nasty5, nasty1, nasty2}}));
    // The staged resolution holds the texts byte for byte (line breaks aside, there are none).
    EXPECT_EQ(Texts(env.Sql("SELECT APPR_SEQ_NO, ACT_TITLE, ACT_DETAIL, DEPT_CD FROM LK_SL_TRMAST")),
              (std::vector<std::vector<std::string>>{{nasty4, nasty3, nasty1, nasty2}}));
    EXPECT_EQ(Texts(env.Sql("SELECT RESOLLIST_SEQ_NO, PROOF_RMK, BIZSECTION_CD FROM LK_SL_ACT_PROOF")),
              (std::vector<std::vector<std::string>>{{nasty2, nasty3, nasty5}}));
    EXPECT_EQ(Texts(env.Sql("SELECT ARAP_CD, CUST_ACCT_NO FROM LK_FC_COA_KGAAP WHERE SLTR_KIND = '4'")),
              (std::vector<std::vector<std::string>>{{nasty2, nasty5}}));
    // ... and the receipt names it as the service sent it.
    const auto receipt = env.LastRecords("resollist_rcv_c001", "RCV_REC");
    ASSERT_EQ(receipt.size(), 1u);
    EXPECT_EQ(receipt[0]["APPR_SEQ_NO"], nasty4);
    EXPECT_EQ(receipt[0]["RESOLLIST_SEQ_NO"], nasty2);

    // The ERP's own texts went out verbatim, and the row with a quote in its key was marked.
    bool sentVerbatim = false;
    for (const auto& d : env.LastRecords("dept_rel_c001", "DEPT_REC"))
        sentVerbatim |= d["DEPT_CD"] == "Q'1;--" && d["DEPT_NM"] == nasty3;
    EXPECT_TRUE(sentVerbatim);
    EXPECT_EQ(env.Count("SELECT COUNT(*) FROM LK_BA_DEPT WHERE TRMS_STS = 'EE'"), 2);
    for (const char* table : {"LK_SL_TRMAST", "LK_BA_DEPT", "CATS_TMP_APPROVAL", "BA_BANK"})
        EXPECT_GT(env.Count(std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
}

} // namespace
