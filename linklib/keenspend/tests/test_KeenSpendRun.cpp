#include "OrvantaTestEnv.h"
#include "PellomySim.h"
#include "TestCertificateAuthority.h"
#include "TestInstallation.h"
#include "uTextFile.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace corvane::test {
namespace {

constexpr const char* kDbName = "본사 ERP";

// A Pellomy installation over the Orvanta test ERP: one registered connection and one site on the
// embedded database, the stand-in expense service over HTTPS trusted through CA_FILE.
class KeenSpendRun : public ::testing::Test {
protected:
    void SetUp() override { Install("PELLOMY_LINK", "U1"); }
    void TearDown() override { Pellomy->Stop(); }

    void Install(const std::string& kind, const std::string& bsunIds, bool trusted = true) {
        if (Pellomy)
            Pellomy->Stop();
        Pellomy = std::make_unique<sim::PellomySim>();
        Pellomy->SetInstitution("INTT01", "keen01");
        Pellomy->StartTls(trusted ? Pki.ServerCert : Pki.UntrustedCert,
                          trusted ? Pki.ServerKey : Pki.UntrustedKey);
        WriteProjectKind(Env.Home.path(), kind);
        WriteConnections(Env.Home.path(),
                         {{kDbName, "MS-SQL", "sqlite", "", "orvanta.db", "sa", "db-secret", ""}});
        WritePlainIni(Env.Home.path(), "PellomyURL.ini",
                      {{"PellomyURL",
                        {{"DEV_DEPT_URL", Pellomy->DeptUrl("/dev")},
                         {"DEV_URL", Pellomy->ApiUrl("/dev")},
                         {"REAL_DEPT_URL", Pellomy->DeptUrl()},
                         {"REAL_URL", Pellomy->ApiUrl()},
                         {"CA_FILE", Pki.CaFile}}}});
        WritePlainIni(Env.Home.path(), "PellomyInfo.ini",
                      {{"PellomyInfo",
                        {{"SITEKEY", kSiteKey},
                         {"ID", "keen01"},
                         {"PASS", "pellomy-secret"},
                         {"USE_INTT_ID", "INTT01"},
                         {"BSNN_NO", kSiteKey},
                         {"BSUN_ID", bsunIds},
                         {"PTL_ID", "PTL_3"},
                         {"CHNL_ID", "CHNL_1"}}}});
    }

    static sim::PJson Departments(int n, const std::string& prefix) {
        sim::PJson records = sim::PJson::array();
        for (int i = 1; i <= n; ++i)
            records.push_back({{"DVSN_CD", prefix + std::to_string(i)},
                               {"DVSN_NM", "영업" + std::to_string(i) + "팀"},
                               {"HGRN_DVSN_CD", "D100"},
                               {"HGRN_DVSN_NM", "관리팀"},
                               {"FLDR_YN", i == 1 ? "null" : "Y"},
                               {"LVL", "2"}});
        return records;
    }

    static sim::PJson Card(const std::string& cardNo, const std::string& bankCd) {
        return {{"CARD_NO", cardNo},          {"BANK_CD", bankCd},
                {"BIZ_NO", "1208123456"},     {"BIZ_NM", "시험상사"},
                {"MMBR_KR_NM", "김하늘"},     {"MMBR_EN_NM", "KIM HANEUL"},
                {"EXPR_TRM", "202912"},       {"APPR_DT", "25"},
                {"APPR_BANK_CD", "004"},      {"APPR_ACCT_NO", "NULL"},
                {"ALAN_CARD_NM", "법인카드"}, {"ISSUE_DT", "20250101"},
                {"REQ_ZIP_NO", "04500"},      {"REQ_ADDR1", "가온시 누리로 1"},
                {"REQ_ADDR2", "2층"},         {"CARD_STS", "1"}};
    }

    std::vector<std::string> DeptLog(const std::string& outcome) {
        return {std::string(kDbName) + " : 부서 연동 " + outcome};
    }
    bool Logged(const std::string& line) {
        auto log = Env.RunLog();
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    long long Staged() {
        return Env.Count("SELECT COUNT(*) FROM LK_BA_DEPT WHERE LINK_CD = '7000' AND TRMS_STS = 'SE'");
    }
    long long Cards(const std::string& table, const std::string& cardNo) {
        return Env.Count("SELECT COUNT(*) FROM " + table + " WHERE CardNo = :c", {{"c", cardNo}});
    }

    OrvantaEnv Env;
    sim::TTestPki Pki = sim::MakeTestPki(Env.Home.path());
    std::unique_ptr<sim::PellomySim> Pellomy;
};

TEST_F(KeenSpendRun, DepartmentsArePagedAndTakenOverForBothKinds) {
    struct Case {
        const char* kind;
        int count;
    };
    for (const Case c : {Case{"PELLOMY_LINK", 0}, Case{"PELLOMY_LINK", 10}, Case{"PELLOMY_LINK", 11},
                         Case{"QUELDA_LINK", 0}, Case{"QUELDA_LINK", 11}, Case{"QUELDA_LINK", 20}}) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.count));
        const std::string prefix = std::string(c.kind).substr(0, 1) + std::to_string(c.count) + "-";
        Install(c.kind, "U1");
        Pellomy->AddDepartments("U1", Departments(c.count, prefix));
        Pellomy->ClearReceived();

