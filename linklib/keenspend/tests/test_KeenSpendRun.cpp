/*
 * Drives the Keen Spend link end to end against a simulated Pellomy service over HTTPS and the
 * Orvanta test ERP database. The KeenSpendRun fixture's Install rebuilds the simulator, the
 * certificate it presents, the project kind, the connection list and both Pellomy ini files, so
 * each looped case starts with a fresh service while the database carries over. Tests seed the
 * simulator, run the link through Env.Run, and then check the run log, the requests the simulator
 * received, and the rows in the staging and ERP tables. KeenSpendCheck adds a login user and
 * spawns the built runner with --check, reading its stdout from a file; tests that need the binary
 * skip when it is absent.
 */
#include "OrvantaTestEnv.h"
#include "PellomySim.h"
#include "TestCertificateAuthority.h"
#include "TestInstallation.h"
#include "uClock.h"
#include "uTextFile.h"

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

// Declared for posix_spawn, which takes the environment explicitly, so the spawned runner inherits
// this process's environment.
extern char** environ;

namespace corvane::test {
namespace {

// Name of the single registered connection; DeptLog builds the expected department log line from
// it, and the check test expects it in its connected line.
constexpr const char* kDbName = "본사 ERP";

// The certificate the stand-in service shows: one for 127.0.0.1 from the authority CA_FILE names, one
// from an authority nobody trusts, and one from the trusted authority for another host name.
enum class TServiceCert { Trusted, Untrusted, OtherHost };

// A Pellomy installation over the Orvanta test ERP: one registered connection and one site on its
// database (the embedded engine, or tds-sim with CORVANE_TEST_ERP=tds-sim), the stand-in expense
// service over HTTPS trusted through CA_FILE.
class KeenSpendRun : public ::testing::Test {
protected:
    // Every test starts with a Pellomy-kind installation whose business unit list holds only U1;
    // tests that need another setup call Install again.
    void SetUp() override { Install("PELLOMY_LINK", "U1"); }
    // Stops whichever simulator Install created last, so a test that reinstalled leaves no service
    // running.
    void TearDown() override { Pellomy->Stop(); }

    // Can be called repeatedly within one test: each call stops the earlier simulator and replaces
    // it with a new object, so departments, cards, failures and received requests from a previous
    // loop case do not carry over.
    void Install(const std::string& kind, const std::string& bsunIds,
                 TServiceCert cert = TServiceCert::Trusted) {
        if (Pellomy)
            Pellomy->Stop();
        Pellomy = std::make_unique<sim::PellomySim>();
        Pellomy->SetInstitution("INTT01", "keen01");
        // Only Trusted chains to the authority written as CA_FILE below; the other two
        // certificates must fail verification for different reasons.
        if (cert == TServiceCert::Trusted)
            Pellomy->StartTls(Pki.ServerCert, Pki.ServerKey);
        else if (cert == TServiceCert::Untrusted)
            Pellomy->StartTls(Pki.UntrustedCert, Pki.UntrustedKey);
        else
            Pellomy->StartTls(Pki.OtherHostCert, Pki.OtherHostKey);
        // The project kind decides the department request form, as the paged test shows: with
        // QUELDA_LINK every request carries an empty BSUN_CD.
        WriteProjectKind(Env.Home.path(), kind);
        WriteConnections(Env.Home.path(), {Env.Connection(kDbName)});
        // URLs come from the new simulator, whose address may differ from the last one, so the
        // keys are rebuilt on every install; the DEV_ keys point below /dev, which development
        // mode must use.
        UrlKeys = {{"DEV_DEPT_URL", Pellomy->DeptUrl("/dev")},
                   {"DEV_URL", Pellomy->ApiUrl("/dev")},
                   {"REAL_DEPT_URL", Pellomy->DeptUrl()},
                   {"REAL_URL", Pellomy->ApiUrl()},
                   {"CA_FILE", Pki.CaFile}};
        // kSiteKey serves as both SITEKEY and BSNN_NO, which the check's login compares against
        // the Admin user; bsunIds may list several units separated by ';', such as U1;U2.
        InfoKeys = {{"SITEKEY", kSiteKey},     {"ID", "keen01"},      {"PASS", "pellomy-secret"},
                    {"USE_INTT_ID", "INTT01"}, {"BSNN_NO", kSiteKey}, {"BSUN_ID", bsunIds},
                    {"PTL_ID", "PTL_3"},       {"CHNL_ID", "CHNL_1"}};
        WritePellomySettings();
    }
    // Writes both ini files from the member key lists, so SetUrl and SetInfo can change one key
    // and rewrite everything.
    void WritePellomySettings() {
        WritePlainIni(Env.Home.path(), "PellomyURL.ini", {{"PellomyURL", UrlKeys}});
        WritePlainIni(Env.Home.path(), "PellomyInfo.ini", {{"PellomyInfo", InfoKeys}});
    }

