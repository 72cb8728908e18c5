/*
 * Tests the TfrmCorvaneConf configuration window end to end, built through TConfigController over
 * TWizardDataModule, against the local CorvaneSim and PellomySim HTTP services and seeded ERP
 * databases. ConfigWindowTest writes a default installation into a temporary program folder,
 * records every message box text, and builds the controller and window only when a test calls
 * Open, after that test has written the INI files it needs. Tests type into the window's fields
 * and click its buttons through QTest. WhenModal handlers are registered before the click that
 * opens a dialog, and they answer that dialog. Assertions check the messages, widget states, grid
 * cells, the requests each service recorded, and the INI files and database rows read back
 * afterwards. The global DevMode picks plain or enciphered files and is reset after every test.
 */
#include "ConfigTestSupport.h"
#include "CorvaneSim.h"
#include "PellomySim.h"
#include "TdsSimProcess.h"
#include "TestCertificateAuthority.h"
#include "WizardVar.h"
#include "Working_Module.h"
#include "uAppPath.h"
#include "uConfigAccessCode.h"
#include "uConfigController.h"
#include "uCustomBase.h"
#include "uDatabaseLogin.h"
#include "uIniManager.h"
#include "uOrvantaTestkit.h"
#include "uSettingsCatalog.h"
#include "uTextFile.h"
#include "ufrmCorvaneConf.h"

#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <memory>

using namespace corvane;
using namespace corvane::config_test;
using corvane::test::BinFolder;
using corvane::test::MessageCapture;
using corvane::test::TempProgramFolder;
using corvane::test::TraceCapture;

namespace {

// Site key of the one company registered in SetUp and the default for Authenticate; the
// request-body test expects it verbatim as REP_BIZ_REG_NO.
const char* kSiteKey = "1248512345";

// Returns an empty string for a cell with no item, so a check on a missing cell fails as a
// comparison instead of dereferencing null.
std::string Cell(QTableWidget* grid, int row, int column) {
    auto* item = grid->item(row, column);
    return item ? item->text().toStdString() : "";
}

// A program folder of a default installation against the stand-in service, with the window made
// on demand and every message recorded.
class ConfigWindowTest : public ::testing::Test {
protected:
    // The service accepts exactly this site key, ID and password and issues CK-1 for them; the
    // installation is written only after Start, with the URL the running service reports.
    void SetUp() override {
        sim_.AddCompany(kSiteKey, "admin", "pw", "CK-1");
        sim_.Start();
        WriteInstallation("", sim_.CorvaneUrl());
    }
    // The window is released before the controller it was built from, in the same order Open uses;
    // DevMode is global, so it is cleared here or it would leak into the next test.
    void TearDown() override {
        window_.reset();
        controller_.reset();
        DevMode = false;
    }

    // The old window goes first because it was built on the controller that is replaced next. The
    // new controller reads the INI files as they are now, so each call reflects what the test
    // wrote before it. processEvents lets startup work run, such as the close seen when
    // ProjectKind.ini is missing. The returned reference is valid only until the next Open or
    // TearDown.
    TfrmCorvaneConf& Open() {
        window_.reset();
        controller_ = std::make_unique<TConfigController>(dm_);
        window_ = std::make_unique<TfrmCorvaneConf>(*controller_);
        window_->show();
        QApplication::processEvents();
        return *window_;
    }

    // The click runs the certificate handler synchronously, so callers can check messages, files
    // and button states on the very next line.
    void Authenticate(TfrmCorvaneConf& w, const std::string& siteKey = kSiteKey,
                      const std::string& id = "admin", const std::string& pass = "pw") {
        w.edt_SiteKey->setText(QString::fromStdString(siteKey));
        w.edt_ID->setText(QString::fromStdString(id));
        w.edt_Pass->setText(QString::fromStdString(pass));
        QTest::mouseClick(w.btn_Cert, Qt::LeftButton);
    }

    // True when any recorded message contains the text as a substring, wherever it is in the list;
    // use it when other messages may come before or after.
    bool Saw(const std::string& text) const {
        for (const auto& m : messages_.messages())
            if (m.find(text) != std::string::npos)
                return true;
        return false;
    }