        EXPECT_TRUE(Env.Run());
        EXPECT_TRUE(Logged(DeptLog("성공")[0]));
        const auto requests = Pellomy->ReceivedFor("dvsn_list_r001");
        ASSERT_EQ(requests.size(), 1u + (c.count + 9) / 10);
        for (const auto& r : requests) {
            EXPECT_EQ(r.problem, "");
            const bool hasUnit = r.request["REQ_DATA"].dump().find("\"BSUN_CD\":\"\"") != std::string::npos;
            EXPECT_EQ(hasUnit, std::string(c.kind) == "QUELDA_LINK");
        }
        EXPECT_EQ(Env.Count("SELECT COUNT(*) FROM LK_BA_DEPT WHERE DEPT_CD LIKE :p AND LINK_CD = '7000' AND "
                            "TRMS_STS = 'SE' AND ERP_CD = 'pellomy'",
                            {{"p", prefix + "%"}}),
                  c.count);
        EXPECT_EQ(Env.Count("SELECT COUNT(*) FROM BA_DEPT WHERE DEPT_CD LIKE :p", {{"p", prefix + "%"}}),
                  c.count);
        if (c.count > 0) {
            // A null folder flag in small letters is a plain department; display orders follow the maximum.
            EXPECT_EQ(Env.Value("SELECT GRP_YN FROM LK_BA_DEPT WHERE DEPT_CD = :c", {{"c", prefix + "1"}}),
                      "N");
            EXPECT_EQ(Env.Value("SELECT DEPT_NM FROM BA_DEPT WHERE DEPT_CD = :c", {{"c", prefix + "2"}}),
                      "영업2팀");
        }
    }
}

TEST_F(KeenSpendRun, TwoBusinessUnitsFetchTwiceInOneTransaction) {
    Install("PELLOMY_LINK", "U1;U2");
    Pellomy->AddDepartments("U1", Departments(3, "P-"));
    EXPECT_TRUE(Env.Run());
    EXPECT_EQ(Pellomy->ReceivedFor("dvsn_list_r001").size(), 4u);
    // The second unit receives the same departments: staged once, display orders 1..3 after the maximum.
    EXPECT_EQ(Env.Count("SELECT COUNT(*) FROM LK_BA_DEPT WHERE DEPT_CD LIKE 'P-%'"), 3);
    EXPECT_EQ(Env.Value("SELECT DISP_SEQ FROM LK_BA_DEPT WHERE DEPT_CD = 'P-3'"), "4");
}

TEST_F(KeenSpendRun, AFailedPageStoresNoDepartment) {
    Pellomy->AddDepartments("U1", Departments(11, "F-"));
    Pellomy->SetFailure("dvsn_list_r001#page2", sim::PellomyFailure::Result("9999", "조회 실패"));
    EXPECT_FALSE(Env.Run());
    EXPECT_TRUE(Logged(DeptLog("실패")[0]));
    EXPECT_EQ(Env.Count("SELECT COUNT(*) FROM LK_BA_DEPT WHERE DEPT_CD LIKE 'F-%'"), 0);
    EXPECT_EQ(Env.Count("SELECT COUNT(*) FROM BA_DEPT WHERE DEPT_CD LIKE 'F-%'"), 0);
}