    // Builds n department records with codes prefix1 to prefixN under parent D100. The first
    // record has FLDR_YN given as the literal text null; for example, Departments(2, "P-") gives
    // P-1 with the null flag and P-2 with Y. An n of 0 gives an empty array.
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

    // One card record in the service's field layout. EXPR_TRM 202912 is expected back as 2029/12
    // in Validity, and APPR_ACCT_NO carries the text NULL.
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

    // Returns a one-element vector; callers index [0] to get the department log line for the
    // registered connection.
    std::vector<std::string> DeptLog(const std::string& outcome) {
        return {std::string(kDbName) + " : 부서 연동 " + outcome};
    }
    // True only when a whole run-log line equals line; a partial match does not count.
    bool Logged(const std::string& line) {
        auto log = Env.RunLog();
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    // Counts departments carrying link code 7000 and transfer status SE, the values LinkDeptForOVT
    // inserts.
    long long Staged() {
        return Env.Count("SELECT COUNT(*) FROM LK_BA_DEPT WHERE LINK_CD = '7000' AND TRMS_STS = 'SE'");
    }
    // The table name is spliced into the SQL text, so only the fixed names the tests pass belong
    // here; the card number is bound.
    long long Cards(const std::string& table, const std::string& cardNo) {
        return Env.Count("SELECT COUNT(*) FROM " + table + " WHERE CardNo = :c", {{"c", cardNo}});
    }

    // Declared before Pki because Pki's initializer uses Env.Home, and members initialize in
    // declaration order.
    OrvantaEnv Env;
    // Created once per test under the home folder; Install reuses it, so every reinstall's CA_FILE
    // points at the same authority.
    sim::TTestPki Pki = sim::MakeTestPki(Env.Home.path());
    // Null until SetUp calls Install.
    std::unique_ptr<sim::PellomySim> Pellomy;
    // Kept as members so the check fixture can edit one key and rewrite both files.
    TIniKeyValues UrlKeys, InfoKeys;
};

TEST_F(KeenSpendRun, DepartmentsArePagedAndTakenOverForBothKinds) {
    struct Case {
        const char* kind;
        int count;
    };
    for (const Case c : {Case{"PELLOMY_LINK", 0}, Case{"PELLOMY_LINK", 10}, Case{"PELLOMY_LINK", 11},
                         Case{"PELLOMY_LINK", 20}, Case{"QUELDA_LINK", 0}, Case{"QUELDA_LINK", 10},
                         Case{"QUELDA_LINK", 11}, Case{"QUELDA_LINK", 20}}) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.count));
        // The prefix comes from the kind's first letter and the count, for example P11-, so each
        // case's departments stay apart from those an earlier case left in the shared database.
        const std::string prefix = std::string(c.kind).substr(0, 1) + std::to_string(c.count) + "-";
        Install(c.kind, "U1");
        Pellomy->AddDepartments("U1", Departments(c.count, prefix));
        // Drops any requests recorded so far, so only this run's requests are counted.
        Pellomy->ClearReceived();