    // Members are destroyed in reverse order, so the window, controller and services are all gone
    // before this temporary folder is removed.
    TempProgramFolder folder_;
    MessageCapture messages_;
    sim::CorvaneSim sim_;
    TWizardDataModule dm_;
    std::unique_ptr<TConfigController> controller_;
    std::unique_ptr<TfrmCorvaneConf> window_;
};

TEST_F(ConfigWindowTest, StartsOnTheConnectionPageUnauthenticatedWithTheStoredCredentials) {
    // A previously stored certificate key is written in plain form; DevMode is set before Open so
    // the window reads it that way.
    WritePlainIni(
        "CorvaneInfo.ini",
        {{"CorvaneInfo", {{"SITEKEY", kSiteKey}, {"ID", "admin"}, {"PASS", "pw"}, {"CERT_KEY", "OLD-KEY"}}}});
    DevMode = true; // plain files
    auto& w = Open();
    EXPECT_EQ(w.windowTitle(), "Corvane 연결설정");
    EXPECT_EQ(w.GroupBox1->title(), "Corvane 인증정보");
    EXPECT_EQ(w.PageControl->currentWidget(), w.tab_Connection);
    EXPECT_EQ(w.edt_SiteKey->text(), kSiteKey);
    EXPECT_EQ(w.lbl_CertKey->text(), "OLD-KEY");
    EXPECT_EQ(w.edt_Pass->echoMode(), QLineEdit::Password);
    // For the Corvane kind the Marlo option is the initial choice; the Pellomy kinds below check
    // the other radio instead.
    EXPECT_TRUE(w.rb_Marlo->isChecked());
    // A stored key does not count: every run starts unauthenticated.
    for (QWidget* b : {static_cast<QWidget*>(w.GV_DBInfo), static_cast<QWidget*>(w.btn_Add),
                       static_cast<QWidget*>(w.btn_Delete), static_cast<QWidget*>(w.btn_NEXT),
                       static_cast<QWidget*>(w.btn_DBInfoSave)})
        EXPECT_FALSE(b->isEnabled());
    EXPECT_EQ(w.GV_DBInfo->rowCount(), 0); // no MarloDBinfo.ini
}

TEST_F(ConfigWindowTest, WithoutProjectKindTheWindowSaysWhereAndCloses) {
    // With the project-kind file gone, the window must report the exact path it looked at and hide
    // itself before the user can act.
    std::filesystem::remove(IniFileName("ProjectKind.ini"));
    auto& w = Open();
    // A second round of events gives any work queued during startup a chance to run before the
    // message count is checked.
    QApplication::processEvents();
    ASSERT_EQ(messages_.messages().size(), 1u);
    EXPECT_EQ(messages_.messages()[0], ProjectKindFileName() + "경로에 저장값이 없습니다.");
    EXPECT_FALSE(w.isVisible());
}

TEST_F(ConfigWindowTest, AProjectKindFileWithoutItsSectionIsTheCorvaneKind) {
    // The section is named in lower case, so the kind is not found there and the window keeps the
    // Corvane title and shows the ID field.
    WritePlainIni("ProjectKind.ini", {{"project_kind", {{"PROJECT_NAME", "PELLOMY_LINK"}}}});
    auto& w = Open();
    EXPECT_EQ(w.windowTitle(), "Corvane 연결설정");
    EXPECT_TRUE(w.lbl_ID->isVisibleTo(&w));
}

TEST_F(ConfigWindowTest, AuthenticationSendsTheExactRequestAndSavesTheEncipheredFile) {
    // The window runs with DevMode off here, so the saved file must be enciphered.
    DevMode = false; // enciphered files, REAL_URL
    auto& w = Open();
    Authenticate(w);
    ASSERT_EQ(messages_.messages(), std::vector<std::string>{"인증에 성공 하였습니다."});
    EXPECT_EQ(w.lbl_CertKey->text(), "CK-1");
    EXPECT_TRUE(w.btn_Add->isEnabled());
    EXPECT_TRUE(w.btn_NEXT->isEnabled());

    // Only the form-encoded body is sent, once. SECR_KEY is empty, KEY names the call, and only
    // the brackets of REQ_DATA are percent-encoded as %5B and %5D; the rest of the JSON arrives
    // raw.
    auto received = sim_.ReceivedFor("secr_key_c001");
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].contentType, "application/x-www-form-urlencoded");
    EXPECT_FALSE(received[0].encodedTwice);
    EXPECT_EQ(received[0].body, "JSONData={\"SECR_KEY\":\"\",\"KEY\":\"secr_key_c001\",\"DOMN\":\"CORVANE\","
                                "\"REQ_DATA\":%5B{\"REP_BIZ_REG_NO\":\"1248512345\",\"PROD_CD\":\"CMS001\","
                                "\"MST_ID\":\"admin\",\"MST_PW\":\"pw\"}%5D}");
    EXPECT_EQ(received[0].resultCode, "0000");

    // Enciphered: the plain text of the keys is not in the file, and the reader gets them back.
    auto bytes = LoadAnsiLines(IniFileName("CorvaneInfo.ini"));
    std::string all;
    for (const auto& l : bytes)
        all += l;
    EXPECT_EQ(all.find("CERT_KEY"), std::string::npos);
    auto info = ReadCorvaneInfo();
    EXPECT_EQ(info.SITEKEY, kSiteKey);
    EXPECT_EQ(info.ID, "admin");
    EXPECT_EQ(info.PASS, "pw");
    EXPECT_EQ(info.CERT_KEY, "CK-1");
}

TEST_F(ConfigWindowTest, APasswordWithFormCharactersAndKoreanArrivesIntact) {
    // Every character that form encoding treats specially appears in this password: plus,
    // ampersand, equals, percent, space, hash and brackets, plus Hangul. The service parses the
    // request and must see the password and the Hangul ID byte for byte.
    const std::string password = "a+b&c=d%e*f 한글#[]";
    sim_.AddCompany("2208112345", "관리자", password, "CK-2");
    // Started before Open so every trace line of the exchange is captured.
    TraceCapture trace;
    auto& w = Open();
    Authenticate(w, "2208112345", "관리자", password);
    ASSERT_EQ(messages_.messages(), std::vector<std::string>{"인증에 성공 하였습니다."});
    auto received = sim_.ReceivedFor("secr_key_c001");
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].request["REQ_DATA"][0]["MST_PW"], password);
    EXPECT_EQ(received[0].request["REQ_DATA"][0]["MST_ID"], "관리자");
    EXPECT_EQ(ReadCorvaneInfo().PASS, password);
    // The password and the key never reach the trace.
    EXPECT_TRUE(trace.contains("secr_key_c001(인증키 발급 요청)발신:"));
    EXPECT_TRUE(trace.contains("secr_key_c001(인증키 발급 요청)응답:"));
    EXPECT_TRUE(trace.contains("\"MST_ID\":\"관리자\""));
    // The trace records both directions and the ID, but no fragment of the password and not the
    // issued certificate key.
    EXPECT_FALSE(trace.contains("한글#"));
    EXPECT_FALSE(trace.contains("CK-2"));
}