TEST_F(KeenSpendRun, CardsAreStoredOnceInBothTablesAndAFailedCardNextRun) {
    Pellomy->AddCards(sim::PJson::array({Card("5555000011112222", "361"), Card("5555000033334444", "301"),
                                         Card("1111222233334444", "301"), Card("5555000055556666", "999")}));
    // The second insert of one card fails: the card must not stay half stored.
    Env.Exec("CREATE TRIGGER lk_card_fails BEFORE INSERT ON LK_CATS_TMP_CARDINFO WHEN NEW.CardNo = "
             "'5555000033334444' BEGIN SELECT RAISE(ABORT, 'card refused'); END");
    EXPECT_FALSE(Env.Run());
    EXPECT_TRUE(Logged("시험상사 : 법인카드 연동 실패"));
    EXPECT_EQ(Cards("CATS_TMP_CARDINFO", "5555000033334444"), 0);
    EXPECT_EQ(Cards("LK_CATS_TMP_CARDINFO", "5555000033334444"), 0);
    for (const char* table : {"CATS_TMP_CARDINFO", "LK_CATS_TMP_CARDINFO"}) {
        EXPECT_EQ(Cards(table, "5555000011112222"), 1) << table;
        EXPECT_EQ(Cards(table, "1111222233334444"), 1) << table; // known card: skipped
        EXPECT_EQ(Cards(table, "5555000055556666"), 0) << table; // no card company
    }
    EXPECT_EQ(
        Env.Value("SELECT TrAcq || '|' || Validity || '|' || KorName || '|' || BIZ_NO || '|' || SettAcctNo "
                  "FROM CATS_TMP_CARDINFO WHERE CardNo = '5555000011112222'"),
        "BCV|2029/12|김하늘|1000|");

    Env.Exec("DROP TRIGGER lk_card_fails");
    EXPECT_TRUE(Env.Run());
    EXPECT_TRUE(Logged("시험상사 : 법인카드 연동 성공"));
    for (const char* table : {"CATS_TMP_CARDINFO", "LK_CATS_TMP_CARDINFO"}) {
        EXPECT_EQ(Cards(table, "5555000033334444"), 1) << table;
        EXPECT_EQ(Cards(table, "5555000011112222"), 1) << table;
    }
}

TEST_F(KeenSpendRun, ResolutionsAreWrittenAndAFailingRowLeavesTheOthers) {
    Env.Exec(
        "INSERT INTO CATS_TMP_APPROVAL (SEQ, CLASS, CARDNO, APPRNO, SLTRKEY) VALUES "
        "(101, 'A', '9001', 'AP1', NULL), (102, 'B', '9001', 'AP2', ''), (103, 'A', '9001', 'AP3', NULL), "
        "(104, 'A', '9001', 'AP4', 'SL0001')");
    Env.Exec("INSERT INTO BA_PROD (PROD_NM, ACC_CD) VALUES ('택시요금', '81250')");
    Env.Exec("CREATE TRIGGER approval_fails BEFORE UPDATE ON CATS_TMP_APPROVAL WHEN NEW.APPRNO = 'AP3' "
             "BEGIN SELECT RAISE(ABORT, 'approval locked'); END");
    auto rec = [](const char* apv, const char* cancel, const char* acc, const char* prod, const char* rmk) {
        return sim::PJson{{"RMK", rmk},           {"ACC_CD", acc},     {"BIZUNIT_CD", "BS01"},
                          {"BIZUNIT_NM", "본부"}, {"DEPT_CD", "D100"}, {"USER_ID", "keen01"},
                          {"APV_CAN_YN", cancel}, {"CARD_NO", "9001"}, {"APV_NO", apv},
                          {"PROD_NM", prod}};
    };
    Pellomy->AddResolutions(sim::PJson::array(
        {rec("AP1", "1", "NULL", "택시요금", "고객's 방문"), rec("AP2", "2", "81100", "", "회식"),
         rec("AP3", "1", "81100", "", "잠김"), rec("AP4", "1", "81100", "", "전표있음")}));
    EXPECT_FALSE(Env.Run("20261201", "20261231"));
    EXPECT_TRUE(Logged("시험상사 : 법인카드 결의내역 연동 실패"));
    const auto sent = Pellomy->ReceivedFor("APPR_PROC_R001");
    ASSERT_EQ(sent.size(), 1u);
    const auto rows = Texts(Env.Sql("SELECT APPRNO, JEOKYO_PPP, APPRSTS, ACC_CD, BIZSECTION_NM_PPP FROM "
                                    "CATS_TMP_APPROVAL WHERE SEQ > 100 ORDER BY SEQ"));
    const std::vector<std::vector<std::string>> expected{{"AP1", "고객's 방문", "3", "81250", "본부"},
                                                         {"AP2", "회식", "3", "81100", "본부"},
                                                         {"AP3", "<null>", "<null>", "<null>", "<null>"},
                                                         {"AP4", "<null>", "<null>", "<null>", "<null>"}};
    EXPECT_EQ(rows, expected);
}