        EXPECT_TRUE(Env.Run());
        EXPECT_TRUE(Logged(DeptLog("성공")[0]));
        const auto requests = Pellomy->ReceivedFor("dvsn_list_r001");
        // One count request plus one page per ten departments: 0 gives 1, 10 gives 2, 11 gives 3,
        // and 20 gives 3.
        ASSERT_EQ(requests.size(), 1u + (c.count + 9) / 10);
        for (const auto& r : requests) {
            EXPECT_EQ(r.problem, "");
            // Looks for an empty BSUN_CD in the request body; it must appear exactly for
            // QUELDA_LINK, because that kind fetches with an empty unit.
            const bool hasUnit = r.request["REQ_DATA"].dump().find("\"BSUN_CD\":\"\"") != std::string::npos;
            EXPECT_EQ(hasUnit, std::string(c.kind) == "QUELDA_LINK");
        }
        // Every department of the case must be staged with link code 7000, status SE and ERP code
        // pellomy, and must also reach BA_DEPT.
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

// Units U1;U2 make the Pellomy kind fetch once per unit; departments are added only under U1.
TEST_F(KeenSpendRun, TwoBusinessUnitsFetchTwiceInOneTransaction) {
    Install("PELLOMY_LINK", "U1;U2");
    Pellomy->AddDepartments("U1", Departments(3, "P-"));
    EXPECT_TRUE(Env.Run());
    // Four requests, a count and one page for each of the two units.
    EXPECT_EQ(Pellomy->ReceivedFor("dvsn_list_r001").size(), 4u);
    // The second unit receives the same departments: staged once, display orders 1..3 after the maximum.
    EXPECT_EQ(Env.Count("SELECT COUNT(*) FROM LK_BA_DEPT WHERE DEPT_CD LIKE 'P-%'"), 3);
    // The staged row keeps the display order of its first insert, because the second unit's insert
    // is skipped by NOT EXISTS.
    EXPECT_EQ(Env.Value("SELECT DISP_SEQ FROM LK_BA_DEPT WHERE DEPT_CD = 'P-3'"), "4");
}

// Eleven departments need two pages. The second page fails with a result code, so the first page's
// ten must not be stored either.
TEST_F(KeenSpendRun, AFailedPageStoresNoDepartment) {
    Pellomy->AddDepartments("U1", Departments(11, "F-"));
    Pellomy->SetFailure("dvsn_list_r001#page2", sim::TSimFailure::Result("9999", "조회 실패"));
    EXPECT_FALSE(Env.Run());
    EXPECT_TRUE(Logged(DeptLog("실패")[0]));
    EXPECT_EQ(Env.Count("SELECT COUNT(*) FROM LK_BA_DEPT WHERE DEPT_CD LIKE 'F-%'"), 0);
    EXPECT_EQ(Env.Count("SELECT COUNT(*) FROM BA_DEPT WHERE DEPT_CD LIKE 'F-%'"), 0);
}

// 25 departments announced and a page that comes back with fewer than it should hold (an empty
// page in the middle, a short last page): the fetch cannot be complete, so no department of it is
// stored and the step fails instead of reporting the departments read so far as the whole list.
TEST_F(KeenSpendRun, APageWithoutItsDepartmentsFailsTheStep) {
    struct Case {
        const char* page;
        int records; // what that page holds
    };
    // With 25 announced, the pages should hold 10, 10 and 5. Each case makes one page hold fewer,
    // for example page3 with 4 where 5 are due.
    for (const Case c : {Case{"page2", 0}, Case{"page2", 9}, Case{"page3", 4}, Case{"page1", 0}}) {
        SCOPED_TRACE(std::string(c.page) + " holds " + std::to_string(c.records));
        Install("PELLOMY_LINK", "U1");
        Pellomy->AddDepartments("U1", Departments(25, "M-"));
        sim::PJson short_ = Departments(c.records, "S-");
        // A raw success answer replaces the named page: result code 0000, the total still 25, and
        // only the short records.
        const sim::PJson answer = {
            {"RSLT_CD", "0000"},
            {"RSLT_MSG", "정상"},
            {"RESP_DATA", sim::PJson::array({{{"INQ_TOTL_NCNT", "25"}, {"REC", short_}}})}};
        // The failure key is the transaction name plus #page, which picks one page of the paged
        // fetch.
        Pellomy->SetFailure(std::string("dvsn_list_r001#") + c.page, sim::TSimFailure::Raw(answer.dump()));
        EXPECT_FALSE(Env.Run());
        EXPECT_TRUE(Logged(DeptLog("실패")[0]));
        EXPECT_FALSE(Logged(DeptLog("성공")[0]));
        // Neither the regular M- departments nor the substituted S- ones may be staged.
        EXPECT_EQ(Env.Count("SELECT COUNT(*) FROM LK_BA_DEPT WHERE DEPT_CD LIKE 'M-%' OR DEPT_CD LIKE 'S-%'"),
                  0);
    }
}

TEST_F(KeenSpendRun, CardsAreStoredOnceInBothTablesAndAFailedCardNextRun) {
    Pellomy->AddCards(sim::PJson::array({Card("5555000011112222", "361"), Card("5555000033334444", "301"),
                                         Card("1111222233334444", "301"), Card("5555000055556666", "999")}));
    // The second insert of one card fails: the card must not stay half stored.
    Env.Exec("CREATE TRIGGER lk_card_fails BEFORE INSERT ON LK_CATS_TMP_CARDINFO WHEN NEW.CardNo = "
             "'5555000033334444' BEGIN SELECT RAISE(ABORT, 'card refused'); END");
    // The run fails because one card failed, yet the step goes on and the other cards are still
    // handled.
    EXPECT_FALSE(Env.Run());
    EXPECT_TRUE(Logged("시험상사 : 법인카드 연동 실패"));
    // The trigger fires on the second table's insert, so the savepoint must also have undone the
    // row in the first table.
    EXPECT_EQ(Cards("CATS_TMP_CARDINFO", "5555000033334444"), 0);
    EXPECT_EQ(Cards("LK_CATS_TMP_CARDINFO", "5555000033334444"), 0);
    for (const char* table : {"CATS_TMP_CARDINFO", "LK_CATS_TMP_CARDINFO"}) {
        EXPECT_EQ(Cards(table, "5555000011112222"), 1) << table;
        EXPECT_EQ(Cards(table, "1111222233334444"), 1) << table; // known card: skipped
        EXPECT_EQ(Cards(table, "5555000055556666"), 0) << table; // no card company
    }
    // Reads the stored columns as one string. Bank 361 is expected to map to BCV, 202912 becomes
    // 2029/12, BIZ_NO is 1000 (the site's number, not the card's), and the NULL account text is
    // stored empty.
    EXPECT_EQ(
        Env.Value("SELECT TrAcq || '|' || Validity || '|' || KorName || '|' || BIZ_NO || '|' || SettAcctNo "
                  "FROM CATS_TMP_CARDINFO WHERE CardNo = '5555000011112222'"),
        "BCV|2029/12|김하늘|1000|");

    Env.Exec("DROP TRIGGER lk_card_fails");
    // Without the trigger the refused card is stored now, and the card already stored is not
    // duplicated because UpdateCardInfo finds it first.
    EXPECT_TRUE(Env.Run());
    EXPECT_TRUE(Logged("시험상사 : 법인카드 연동 성공"));
    for (const char* table : {"CATS_TMP_CARDINFO", "LK_CATS_TMP_CARDINFO"}) {
        EXPECT_EQ(Cards(table, "5555000033334444"), 1) << table;
        EXPECT_EQ(Cards(table, "5555000011112222"), 1) << table;
    }
}

// The day a card was received is the program's day, which a test (or a replayed run) fixes.
TEST_F(KeenSpendRun, TheSendDateOfACardIsTheProgramsDay) {
    // Pins the program's clock for this scope at a time just before midnight; the stored date must
    // be exactly the fixed clock's day.
    FixedClock clock(MakeLocalTime(2031, 5, 6, 23, 59, 30));
    Pellomy->AddCards(sim::PJson::array({Card("5555000077778888", "361")}));
    EXPECT_TRUE(Env.Run());
    for (const char* table : {"CATS_TMP_CARDINFO", "LK_CATS_TMP_CARDINFO"})
        EXPECT_EQ(
            Env.Value(std::string("SELECT SendDate FROM ") + table + " WHERE CardNo = '5555000077778888'"),
            "2031-05-06")
            << table;
}

TEST_F(KeenSpendRun, ResolutionsAreWrittenAndAFailingRowLeavesTheOthers) {
    // Four approvals awaiting resolution. AP4 already carries a slip key, so it must stay
    // untouched; AP2 is class B, to match cancel flag 2.
    Env.Exec(
        "INSERT INTO CATS_TMP_APPROVAL (SEQ, CLASS, CARDNO, APPRNO, SLTRKEY) VALUES "
        "(101, 'A', '9001', 'AP1', NULL), (102, 'B', '9001', 'AP2', ''), (103, 'A', '9001', 'AP3', NULL), "
        "(104, 'A', '9001', 'AP4', 'SL0001')");
    Env.Exec("INSERT INTO BA_PROD (PROD_NM, ACC_CD) VALUES ('택시요금', '81250')");
    // Any update of AP3 aborts, so exactly one resolution fails.
    Env.Exec("CREATE TRIGGER approval_fails BEFORE UPDATE ON CATS_TMP_APPROVAL WHEN NEW.APPRNO = 'AP3' "
             "BEGIN SELECT RAISE(ABORT, 'approval locked'); END");
    // Builds one resolution record; the cancel flag 1 or 2 selects class A or B.
    auto rec = [](const char* apv, const char* cancel, const char* acc, const char* prod, const char* rmk) {
        return sim::PJson{{"RMK", rmk},           {"ACC_CD", acc},     {"BIZUNIT_CD", "BS01"},
                          {"BIZUNIT_NM", "본부"}, {"DEPT_CD", "D100"}, {"USER_ID", "keen01"},
                          {"APV_CAN_YN", cancel}, {"CARD_NO", "9001"}, {"APV_NO", apv},
                          {"PROD_NM", prod}};
    };
    // AP1 has ACC_CD given as NULL text plus a product name, so its account must come from BA_PROD
    // (81250). Its remark holds an apostrophe, which must reach the column intact.
    Pellomy->AddResolutions(sim::PJson::array(
        {rec("AP1", "1", "NULL", "택시요금", "고객's 방문"), rec("AP2", "2", "81100", "", "회식"),
         rec("AP3", "1", "81100", "", "잠김"), rec("AP4", "1", "81100", "", "전표있음")}));
    // The run fails because AP3's update failed, while AP1 and AP2 are still written.
    EXPECT_FALSE(Env.Run("20261201", "20261231"));
    EXPECT_TRUE(Logged("시험상사 : 법인카드 결의내역 연동 실패"));
    const auto sent = Pellomy->ReceivedFor("APPR_PROC_R001");
    // All resolutions arrive in a single request.
    ASSERT_EQ(sent.size(), 1u);
    const auto rows = Texts(Env.Sql("SELECT APPRNO, JEOKYO_PPP, APPRSTS, ACC_CD, BIZSECTION_NM_PPP FROM "
                                    "CATS_TMP_APPROVAL WHERE SEQ > 100 ORDER BY SEQ"));
    // AP3 keeps its NULL columns because its update aborted, and AP4 because its slip key skips
    // it; Texts shows NULL as <null>.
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
    // The third argument is development mode, whose trace carries the step's success and failure
    // counts.
    EXPECT_FALSE(Env.Run("", "", true));
    // Two resolutions succeed and AQ2 fails, taken from the counts the resolution step keeps.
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
    // Neither the ERP database password nor the Pellomy password may appear in the trace.
    EXPECT_FALSE(trace.contains(kErpPassword));
    EXPECT_FALSE(trace.contains("pellomy-secret"));
}

// Neither a certificate from an unknown authority nor a trusted one for another host name gets a
// request through: nothing is sent, nothing is stored, every step fails and says why in the trace.
TEST_F(KeenSpendRun, ACertificateThatDoesNotVerifySendsNothingAndFailsTheRun) {
    struct Case {
        TServiceCert cert;
        const char* traced; // what the TLS library's reason names
    };
    // The untrusted case expects an empty string, which any trace contains, so only the other-host
    // case checks the library's reason.
    for (const Case& c : {Case{TServiceCert::Untrusted, ""}, Case{TServiceCert::OtherHost, "host name"}}) {
        SCOPED_TRACE(c.cert == TServiceCert::Untrusted ? "untrusted" : "other host");
        Install("PELLOMY_LINK", "U1", c.cert);
        Pellomy->AddDepartments("U1", Departments(3, "T-"));
        Pellomy->AddCards(sim::PJson::array({Card("5555000011112222", "361")}));
        // The loop reuses the database, so the row is deleted before SEQ 301 is inserted again.
        Env.Exec("DELETE FROM CATS_TMP_APPROVAL WHERE SEQ = 301");
        Env.Exec(
            "INSERT INTO CATS_TMP_APPROVAL (SEQ, CLASS, CARDNO, APPRNO) VALUES (301, 'A', '9003', 'AT1')");
        Pellomy->AddResolutions(sim::PJson::array(
            {{{"RMK", "출장"}, {"APV_CAN_YN", "1"}, {"CARD_NO", "9003"}, {"APV_NO", "AT1"}}}));
        TraceCapture trace;
        EXPECT_FALSE(Env.Run("", "", true));
        // Verification fails before any request, so the simulator records nothing.
        EXPECT_TRUE(Pellomy->Received().empty());
        EXPECT_TRUE(Logged(DeptLog("실패")[0]));
        EXPECT_TRUE(Logged("시험상사 : 법인카드 연동 실패"));
        EXPECT_TRUE(Logged("시험상사 : 법인카드 결의내역 연동 실패"));
        EXPECT_TRUE(trace.contains("Pellomy API 서버의 인증서를 확인할 수 없습니다"));
        EXPECT_TRUE(trace.contains(c.traced));
        EXPECT_EQ(Env.Count("SELECT COUNT(*) FROM LK_BA_DEPT WHERE DEPT_CD LIKE 'T-%'"), 0);
        EXPECT_EQ(Cards("CATS_TMP_CARDINFO", "5555000011112222"), 0);
        EXPECT_EQ(Cards("LK_CATS_TMP_CARDINFO", "5555000011112222"), 0);
        // The approval keeps a NULL status, which shows no resolution was applied.
        EXPECT_EQ(Env.Count("SELECT COUNT(*) FROM CATS_TMP_APPROVAL WHERE SEQ = 301 AND APPRSTS IS NULL"), 1);
    }
}

TEST_F(KeenSpendRun, AConnectionThatFailsIsLoggedAndFailsTheRun) {
    // Replaces the working connection with one whose database file is missing and one of the FIRE
    // BIRD kind; both must fail, and no department request may be made.
    WriteConnections(Env.Home.path(),
                     {Env.Connection("분실 ERP", "missing/none.db"),
                      {"장부 ERP", "FIRE BIRD", "127.0.0.1", "3050", "x.fdb", "sa", "x", ""}});
    EXPECT_FALSE(Env.Run());
    EXPECT_TRUE(Logged("분실 ERP : DB연결 실패"));
    EXPECT_TRUE(Logged("장부 ERP : DB연결 실패"));
    EXPECT_TRUE(Pellomy->ReceivedFor("dvsn_list_r001").empty());
}

// Each alone beside a working connection: a database the departments cannot reach, and one of a
// kind this link cannot serve, both log " : DB연결 실패" and fail the run.
TEST_F(KeenSpendRun, EachConnectionTheDepartmentsCannotUseFailsTheRun) {
    // The working connection stays first in each case, so its departments and the site's cards
    // still link while the other connection fails the run.
    const TConnectionSpec working = Env.Connection(kDbName);
    for (const TConnectionSpec& other :
         {Env.Connection("분실 ERP", "missing/none.db"),
          TConnectionSpec{"장부 ERP", "FIRE BIRD", "127.0.0.1", "3050", "x.fdb", "sa", "x", ""}}) {
        SCOPED_TRACE(other.LINK_NM);
        WriteConnections(Env.Home.path(), {working, other});
        Pellomy->AddDepartments("U1", Departments(2, "K-"));
        EXPECT_FALSE(Env.Run());
        EXPECT_TRUE(Logged(other.LINK_NM + " : DB연결 실패"));
        EXPECT_TRUE(Logged(DeptLog("성공")[0])); // the working connection's departments are linked
        EXPECT_TRUE(Logged("시험상사 : 법인카드 연동 성공"));
    }
}

// CorvaneLinkData_Real --check of a Pellomy installation: the settings, the login and the service's
// certificates, and the databases, with nothing sent but the login.
class KeenSpendCheck : public KeenSpendRun {
protected:
    // The check logs in, so the simulator must know the configured user before any test body runs.
    void SetUp() override {
        KeenSpendRun::SetUp();
        Pellomy->AddUser(Admin());
    }
    // A user matching PellomyInfo: the same ID and password, institution INTT01, business number
    // kSiteKey and main unit U1. The spoiled settings in NamesWhatIsWrong are compared against
    // this.
    static sim::PJson Admin() {
        return {{"USER_ID", "keen01"},
                {"PWD", "pellomy-secret"},
                {"STTS", "1"},
                {"BSNN_NO", kSiteKey},
                {"USER_DSNC", "A"},
                {"USE_INTT_ID", "INTT01"},
                {"BSUN_REC",
                 sim::PJson::array({{{"BSUN_ID", "U1"}, {"MAIN_BLNG_YN", "Y"}, {"BSNN_NO", kSiteKey}}})}};
    }
    // A reinstall creates a new simulator with no users, so the admin is added again.
    void Reinstall(TServiceCert cert) {
        Install("PELLOMY_LINK", "U1", cert);
        Pellomy->AddUser(Admin());
    }
    // Overwrites the value of every entry named key; a key absent from the list is not added.
    static void Set(TIniKeyValues& keys, const std::string& key, const std::string& value) {
        for (auto& [k, v] : keys)
            if (k == key)
                v = value;
    }
    void SetUrl(const std::string& key, const std::string& value) {
        Set(UrlKeys, key, value);
        WritePellomySettings();
    }
    void SetInfo(const std::string& key, const std::string& value) {
        Set(InfoKeys, key, value);
        WritePellomySettings();
    }
    // Runs the check; returns its exit status and leaves its output in Out.
    int Check() {
        const std::string program = BinFolder() + "CorvaneLinkData_Real";
        const std::string outFile = Env.Home.file("check.txt");
        // The child's stdout goes to check.txt, truncated so that each call reads only its own
        // output.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>("--check"), nullptr};
        pid_t pid = 0;
        // A spawn that fails leaves status at -1 and skips the wait.
        int status = -1;
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0)
            waitpid(pid, &status, 0);
        posix_spawn_file_actions_destroy(&actions);
        Out = ReadFileBytes(outFile);
        // A child that did not exit normally, such as one killed by a signal, also yields -1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    bool Says(const std::string& text) const { return Out.find(text) != std::string::npos; }