TEST_F(ConfigWindowTest, EveryRefusalShowsItsMessageAndSavesNothing) {
    struct Case {
        sim::TSimFailure failure;
        std::string message;
    };
    // Each listed result code maps to its own message with the code appended, so an unknown 777
    // still shows the code. A broken body and an empty body share one message. A success code
    // whose RESP_DATA holds no entry is refused for lacking CERT_KEY.
    const std::vector<Case> cases = {
        {sim::TSimFailure::Result("601"), "키값이 누락되었습니다. [601]"},
        {sim::TSimFailure::Result("603"), "수신자료 포맷이 맞지 않습니다. [603]"},
        {sim::TSimFailure::Result("9001"), "등록된 업체 정보가 없습니다. [9001]"},
        {sim::TSimFailure::Result("9002"), "관리자 정보가 일치하지 않습니다. [9002]"},
        {sim::TSimFailure::Result("9003"), "관리자 비밀번호가 일치하지 않습니다. [9003]"},
        {sim::TSimFailure::Result("600"), "처리중 오류가 발생하였습니다.잠시후 이용하시기 바랍니다. [600]"},
        {sim::TSimFailure::Result("777"), "알 수 없는 오류 [777]"},
        {sim::TSimFailure::Broken(), "Corvane API 응답이 JSON 형식이 아닙니다"},
        {sim::TSimFailure::Empty(), "Corvane API 응답이 JSON 형식이 아닙니다"},
        {sim::TSimFailure::Status500(), "HTTP 500"},
        {sim::TSimFailure::Raw("{\"RSLT_CD\":\"0000\",\"RESP_DATA\":[]}"), "CERT_KEY가 없습니다"},
    };
    DevMode = true;
    auto& w = Open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // The failure is applied to every call, and the settings file is removed each round, so
        // the FileExists check judges only this attempt.
        sim_.SetFailure("*", c.failure);
        std::filesystem::remove(IniFileName("CorvaneInfo.ini"));
        size_t before = messages_.messages().size();
        Authenticate(w);
        // Exactly one new message per refused attempt; the certificate label is cleared and the
        // registry stays disabled.
        ASSERT_EQ(messages_.messages().size(), before + 1);
        EXPECT_NE(messages_.messages().back().find(c.message), std::string::npos)
            << messages_.messages().back();
        EXPECT_FALSE(FileExists(IniFileName("CorvaneInfo.ini")));
        EXPECT_FALSE(w.btn_Add->isEnabled());
        EXPECT_TRUE(w.lbl_CertKey->text().isEmpty());
    }
    // The real answers for a wrong ID and a wrong password.
    sim_.ClearFailures();
    size_t before = messages_.messages().size();
    Authenticate(w, kSiteKey, "someone", "pw");
    Authenticate(w, kSiteKey, "admin", "wrong");
    Authenticate(w, "9999999999", "admin", "pw");
    EXPECT_EQ(std::vector<std::string>(messages_.messages().begin() + static_cast<long>(before),
                                       messages_.messages().end()),
              (std::vector<std::string>{"관리자 정보가 일치하지 않습니다. [9002]",
                                        "관리자 비밀번호가 일치하지 않습니다. [9003]",
                                        "등록된 업체 정보가 없습니다. [9001]"}));
}

TEST_F(ConfigWindowTest, ASilentServiceTimesOut) {
    // A 300 ms client limit against a 3000 ms delay. The variable is set before Open and removed
    // only after Authenticate, so it is present whenever the window reads it.
    setenv("CORVANE_TEST_HTTP_TIMEOUT_MS", "300", 1);
    sim_.SetFailure("*", sim::TSimFailure::Delayed(std::chrono::milliseconds(3000)));
    auto& w = Open();
    Authenticate(w);
    unsetenv("CORVANE_TEST_HTTP_TIMEOUT_MS");
    ASSERT_EQ(messages_.messages().size(), 1u);
    EXPECT_NE(messages_.messages()[0].find("응답 시간이 초과되었습니다"), std::string::npos);
    EXPECT_FALSE(w.btn_Add->isEnabled());
}

// Each empty field gets its own message, and a trailing space in the password is refused. None of
// these four attempts reaches the service.
TEST_F(ConfigWindowTest, EmptyFieldsAndBlanksAtThePasswordEndsAreRefusedBeforeAnyRequest) {
    auto& w = Open();
    Authenticate(w, "", "admin", "pw");
    Authenticate(w, kSiteKey, "", "pw");
    Authenticate(w, kSiteKey, "admin", "");
    Authenticate(w, kSiteKey, "admin", "pw ");
    EXPECT_EQ(
        messages_.messages(),
        (std::vector<std::string>{"SITE_KEY를 입력해 주세요", "ID를 입력해 주세요",
                                  "PASSWORD를 입력해 주세요", "PASSWORD의 앞뒤에는 공백을 쓸 수 없습니다"}));
    EXPECT_TRUE(sim_.ReceivedFor("secr_key_c001").empty());
}

TEST_F(ConfigWindowTest, ThePellomyLoginOverVerifiedTlsSavesTheInstitution) {
    // The test authority's files are made inside the temporary folder; the server certificate they
    // hold is refused until CA_FILE names that authority.
    auto pki = sim::MakeTestPki(folder_.path());
    sim::PellomySim pellomy;
    // keeper01 is active, with three business units of which only B200 is marked main. clerk07 has
    // STTS 0, user kind B and no units.
    pellomy.AddUser(sim::PJson::parse(R"({"USER_ID":"keeper01","PWD":"s3cret&+=% 한","STTS":"1",
        "BSNN_NO":"2208100000","USER_DSNC":"A","USE_INTT_ID":"UTLZ_1000234","BSUN_REC":[
        {"BSUN_ID":"B100","MAIN_BLNG_YN":"N","BSNN_NO":"2208100001"},
        {"BSUN_ID":"B200","MAIN_BLNG_YN":"Y","BSNN_NO":"2208100002"},
        {"BSUN_ID":"B300","MAIN_BLNG_YN":"N","BSNN_NO":"2208100003"}]})"));
    pellomy.AddUser(sim::PJson::parse(R"({"USER_ID":"clerk07","PWD":"pw7","STTS":"0","BSNN_NO":"2208100000",
        "USER_DSNC":"B","USE_INTT_ID":"UTLZ_1000234"})"));
    pellomy.StartTls(pki.ServerCert, pki.ServerKey);
    // Rewrites PellomyURL.ini with both URL pairs and the given CA file; the window picks it up
    // only on the next Open.
    auto urls = [&](const std::string& caFile) {
        WritePlainIni("PellomyURL.ini", {{"PellomyURL",
                                          {{"DEV_DEPT_URL", pellomy.DeptUrl("/dev")},
                                           {"DEV_URL", pellomy.ApiUrl("/dev")},
                                           {"REAL_DEPT_URL", pellomy.DeptUrl("/real")},
                                           {"REAL_URL", pellomy.ApiUrl("/real")},
                                           {"CA_FILE", caFile}}}});
    };
    WritePlainIni("ProjectKind.ini", {{"PROJECT_KIND", {{"PROJECT_NAME", "PELLOMY_LINK"}}}});
    // DevMode selects the development URLs, which is why the last request path below is /dev/dept.
    DevMode = true;

    // Without the authority in CA_FILE the certificate is refused.
    urls("");
    // This reference must not be used after the next Open, which destroys that window.
    auto& untrusted = Open();
    Authenticate(untrusted, "2208100000", "keeper01", "s3cret&+=% 한");
    ASSERT_EQ(messages_.messages().size(), 1u);
    EXPECT_FALSE(untrusted.btn_Add->isEnabled());
    EXPECT_FALSE(FileExists(IniFileName("PellomyInfo.ini")));

    urls(pki.CaFile);
    auto& w = Open();
    Authenticate(w, "2208100000", "clerk07", "pw7");
    // The refusal is made from the service's answer; nothing is saved.
    EXPECT_EQ(messages_.messages().back(), "관리자정보가 아닙니다.\r\n확인후 인증하세요");
    EXPECT_FALSE(FileExists(IniFileName("PellomyInfo.ini")));

    Authenticate(w, "2208100000", "keeper01", "s3cret&+=% 한");
    EXPECT_EQ(messages_.messages().back(), "인증에 성공 하였습니다.");
    EXPECT_TRUE(w.btn_Add->isEnabled());
    auto info = ReadPellomyInfo(true);
    EXPECT_EQ(info.USE_INTT_ID, "UTLZ_1000234");
    // The saved business number comes from the unit marked main (B200 gives 2208100002), not from
    // the user's own BSNN_NO. BSUN_ID joins every unit ID with ';' in the order received.
    EXPECT_EQ(info.BSNN_NO, "2208100002");
    EXPECT_EQ(info.BSUN_ID, "B100;B200;B300");
    EXPECT_EQ(info.PTL_ID, "PTL_3");
    EXPECT_EQ(info.CHNL_ID, "CHNL_1");
    EXPECT_EQ(info.PASS, "s3cret&+=% 한");
    // The login request went to the department path and carried the same portal ID that was saved.
    auto received = pellomy.ReceivedFor("user_lgn_proc_r001");
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back().path, "/dev/dept");
    EXPECT_EQ(received.back().request["PTL_ID"], "PTL_3");
}