TEST_F(KeenSpendRun, ResolutionCountsGoToTheTrace) {
    Env.Exec("INSERT INTO CATS_TMP_APPROVAL (SEQ, CLASS, CARDNO, APPRNO) VALUES (201, 'A', '9002', 'AQ1'), "
             "(202, 'A', '9002', 'AQ2'), (203, 'A', '9002', 'AQ3')");
    Env.Exec("CREATE TRIGGER approval_fails BEFORE UPDATE ON CATS_TMP_APPROVAL WHEN NEW.APPRNO = 'AQ2' "
             "BEGIN SELECT RAISE(ABORT, 'approval locked'); END");
    sim::PJson recs = sim::PJson::array();
    for (const char* apv : {"AQ1", "AQ2", "AQ3"})
        recs.push_back({{"RMK", "출장"}, {"APV_CAN_YN", "1"}, {"CARD_NO", "9002"}, {"APV_NO", apv}});
    Pellomy->AddResolutions(recs);
    TraceCapture trace;
    EXPECT_FALSE(Env.Run("", "", true));
    EXPECT_TRUE(trace.contains("시험상사 : 법인카드 결의내역 연동 실패(성공:2건 실패:1건)"));
    EXPECT_EQ(Env.Count("SELECT COUNT(*) FROM CATS_TMP_APPROVAL WHERE CARDNO = '9002' AND APPRSTS = '3'"), 2);
}

TEST_F(KeenSpendRun, DevelopmentModeUsesTheDevEndpointsAndTracesNoSecret) {
    Pellomy->AddDepartments("U1", Departments(2, "V-"));
    Pellomy->AddCards(sim::PJson::array({Card("5555000011112222", "361")}));
    TraceCapture trace;
    EXPECT_TRUE(Env.Run("", "", true));
    const auto received = Pellomy->Received();
    ASSERT_EQ(received.size(), 4u); // count, one page, cards, resolutions
    for (const auto& r : received)
        EXPECT_EQ(r.path.rfind("/dev/", 0), 0u) << r.path;
    for (const char* line :
         {"TOrvanta_Keen_Spend.BaseInfoLink  시작", "TTOrvanta_Keen_Spend.LinkDeptForOVT 시작",
          "TTOrvanta_Keen_Spend.LinkCardForOVT 종료", "Orvanta Pellomy 법인카드내역조회 업데이트  종료",
          "TOrvanta_Keen_Spend.BaseInfoLink  종료"})
        EXPECT_TRUE(trace.contains(line)) << line;
    EXPECT_FALSE(trace.contains("db-secret"));
    EXPECT_FALSE(trace.contains("pellomy-secret"));
}

TEST_F(KeenSpendRun, AnUntrustedCertificateSendsNothingAndFailsTheRun) {
    Install("PELLOMY_LINK", "U1", false);
    Pellomy->AddDepartments("U1", Departments(3, "T-"));
    Pellomy->AddCards(sim::PJson::array({Card("5555000011112222", "361")}));
    EXPECT_FALSE(Env.Run());
    EXPECT_TRUE(Pellomy->Received().empty());
    EXPECT_TRUE(Logged(DeptLog("실패")[0]));
    EXPECT_TRUE(Logged("시험상사 : 법인카드 연동 실패"));
    EXPECT_EQ(Env.Count("SELECT COUNT(*) FROM LK_BA_DEPT WHERE DEPT_CD LIKE 'T-%'"), 0);
    EXPECT_EQ(Cards("CATS_TMP_CARDINFO", "5555000011112222"), 0);
}

TEST_F(KeenSpendRun, AConnectionThatFailsIsLoggedAndFailsTheRun) {
    WriteConnections(Env.Home.path(),
                     {{"분실 ERP", "MS-SQL", "sqlite", "", "missing/none.db", "sa", "x", ""},
                      {"장부 ERP", "FIRE BIRD", "127.0.0.1", "3050", "x.fdb", "sa", "x", ""}});
    EXPECT_FALSE(Env.Run());
    EXPECT_TRUE(Logged("분실 ERP : DB연결 실패"));
    EXPECT_TRUE(Logged("장부 ERP : DB연결 실패"));
    EXPECT_TRUE(Pellomy->ReceivedFor("dvsn_list_r001").empty());
}

TEST_F(KeenSpendRun, TheHeadlessRunnerRunsTheLinkOnce) {
    const std::string program = BinFolder() + "CorvaneLinkData_Real";
    if (!FileExists(program) || !FileExists(BinFolder() + "cvLink.so"))
        GTEST_SKIP() << "the runner or the link library is not built";
    Pellomy->AddDepartments("U1", Departments(11, "H-"));
    Pellomy->AddCards(sim::PJson::array({Card("5555000011112222", "361")}));
    Env.CloseSql();
    std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>("--headless"),
                            const_cast<char*>("--once"), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Pellomy->ReceivedFor("dvsn_list_r001").size(), 3u);
    EXPECT_EQ(Env.Count("SELECT COUNT(*) FROM BA_DEPT WHERE DEPT_CD LIKE 'H-%'"), 11);
    EXPECT_EQ(Cards("LK_CATS_TMP_CARDINFO", "5555000011112222"), 1);
    EXPECT_TRUE(Logged("시험상사 : 법인카드 결의내역 연동 성공"));
}

} // namespace
} // namespace corvane::test