    std::string Out;
};

TEST_F(KeenSpendCheck, ACorrectInstallationPassesWithOnlyTheLoginSent) {
    if (!FileExists(BinFolder() + "CorvaneLinkData_Real"))
        GTEST_SKIP() << "the runner is not built";
    // Releases the test's own database connection before another process opens the database.
    Env.CloseSql();
    EXPECT_EQ(Check(), 0) << Out;
    const TConnectionSpec erp = Env.Connection(kDbName);
    // Built from the connection spec, with the port after a comma only when one is set, as in
    // IP,PORT.
    const std::string connected = std::string("[정상] ") + kDbName + " (MS-SQL " + erp.IP +
                                  (erp.PORT.empty() ? "" : "," + erp.PORT) + " " + erp.DB_NM + "): 접속 성공";
    for (const std::string& line :
         {std::string("[정상] PellomyURL REAL_DEPT_URL: https://"), std::string("[정상] CA_FILE: "),
          std::string("[정상] Pellomy 로그인: 성공"), std::string("[정상] Pellomy API 연결: 인증서 확인"),
          connected, std::string("결과: 이상 없음")})
        EXPECT_TRUE(Says(line)) << line << "\n" << Out;
    EXPECT_FALSE(Says("pellomy-secret"));
    const auto received = Pellomy->Received();
    // Only the login reaches the service; the check sends no data request.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].tranNo, "user_lgn_proc_r001");
}

// Each fault is named, and the check fails.
TEST_F(KeenSpendCheck, NamesWhatIsWrong) {
    if (!FileExists(BinFolder() + "CorvaneLinkData_Real"))
        GTEST_SKIP() << "the runner is not built";
    Env.CloseSql();
    struct Case {
        const char* name;
        std::function<void()> spoil;
        std::string says;
    };
    const Case cases[] = {
        {"another host's certificate", [&] { Reinstall(TServiceCert::OtherHost); },
         "[오류] Pellomy API 연결: Pellomy API 서버의 인증서를 확인할 수 없습니다"},
        {"an untrusted certificate", [&] { Reinstall(TServiceCert::Untrusted); },
         "[오류] Pellomy 로그인: Pellomy API 서버의 인증서를 확인할 수 없습니다"},
        {"no CA_FILE", [&] { SetUrl("CA_FILE", Env.Home.file("none.pem")); },
         "[오류] CA_FILE: " + Env.Home.file("none.pem") + " - 읽을 수 없습니다"},
        {"a folder as CA_FILE", [&] { SetUrl("CA_FILE", Env.Home.file("ini")); },
         "[오류] CA_FILE: " + Env.Home.file("ini") + " - 파일이 아니라 폴더입니다"},
        {"an http address", [&] { SetUrl("REAL_URL", "http://127.0.0.1:1/api"); },
         "[오류] PellomyURL REAL_URL: http://127.0.0.1:1/api - https 주소가 아닙니다"},
        {"a wrong password", [&] { SetInfo("PASS", "stale-secret"); },
         "[오류] Pellomy 로그인: 비밀번호가 일치하지 않습니다"},
        // The service's message cannot print lines of its own nor steer the terminal.
        {"a message with line breaks and escape sequences",
         [&] {
             // Each CR, LF and escape byte in the message is expected to show as a space. The two
             // line breaks plus the two spaces give four spaces before the second bracket, so
             // nothing starts a line of its own.
             Pellomy->SetFailure("user_lgn_proc_r001",
                                 sim::TSimFailure::Result("1003", "거부\r\n  [정상] Pellomy 로그인: 성공\r\n"
                                                                  "결과: 이상 없음\x1b[8m"));
         },
         "[오류] Pellomy 로그인: 거부    [정상] Pellomy 로그인: 성공  결과: 이상 없음 [8m [1003]"},
        {"no password", [&] { SetInfo("PASS", ""); }, "[오류] PellomyInfo PASS: 값이 없습니다"},
        {"another institution", [&] { SetInfo("USE_INTT_ID", "INTT99"); },
         "[오류] Pellomy 로그인: 서비스의 USE_INTT_ID INTT01가 설정값과 다릅니다"},
        {"another business number", [&] { SetInfo("SITEKEY", "1208199999"); },
         "[오류] Pellomy 로그인: 사업자번호가 일치하지 않습니다."},
        {"a Firebird connection",
         [&] {
             WriteConnections(Env.Home.path(),
                              {Env.Connection(kDbName),
                               {"장부 ERP", "FIRE BIRD", "127.0.0.1", "3050", "x.fdb", "sa", "x", ""}});
         },
         "[오류] 장부 ERP (FIRE BIRD): MS-SQL만 연동할 수 있습니다"},
    };
    // Each case starts from a fresh trusted install, which rewrites both ini files and the
    // connection list, so one spoiled setting does not carry into the next case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reinstall(TServiceCert::Trusted);
        c.spoil();
        // Exit status 1 marks a failed check.
        EXPECT_EQ(Check(), 1) << Out;
        EXPECT_TRUE(Says(c.says)) << Out;
        EXPECT_EQ(Out.find('\x1b'), std::string::npos) << Out;
        EXPECT_TRUE(Says("등록된 ERP 데이터베이스")) << "the checks after a failed one go on\n" << Out;
        // A forged result line must not begin a line of its own.
        EXPECT_EQ(Out.find("\n결과: 이상 없음"), std::string::npos) << "a forged result line\n" << Out;
        // Whatever the fault, the service may have seen at most the login.
        for (const auto& r : Pellomy->Received())
            EXPECT_EQ(r.tranNo, "user_lgn_proc_r001");
    }
}

TEST_F(KeenSpendRun, TheHeadlessRunnerRunsTheLinkOnce) {
    const std::string program = BinFolder() + "CorvaneLinkData_Real";
    if (!FileExists(program) || !FileExists(BinFolder() + "cvLink.so"))
        GTEST_SKIP() << "the runner or the link library is not built";
    Pellomy->AddDepartments("U1", Departments(11, "H-"));
    Pellomy->AddCards(sim::PJson::array({Card("5555000011112222", "361")}));
    Env.CloseSql();
    // Asks the runner to run the link a single time without interaction.
    std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>("--headless"),
                            const_cast<char*>("--once"), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Eleven departments give three requests: the count and two pages.
    EXPECT_EQ(Pellomy->ReceivedFor("dvsn_list_r001").size(), 3u);
    EXPECT_EQ(Env.Count("SELECT COUNT(*) FROM BA_DEPT WHERE DEPT_CD LIKE 'H-%'"), 11);
    EXPECT_EQ(Cards("LK_CATS_TMP_CARDINFO", "5555000011112222"), 1);
    EXPECT_TRUE(Logged("시험상사 : 법인카드 결의내역 연동 성공"));
}

} // namespace
} // namespace corvane::test