// Logins the identity checks accept that still leave the link without what it sends: no business
// unit marked as the main one, or no institution ID. The window says which, saves nothing and stays
// unauthenticated.
TEST_F(ConfigWindowTest, APellomyLoginWithoutAMainBusinessUnitSaysWhy) {
    // nomain01 has units, but neither N nor lower-case n is Y. nounit01 has no BSUN_REC at all,
    // and nointt01 has a main unit but no USE_INTT_ID.
    auto pki = sim::MakeTestPki(folder_.path());
    sim::PellomySim pellomy;
    pellomy.AddUser(sim::PJson::parse(R"({"USER_ID":"nomain01","PWD":"pw","STTS":"1","BSNN_NO":"2208100000",
        "USER_DSNC":"A","USE_INTT_ID":"UTLZ_1000234","BSUN_REC":[
        {"BSUN_ID":"B100","MAIN_BLNG_YN":"N","BSNN_NO":"2208100001"},
        {"BSUN_ID":"B200","MAIN_BLNG_YN":"n","BSNN_NO":"2208100002"}]})"));
    pellomy.AddUser(sim::PJson::parse(R"({"USER_ID":"nounit01","PWD":"pw","STTS":"1","BSNN_NO":"2208100000",
        "USER_DSNC":"A","USE_INTT_ID":"UTLZ_1000234"})"));
    pellomy.AddUser(sim::PJson::parse(R"({"USER_ID":"nointt01","PWD":"pw","STTS":"1","BSNN_NO":"2208100000",
        "USER_DSNC":"A","BSUN_REC":[{"BSUN_ID":"B100","MAIN_BLNG_YN":"Y","BSNN_NO":"2208100001"}]})"));
    pellomy.StartTls(pki.ServerCert, pki.ServerKey);
    WritePellomyUrls(pellomy.DeptUrl(), pellomy.ApiUrl(), pki.CaFile);
    WritePlainIni("ProjectKind.ini", {{"PROJECT_KIND", {{"PROJECT_NAME", "PELLOMY_LINK"}}}});
    auto& w = Open();
    const std::pair<const char*, const char*> cases[] = {
        {"nomain01", "주 사업단위(MAIN_BLNG_YN \"Y\")로 표시된 사업단위가 없습니다."},
        {"nounit01", "주 사업단위(MAIN_BLNG_YN \"Y\")로 표시된 사업단위가 없습니다."},
        {"nointt01", "이용기관 ID(USE_INTT_ID)가 없습니다."}};
    for (const auto& [user, why] : cases) {
        SCOPED_TRACE(user);
        const size_t before = messages_.messages().size();
        Authenticate(w, "2208100000", user, "pw");
        ASSERT_EQ(messages_.messages().size(), before + 1);
        EXPECT_NE(messages_.messages().back().find(why), std::string::npos) << messages_.messages().back();
        EXPECT_FALSE(FileExists(IniFileName("PellomyInfo.ini")));
        EXPECT_FALSE(w.btn_Add->isEnabled());
    }
    // All three logins reached the service; each refusal is made from its answer, not before the
    // request.
    EXPECT_EQ(pellomy.ReceivedFor("user_lgn_proc_r001").size(), 3u);
}

TEST_F(ConfigWindowTest, PellomyKindsShowTheirCaptionsAndOnlyMsSqlConnections) {
    // Each round rewrites both files and opens a fresh window, so the second kind is not shown
    // with state left from the first.
    for (const std::string kind : {"PELLOMY_LINK", "QUELDA_LINK"}) {
        SCOPED_TRACE(kind);
        WritePlainIni("ProjectKind.ini", {{"PROJECT_KIND", {{"PROJECT_NAME", kind}}}});
        WritePlainIni("PellomyInfo.ini", {{"PellomyInfo", {{"SITEKEY", "123"}, {"USE_INTT_ID", "INTT"}}}});
        DevMode = true;
        auto& w = Open();
        // The title and caption use "Pellomy" in mixed case, while the delete question below uses
        // the upper-case name.
        std::string name = kind == "PELLOMY_LINK" ? "Pellomy" : "QUELDA";
        EXPECT_EQ(w.windowTitle().toStdString(), name + " 연결설정");
        EXPECT_EQ(w.GroupBox1->title().toStdString(), name + " 인증정보");
        EXPECT_FALSE(w.lbl_ID->isVisibleTo(&w));
        // Both kinds preselect Orvanta and lock both radios, so only MS-SQL connections can be
        // added.
        EXPECT_TRUE(w.rb_Orvanta->isChecked());
        EXPECT_FALSE(w.rb_Marlo->isEnabled());
        EXPECT_FALSE(w.rb_Orvanta->isEnabled());
        EXPECT_EQ(w.E_PTL_ID->text(), "PTL_3");
        EXPECT_EQ(w.E_CHNL_ID->text(), "CHNL_1");
        // For these kinds the certificate label shows USE_INTT_ID from PellomyInfo.ini instead of
        // a certificate key.
        EXPECT_EQ(w.lbl_CertKey->text(), "INTT");
        EXPECT_TRUE(w.Memo1->isVisibleTo(&w)); // development mode
        EXPECT_EQ(controller_->DeleteQuestion(),
                  "삭제하시면 " + std::string(kind == "PELLOMY_LINK" ? "PELLOMY" : "QUELDA") +
                      " 와 데이터 연동이 중단됩니다.\r\n삭제 하시겠습니까?");
    }
}

TEST_F(ConfigWindowTest, TheHiddenPanelOpensOnlyWithTheAccessCode) {
    auto& w = Open();
    // The handler is registered before the double click because the login dialog is modal; it
    // checks the fixed, disabled user name, types the code and presses OK or Cancel.
    auto login = [&](const std::string& code, bool ok) {
        WhenModal([code, ok](QWidget* modal) {
            auto* dialog = qobject_cast<TfrmDatabaseLogin*>(modal);
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->windowTitle(), "Database Login");
            EXPECT_EQ(dialog->edt_UserName->text(), "System");
            EXPECT_FALSE(dialog->edt_UserName->isEnabled());
            dialog->edt_Password->setText(QString::fromStdString(code));
            (ok ? dialog->btn_OK : dialog->btn_Cancel)->click();
        });
        QTest::mouseDClick(w.Image1, Qt::LeftButton);
    };
    // A wrong code with OK, and the right code with Cancel, both leave the panel hidden; only the
    // right code with OK shows it.
    login("wrong", true);
    EXPECT_FALSE(w.HidePanel->isVisible());
    login("mnbvcxzlkj9+_/", false); // cancelled
    EXPECT_FALSE(w.HidePanel->isVisible());
    login("mnbvcxzlkj9+_/", true);
    EXPECT_TRUE(w.HidePanel->isVisible());
    QTest::mouseDClick(w.Image1, Qt::LeftButton); // closes without asking
    EXPECT_FALSE(w.HidePanel->isVisible());

    // A code set by the administrator replaces the default; only its salted hash is stored.
    DevMode = true;
    SetAccessCode("새코드-2026");
    auto stored = ReadConfigAccess().ACCESS_CODE;
    EXPECT_EQ(stored.find("새코드"), std::string::npos);
    EXPECT_NE(MakeAccessCodeHash("x"), MakeAccessCodeHash("x")); // salted
    login("mnbvcxzlkj9+_/", true);
    EXPECT_FALSE(w.HidePanel->isVisible());
    login("새코드-2026", true);
    EXPECT_TRUE(w.HidePanel->isVisible());
}

// The registry against the embedded engine, or with CORVANE_TEST_ERP=tds-sim against a tds-sim
// serving the ERP files of the folder (the connections then name 127.0.0.1 and its port).
class ConfigRegistryTest : public ConfigWindowTest {
protected:
    // Two seeded databases, Demo and Small, back the connections. tds_ stays null unless the
    // tds-sim mode was requested, and Erp then yields embedded-engine addresses.
    void SetUp() override {
        ConfigWindowTest::SetUp();
        DevMode = true;
        testkit::CreateOrvantaDatabase(folder_.file("orvanta.db"), testkit::TOrvantaSeed::Demo);
        testkit::CreateOrvantaDatabase(folder_.file("second.db"), testkit::TOrvantaSeed::Small);
        tds_ = test::TdsSimWhenAsked(folder_.path(), {{"sa", "pw"}});
    }
    // The base teardown destroys the window and controller before the tds-sim process they may be
    // connected to is stopped.
    void TearDown() override {
        ConfigWindowTest::TearDown();
        tds_.reset();
    }

    // Where a connection reaches the ERP file db of the folder.
    test::TDatabaseAddress Erp(const std::string& db) const { return test::DatabaseAddress(tds_.get(), db); }
    // A record of MarloDBinfo.ini for the ERP file db.
    TKeyValues Record(const std::string& key, const std::string& name, const std::string& db) const {
        // Password sa/pw matches the login given to the tds-sim process, so these records can
        // connect in either mode.
        const auto erp = Erp(db);
        return {{"LINK_KEY", key},  {"LINK_NM", name},     {"DB_KIND", "MS-SQL"}, {"IP", erp.Ip},
                {"PORT", erp.Port}, {"DB_NM", erp.DbName}, {"ID", "sa"},          {"PASS", "pw"}};
    }

    // Opens the MS-SQL dialog with btn_Add (or a double click on row) and fills it.
    void FillMsSql(const std::string& name, const std::string& dbFile, bool confirm,
                   const std::string& pass = "pw") {
        // The handler captures by value because it runs later, inside the caller's click, after
        // this function's locals are gone.
        const auto erp = Erp(dbFile);
        WhenModal([=](QWidget* modal) {
            auto* d = qobject_cast<TfrmMSSQL*>(modal);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->windowTitle(), "MS-SQL 설정정보");
            d->edt_LinkNM->setText(QString::fromStdString(name));
            d->edt_IP->setText(QString::fromStdString(erp.Ip));
            d->edt_Port->setText(QString::fromStdString(erp.Port));
            d->edt_DB_NM->setText(QString::fromStdString(erp.DbName));
            d->edt_ID->setText("sa");
            d->edt_Pass->setText(QString::fromStdString(pass));
            // btn_DBLink tests the connection and closes the dialog only on success; a dialog
            // still open after that, or one never confirmed, is rejected so the caller takes the
            // cancel path.
            if (confirm)
                d->btn_DBLink->click();
            if (d->isVisible())
                d->reject();
        });
    }

    // Null when the connections use the embedded engine.
    std::unique_ptr<test::TdsSimProcess> tds_;
};

TEST_F(ConfigRegistryTest, AddCancelEditAndDeleteConnections) {
    auto& w = Open();
    // Authentication enables btn_Add; without it the add click would do nothing.
    Authenticate(w);
    w.rb_Orvanta->setChecked(true);

    FillMsSql("본사 ERP", "orvanta.db", true);
    QTest::mouseClick(w.btn_Add, Qt::LeftButton);
    ASSERT_EQ(w.GV_DBInfo->rowCount(), 1);
    EXPECT_EQ(Cell(w.GV_DBInfo, 0, 1), "본사 ERP");
    EXPECT_EQ(Cell(w.GV_DBInfo, 0, 2), "MS-SQL");
    EXPECT_EQ(Cell(w.GV_DBInfo, 0, 3), Erp("orvanta.db").Ip);
    EXPECT_EQ(Cell(w.GV_DBInfo, 0, 4), Erp("orvanta.db").Port);
    EXPECT_EQ(Cell(w.GV_DBInfo, 0, 5), Erp("orvanta.db").DbName);
    // The password column shows asterisks instead of the password, the status column shows
    // connected, and the generated key in column 0 is ten characters long.
    EXPECT_EQ(Cell(w.GV_DBInfo, 0, 7), "**");
    EXPECT_EQ(Cell(w.GV_DBInfo, 0, 8), "연결");
    EXPECT_EQ(Cell(w.GV_DBInfo, 0, 0).size(), 10u);

    FillMsSql("취소된 연결", "second.db", false); // cancelled: nothing added
    QTest::mouseClick(w.btn_Add, Qt::LeftButton);
    EXPECT_EQ(w.GV_DBInfo->rowCount(), 1);
    FillMsSql("공장 ERP", "second.db", true);
    QTest::mouseClick(w.btn_Add, Qt::LeftButton);
    ASSERT_EQ(w.GV_DBInfo->rowCount(), 2);

    // Editing and cancelling leaves the record as it was.
    w.GV_DBInfo->setCurrentCell(0, 1);
    FillMsSql("바뀐 이름", "orvanta.db", false);
    w.GV_DBInfoCellDblClick();
    EXPECT_EQ(controller_->Connections()[0]->LINK_NM, "본사 ERP");
    EXPECT_EQ(w.EditMode(), 0);

    // Delete asks first; No keeps the row, Yes removes it and the next row edits its own record.
    WhenModal([](QWidget* m) {
        auto* box = qobject_cast<QMessageBox*>(m);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), "삭제하시면 Corvane와 데이터 연동이 중단됩니다.\r\n삭제 하시겠습니까?");
        box->button(QMessageBox::No)->click();
    });
    w.btn_DeleteClick();
    EXPECT_EQ(w.GV_DBInfo->rowCount(), 2);
    w.GV_DBInfo->setCurrentCell(0, 1);
    WhenModal([](QWidget* m) { qobject_cast<QMessageBox*>(m)->button(QMessageBox::Yes)->click(); });
    w.btn_DeleteClick();
    ASSERT_EQ(w.GV_DBInfo->rowCount(), 1);
    EXPECT_EQ(Cell(w.GV_DBInfo, 0, 1), "공장 ERP");
    w.GV_DBInfo->setCurrentCell(0, 1);
    FillMsSql("공장 ERP 2", "second.db", true);
    w.GV_DBInfoCellDblClick();
    ASSERT_EQ(controller_->Connections().size(), 1u);
    EXPECT_EQ(controller_->Connections()[0]->LINK_NM, "공장 ERP 2");
    EXPECT_EQ(Cell(w.GV_DBInfo, 0, 1), "공장 ERP 2");

    // Nothing is written before 저장.
    EXPECT_FALSE(FileExists(IniFileName("MarloDBinfo.ini")));
}

TEST_F(ConfigRegistryTest, AFailedTestKeepsTheDialogOpenWithTheDriversMessageMasked) {
    auto& w = Open();
    Authenticate(w);
    w.rb_Orvanta->setChecked(true);
    // An address for a database file that does not exist, so the connection test fails.
    const auto missing = Erp("missing.db");
    WhenModal([&](QWidget* modal) {
        auto* d = qobject_cast<TfrmMSSQL*>(modal);
        d->edt_LinkNM->setText("없는 DB");
        d->edt_IP->setText(QString::fromStdString(missing.Ip));
        d->edt_Port->setText(QString::fromStdString(missing.Port));
        d->edt_DB_NM->setText(QString::fromStdString(missing.DbName));
        // A semicolon in the password; the failure message at index 1, after the authentication
        // message at 0, must not contain it.
        d->edt_Pass->setText("s3cret;x");
        d->btn_DBLink->click();
        EXPECT_TRUE(d->isVisible());
        // A trailing space is refused before connecting; the dialog stays open after both failures
        // until the handler rejects it.
        d->edt_Pass->setText("pw ");
        d->btn_DBLink->click();
        EXPECT_TRUE(d->isVisible());
        d->reject();
    });
    QTest::mouseClick(w.btn_Add, Qt::LeftButton);
    EXPECT_EQ(w.GV_DBInfo->rowCount(), 0);
    ASSERT_GE(messages_.messages().size(), 3u);
    EXPECT_EQ(messages_.messages()[1].find("s3cret"), std::string::npos);
    EXPECT_EQ(messages_.messages()[2], "DB 패스워드의 앞뒤에는 공백을 쓸 수 없습니다");
    if (tds_)
        GTEST_SKIP()
            << "known fault, reported: through FreeTDS a refused login reaches the program as the first ODBC "
               "diagnostic only (SOCI reads no other), which does not name the database (the server's "
               "4060 is a later one)";
    // With the embedded engine the failure message names the missing database.
    EXPECT_NE(messages_.messages()[1].find(missing.DbName), std::string::npos) << messages_.messages()[1];
}

TEST_F(ConfigRegistryTest, AWrongConnectionFixedInItsDialogShowsConnectedAndNextGoesOn) {
    // A stored connection points at moved.db, which does not exist, so after authentication its
    // row is marked as failed.
    WritePlainIni("MarloDBinfo.ini", {{"FBROKEN0001", Record("FBROKEN0001", "옮겨진 ERP", "moved.db")}});
    auto& w = Open();
    Authenticate(w);
    ASSERT_EQ(w.GV_DBInfo->rowCount(), 1);
    EXPECT_EQ(Cell(w.GV_DBInfo, 0, 8), "연결실패");
    // Next is refused while any connection is failing, and the page stays on the connection tab.
    QTest::mouseClick(w.btn_NEXT, Qt::LeftButton);
    EXPECT_TRUE(Saw("연결 할 수 없는 서버가 있습니다.\r\n연결설정을 완료 후 진행해 주시기 바랍니다."));
    EXPECT_EQ(w.PageControl->currentWidget(), w.tab_Connection);

    w.GV_DBInfo->setCurrentCell(0, 1);
    // Fixing the row through its dialog marks it connected and keeps the original LINK_KEY, after
    // which Next moves on to the site page.
    FillMsSql("옮겨진 ERP", "orvanta.db", true);
    w.GV_DBInfoCellDblClick();
    EXPECT_EQ(Cell(w.GV_DBInfo, 0, 8), "연결");
    EXPECT_EQ(controller_->Connections()[0]->LINK_KEY, "FBROKEN0001");
    QTest::mouseClick(w.btn_NEXT, Qt::LeftButton);
    EXPECT_EQ(w.PageControl->currentWidget(), w.tab_Site);
}

TEST_F(ConfigRegistryTest, SitesOfAnOrvantaDatabaseAreTheUsedOnesAndSaveSetsItsFlag) {
    auto& w = Open();
    Authenticate(w);
    w.rb_Orvanta->setChecked(true);
    FillMsSql("한빛 ERP", "orvanta.db", true);
    QTest::mouseClick(w.btn_Add, Qt::LeftButton);
    QTest::mouseClick(w.btn_NEXT, Qt::LeftButton);
    ASSERT_EQ(w.PageControl->currentWidget(), w.tab_Site);
    ASSERT_EQ(w.gv_BizNO->rowCount(), 2); // the 'N' site is left out
    EXPECT_EQ(Cell(w.gv_BizNO, 0, 0), "한빛 ERP");
    EXPECT_EQ(Cell(w.gv_BizNO, 0, 1), "MS-SQL");
    EXPECT_EQ(Cell(w.gv_BizNO, 0, 2), "한빛정밀 주식회사 본사");
    EXPECT_EQ(Cell(w.gv_BizNO, 0, 3), "1248512345");
    // Kept to prove that going back and forward again issues fresh site keys.
    std::string firstKey = controller_->Sites()[0]->SITE_INFO_KEY;

    // 이전 and 다음 again: the same sites under new keys.
    QTest::mouseClick(w.Button2, Qt::LeftButton);
    EXPECT_EQ(w.PageControl->currentWidget(), w.tab_Connection);
    QTest::mouseClick(w.btn_NEXT, Qt::LeftButton);
    ASSERT_EQ(controller_->Sites().size(), 2u);
    EXPECT_NE(controller_->Sites()[0]->SITE_INFO_KEY, firstKey);

    // The screenshot goes to a folder beside the binary folder; a failed save fails the test.
    std::string folder = BinFolder() + "../screenshots/";
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(w.grab().toImage().save(QString::fromStdString(folder + "config_sites.png")));

    // Save writes the files, shows the saved message and hides the window.
    QTest::mouseClick(w.btn_DBInfoSave, Qt::LeftButton);
    EXPECT_EQ(messages_.messages().back(), "저장되었습니다");
    EXPECT_FALSE(w.isVisible());
    TDBInfoList dbs;
    ReadDBInfoList(dbs);
    ASSERT_EQ(dbs.size(), 1u);
    EXPECT_EQ(dbs[0]->LINK_NM, "한빛 ERP");
    TSiteInfoList sites;
    ReadSiteInfoList(sites);
    ASSERT_EQ(sites.size(), 2u);
    EXPECT_EQ(sites[1]->BIZ_NO, "2000");
    EXPECT_EQ(sites[1]->DB_NM, Erp("orvanta.db").DbName);

    // The ERP file is opened directly to check the flag rows: code 001 keeps its Y, and code 041
    // is now Y.
    TDbConnection c("check");
    c.OpenErp("Provider=SQLOLEDB.1;Initial Catalog=" + folder_.file("orvanta.db") + ";Data Source=sqlite");
    auto rows = c.Execute("SELECT CFG_CD, CFG_VAL FROM BA_SYS_CFG ORDER BY CFG_CD");
    ASSERT_EQ(rows.Rows.size(), 2u);
    EXPECT_EQ(*rows.Rows[0][1], "Y"); // 001 untouched ('Y' already)
    EXPECT_EQ(*rows.Rows[1][0], "041");
    EXPECT_EQ(*rows.Rows[1][1], "Y");
}

TEST_F(ConfigRegistryTest, AMissingFlagRowIsListedAndTheFilesAreWrittenAnyway) {
    {
        // Emptying the flag table makes the flag update fail for this database only; the block
        // closes the connection before the window opens one.
        TDbConnection c("prep");
        c.OpenErp("Provider=SQLOLEDB.1;Initial Catalog=" + folder_.file("second.db") + ";Data Source=sqlite");
        c.Execute("DELETE FROM BA_SYS_CFG");
    }
    auto& w = Open();
    Authenticate(w);
    w.rb_Orvanta->setChecked(true);
    FillMsSql("한빛 ERP", "orvanta.db", true);
    QTest::mouseClick(w.btn_Add, Qt::LeftButton);
    FillMsSql("시험 ERP", "second.db", true);
    QTest::mouseClick(w.btn_Add, Qt::LeftButton);
    QTest::mouseClick(w.btn_NEXT, Qt::LeftButton);
    // Demo yields two sites and Small one, three in total.
    ASSERT_EQ(controller_->Sites().size(), 3u);
    QTest::mouseClick(w.btn_DBInfoSave, Qt::LeftButton);
    // The save must not claim success; the last message names only the failing connection, and the
    // window stays open for another try.
    for (const auto& m : messages_.messages())
        EXPECT_NE(m, "저장되었습니다");
    EXPECT_NE(messages_.messages().back().find("Orvanta Corvane 연동여부 설정 실패 [시험 ERP]"),
              std::string::npos);
    EXPECT_EQ(messages_.messages().back().find("한빛 ERP"), std::string::npos);
    EXPECT_TRUE(w.isVisible()); // stays for another try
    TSiteInfoList sites;
    // The site file was written before the flag step, so it holds all three sites despite the
    // failure.
    ReadSiteInfoList(sites);
    EXPECT_EQ(sites.size(), 3u);
}

// A section copied by hand: the window names the shared key and the connections (and sites) at
// once, lists both connections, and the save keeps both until the administrator deletes one.
TEST_F(ConfigRegistryTest, ASharedLinkKeyIsShownAndBothConnectionsAreKept) {
    // Both records use one LINK_KEY, which is the point of the test.
    auto connection = [this](const std::string& name, const std::string& db) {
        return Record("FSHARED001", name, db);
    };
    // WritePlainIni would merge sections of one name, as the old writer did.
    auto writeRepeated = [](const std::string& name, const TSections& sections) {
        // AppendSection adds a new section each time, so two sections of one name stay separate in
        // the saved file.
        TIniDocument doc;
        for (const auto& [section, values] : sections) {
            const size_t at = doc.AppendSection(section);
            for (const auto& [key, value] : values)
                doc.WriteString(at, key, value);
        }
        TIniManager().SavePlain(doc, IniFileName(name));
    };
    writeRepeated("MarloDBinfo.ini", {{"FSHARED001", connection("한빛 ERP", "orvanta.db")},
                                      {"FSHARED001", connection("한빛 ERP 사본", "second.db")}});
    writeRepeated("MarloSiteInfo.ini",
                  {{"FSITE00001", {{"BIZ_NM", "본사"}}}, {"FSITE00001", {{"BIZ_NM", "본사 사본"}}}});
    auto& w = Open();
    // The first message names both shared keys, each with the names that use it.
    ASSERT_FALSE(messages_.messages().empty());
    const std::string shown = messages_.messages()[0];
    EXPECT_NE(shown.find("MarloDBinfo.ini: LINK_KEY FSHARED001을(를) 2개가 함께 씁니다 (\"한빛 ERP\", "
                         "\"한빛 ERP 사본\")"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("MarloSiteInfo.ini: SITE_INFO_KEY FSITE00001을(를) 2개가 함께 씁니다 (\"본사\", "
                         "\"본사 사본\")"),
              std::string::npos)
        << shown;
    ASSERT_EQ(w.GV_DBInfo->rowCount(), 2);
    EXPECT_EQ(Cell(w.GV_DBInfo, 1, 1), "한빛 ERP 사본");

    // Authentication, Next and Save run with the connections loaded from the file; the saved list
    // keeps both entries under the shared key.
    Authenticate(w);
    QTest::mouseClick(w.btn_NEXT, Qt::LeftButton);
    QTest::mouseClick(w.btn_DBInfoSave, Qt::LeftButton);
    EXPECT_EQ(messages_.messages().back(), "저장되었습니다");
    TDBInfoList saved;
    ReadDBInfoList(saved);
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0]->LINK_NM, "한빛 ERP");
    EXPECT_EQ(saved[1]->LINK_NM, "한빛 ERP 사본");
    EXPECT_EQ(saved[1]->LINK_KEY, "FSHARED001");
}

TEST_F(ConfigRegistryTest, ASettingsFileThatCannotBeWrittenStopsBeforeTheFlags) {
    auto& w = Open();
    Authenticate(w);
    w.rb_Orvanta->setChecked(true);
    FillMsSql("한빛 ERP", "orvanta.db", true);
    QTest::mouseClick(w.btn_Add, Qt::LeftButton);
    QTest::mouseClick(w.btn_NEXT, Qt::LeftButton);
    // A read-only folder (a directory in the file's place also stops the super-user).
    std::filesystem::create_directory(IniFileName("MarloSiteInfo.ini"));
    std::filesystem::permissions(folder_.file("ini"),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    QTest::mouseClick(w.btn_DBInfoSave, Qt::LeftButton);
    // Permissions are restored right after the click, before any check that could end the test, so
    // the temporary folder can still be removed.
    std::filesystem::permissions(folder_.file("ini"), std::filesystem::perms::owner_all);
    EXPECT_NE(messages_.messages().back().find("설정 파일을 저장하지 못했습니다"), std::string::npos);
    EXPECT_TRUE(w.isVisible());
    TDbConnection c("check");
    c.OpenErp("Provider=SQLOLEDB.1;Initial Catalog=" + folder_.file("orvanta.db") + ";Data Source=sqlite");
    // The settings failure stops the save before the flag step, so code 041 keeps its seeded N.
    EXPECT_EQ(*c.Execute("SELECT CFG_VAL FROM BA_SYS_CFG WHERE CFG_CD = '041'").Rows[0][0], "N");
}

TEST_F(ConfigWindowTest, ScreenshotsOfTheConnectionPage) {
    // One stored connection to a file that does not exist, so the page shows a populated grid.
    WritePlainIni("MarloDBinfo.ini", {{"FSHOT00001",
                                       {{"LINK_KEY", "FSHOT00001"},
                                        {"LINK_NM", "한빛정밀 본사 ERP"},
                                        {"DB_KIND", "MS-SQL"},
                                        {"IP", "sqlite"},
                                        {"PORT", ""},
                                        {"DB_NM", "none.db"},
                                        {"ID", "sa"},
                                        {"PASS", "pw"}}}});
    DevMode = true;
    std::string folder = BinFolder() + "../screenshots/";
    std::filesystem::create_directories(folder);
    auto& w = Open();
    Authenticate(w);
    QImage page = w.grab().toImage();
    ASSERT_TRUE(page.save(QString::fromStdString(folder + "config_connections.png")));
    // Korean captions have glyphs.
    QImage title = w.btn_Cert->grab().toImage();
    // Counts pixels darker than mid-gray on the certificate button; more than 20 shows its caption
    // was drawn with real glyphs.
    int dark = 0;
    for (int y = 0; y < title.height(); ++y)
        for (int x = 0; x < title.width(); ++x)
            if (qGray(title.pixel(x, y)) < 128)
                ++dark;
    EXPECT_GT(dark, 20);
    EXPECT_TRUE(QFontInfo(w.font()).family().contains("Nanum")) << QFontInfo(w.font()).family().toStdString();

    // A second window with the Pellomy kind, for its own screenshot; Open releases the first
    // window.
    WritePlainIni("ProjectKind.ini", {{"PROJECT_KIND", {{"PROJECT_NAME", "PELLOMY_LINK"}}}});
    auto& p = Open();
    ASSERT_TRUE(p.grab().toImage().save(QString::fromStdString(folder + "config_connections_pellomy.png")));
}

} // namespace

int main(int argc, char** argv) {
    // QApplication must exist before any widget is created, so it is built before GoogleTest
    // parses the arguments and runs the tests.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
