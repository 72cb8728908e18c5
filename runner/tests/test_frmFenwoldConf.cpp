/*
 * Tests the Fenwold settings window TfrmFenwoldConf: its captions and layout, Enter moving between
 * fields, loading stored settings, saving, the messages for each failure, and the configuration
 * check. Saving writes the enciphered Fenwoldinfo.ini and prepares the dealer ERP by adding a
 * FW_TXNCONNCD row, turning an option on and setting menu screens. Each test gets a temporary
 * program folder holding an empty link server database, link.db, and a seeded ERP, erp.db, plus
 * captured messages and a TWizardDataModule whose connections the window uses. Fill types a
 * complete set of settings, and Erp and ErpValue read the ERP on a connection of their own, apart
 * from the window's.
 */
#include "TestSupport.h"
#include "WizardVar.h"
#include "Working_Module.h"
#include "uConfigCheck.h"
#include "uConnectionString.h"
#include "uDbConnection.h"
#include "uFenwoldTestkit.h"
#include "uIniManager.h"
#include "uSettingsCatalog.h"
#include "ufrmFenwoldConf.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>

using namespace corvane;
using corvane::test::BinFolder;
using corvane::test::MessageCapture;
using corvane::test::TempProgramFolder;
using corvane::test::TraceCapture;

namespace {

// A program folder with an empty link server ("link.db") and a seeded dealer ERP ("erp.db").
class FenwoldConfTest : public ::testing::Test {
protected:
    void SetUp() override {
        testkit::CreateFenwoldLinkServer(folder_.file("link.db"), false);
        testkit::CreateFenwoldErp(folder_.file("erp.db"), true);
    }
    void TearDown() override {
        window_.reset();
        // The load test turns DevMode on, so it is cleared after every test.
        DevMode = false;
    }

    TfrmFenwoldConf& Open() {
        // The window takes the data module by reference. dm_ is declared before window_, so it is
        // destroyed after the window.
        window_ = std::make_unique<TfrmFenwoldConf>(dm_);
        window_->show();
        QApplication::processEvents();
        return *window_;
    }

    void Fill(TfrmFenwoldConf& w, const std::string& linkDb = "link.db", const std::string& erpDb = "erp.db",
              const std::string& linkPass = "fw'pw") {
        w.edt_TXNCONNCD->setText("D001");
        w.edt_IP->setText("sqlite");
        w.edt_Port->setText("1433");
        w.edt_DB_NM->setText(QString::fromStdString(linkDb));
        w.edt_ID->setText("fwuser");
        w.edt_Pass->setText(QString::fromStdString(linkPass));
        w.edt_IP2->setText("sqlite");
        w.edt_Port2->setText("1434");
        w.edt_DB_NM2->setText(QString::fromStdString(erpDb));
        w.edt_ID2->setText("sa");
        w.edt_Pass2->setText("erp;pw");
    }

    // Rows of the dealer ERP, read on a connection of the test's own.
    TDbRows Erp(const std::string& sql) {
        TDbConnection c("test");
        c.OpenErp(BuildErpConnectionString("", "sa", "erp.db", "sqlite", ""));
        return c.Execute(sql);
    }
    std::string ErpValue(const std::string& sql) {
        auto rows = Erp(sql);
        return rows.Rows.empty() ? "<none>" : rows.Rows[0][0].value_or("<null>");
    }

    TempProgramFolder folder_;
    MessageCapture messages_;
    TWizardDataModule dm_;
    std::unique_ptr<TfrmFenwoldConf> window_;
};

TEST_F(FenwoldConfTest, ComponentsWithTheirCaptions) {
    auto& w = Open();
    EXPECT_EQ(w.windowTitle(), "Fenwald 연결설정");
    EXPECT_EQ(w.size(), QSize(TfrmFenwoldConf::kClientWidth, TfrmFenwoldConf::kClientHeight));
    EXPECT_EQ(w.GroupBox1->title(), "연동서버 정보");
    EXPECT_EQ(w.GroupBox2->title(), "Marlo Orvanta 서버 정보");
    EXPECT_EQ(w.Label11->text(), "대리점 코드");
    EXPECT_EQ(w.btn_Save->text(), "저장");
    for (QGroupBox* box : {w.GroupBox1, w.GroupBox2}) {
        QStringList labels;
        // Labels are listed in child order, so the check covers both their texts and their order.
        for (auto* l : box->findChildren<QLabel*>())
            labels << l->text();
        EXPECT_EQ(labels, QStringList({"서버 IP", "서버 포트", "데이터베이스", "DB 아이디", "DB 패스워드"}));
    }
    EXPECT_EQ(w.edt_IP->parentWidget(), w.GroupBox1);
    EXPECT_EQ(w.edt_Pass2->parentWidget(), w.GroupBox2);
    EXPECT_EQ(w.edt_Pass->echoMode(), QLineEdit::Password);
    EXPECT_EQ(w.edt_Pass2->echoMode(), QLineEdit::Password);
    EXPECT_EQ(w.edt_IP2->echoMode(), QLineEdit::Normal);
    // With no stored settings, the agency code can still be typed.
    EXPECT_TRUE(w.edt_TXNCONNCD->isEnabled()) << "nothing stored yet";
    EXPECT_TRUE(w.edt_IP->hasFocus());
}

TEST_F(FenwoldConfTest, EnterMovesToTheNextField) {
    auto& w = Open();
    QApplication::setActiveWindow(&w);
    w.edt_IP->setFocus();
    // Return moves focus to the next field instead of triggering a default button.
    QTest::keyClick(w.edt_IP, Qt::Key_Return);
    EXPECT_TRUE(w.edt_Port->hasFocus());
    EXPECT_TRUE(w.isVisible()) << "Enter does not press a default button";
}

TEST_F(FenwoldConfTest, LoadsTheSectionsByExactNameAndLocksAStoredAgencyCode) {
    // DevMode is on only while the settings file is written and off again when the window reads
    // it.
    DevMode = true;
    FenwoldInfoSettings info;
    info.TXNCONNCD = "D777";
    info.LinkServer = {"10.1.1.1", "1433", "FWLINK", "fw", "p1"};
    info.ErpServer = {"10.1.1.2", "1434", "ERPDB", "sa", "p2"};
    WriteFenwoldInfo(info);
    DevMode = false;
    auto& w = Open();
    EXPECT_EQ(w.edt_TXNCONNCD->text(), "D777");
    // A stored agency code is shown but locked.
    EXPECT_FALSE(w.edt_TXNCONNCD->isEnabled());
    std::vector<std::pair<QLineEdit*, QString>> expected{
        {w.edt_IP, "10.1.1.1"}, {w.edt_Port, "1433"},    {w.edt_DB_NM, "FWLINK"}, {w.edt_ID, "fw"},
        {w.edt_Pass, "p1"},     {w.edt_IP2, "10.1.1.2"}, {w.edt_Port2, "1434"},   {w.edt_DB_NM2, "ERPDB"},
        {w.edt_ID2, "sa"},      {w.edt_Pass2, "p2"}};
    for (auto& [edit, text] : expected)
        EXPECT_EQ(edit->text(), text) << edit->objectName().toStdString();
}

TEST_F(FenwoldConfTest, SaveWritesTheFileAndPreparesTheErpOnceAndAgain) {
    // The seeded ERP starts with option 050 off.
    EXPECT_EQ(ErpValue("SELECT CFG_VAL FROM BA_SYS_CFG WHERE CFG_CD = '050'"), "N");
    // The second round saves over the first with a different port. The ERP must still end with a
    // single FW_TXNCONNCD row, which holds the new port.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto& w = Open();
        Fill(w);
        if (round == 1)
            w.edt_Port->setText("2433");
        QTest::mouseClick(w.btn_Save, Qt::LeftButton);
        // Messages accumulate across rounds, so round n has n + 1 in total.
        ASSERT_EQ(messages_.messages().size(), static_cast<std::size_t>(round + 1));
        EXPECT_EQ(messages_.messages().back(), TfrmFenwoldConf::kSavedMessage);
        EXPECT_FALSE(w.isVisible()) << "closed after saving";
        EXPECT_TRUE(dm_.ADOConnectionC1.Connected()) << "both connections stay open";
        EXPECT_TRUE(dm_.ADOConnectionD1.Connected());
    }
    // The file: enciphered, three sections in order.
    EXPECT_TRUE(TIniManager::IsEncipheredFile(folder_.file("ini/Fenwoldinfo.ini")));
    std::unique_ptr<TIniDocument> doc;
    TIniManager().LoadIniFile(doc, folder_.file("ini/Fenwoldinfo.ini"));
    EXPECT_EQ(doc->SectionNames(), (std::vector<std::string>{"대리점코드", "연동서버", "Marlo 서버"}));
    auto info = ReadFenwoldInfo();
    EXPECT_EQ(info.TXNCONNCD, "D001");
    EXPECT_EQ(info.LinkServer.PORT, "2433");
    EXPECT_EQ(info.ErpServer.PASS, "erp;pw") << "a ';' in a password works";

    // The ERP: one FW_TXNCONNCD row with the link server as typed (the quote kept), the option on,
    // the menu screens set.
    auto rows = Erp("SELECT TXNCONNCD, IP, PORT, DB_NM, ID, PASS, BITCHK_DT FROM FW_TXNCONNCD");
    ASSERT_EQ(rows.Rows.size(), 1u);
    std::vector<std::string> row;
    for (auto& v : rows.Rows[0])
        row.push_back(v.value_or("<null>"));
    EXPECT_EQ(std::vector<std::string>(row.begin(), row.begin() + 6),
              (std::vector<std::string>{"D001", "sqlite", "2433", "link.db", "fwuser", "fw'pw"}));
    // BITCHK_DT is the one column set by the save rather than typed, so only its presence is
    // checked.
    EXPECT_NE(row[6], "<null>");
    // The option is switched on only for MNG_GB S0.
    EXPECT_EQ(ErpValue("SELECT CFG_VAL FROM BA_SYS_CFG WHERE MNG_GB = 'S0' AND CFG_CD = '050'"), "Y");
    auto menus = Erp("SELECT NODE_ID, CLASS_NM FROM BA_MENU_BASE ORDER BY NODE_ID");
    // Three menu rows, ordered by NODE_ID, each pointing at its new class name.
    ASSERT_EQ(menus.Rows.size(), 3u);
    EXPECT_EQ(*menus.Rows[0][1], "TfSB03A000701");
    EXPECT_EQ(*menus.Rows[1][1], "TfSB03A000702");
    EXPECT_EQ(*menus.Rows[2][1], "TfSB03A000703");

    auto& w = Open();
    EXPECT_FALSE(w.edt_TXNCONNCD->isEnabled()) << "the stored agency code is locked";
}

TEST_F(FenwoldConfTest, ThePasswordIsMaskedInTheTrace) {
    TraceCapture trace;
    auto& w = Open();
    Fill(w, "link.db", "erp.db", "Geheim'42");
    QTest::mouseClick(w.btn_Save, Qt::LeftButton);
    ASSERT_EQ(messages_.messages().back(), TfrmFenwoldConf::kSavedMessage);
    EXPECT_TRUE(trace.contains("FW_TXNCONNCD"));
    // The statement naming FW_TXNCONNCD is traced, but no part of the password appears.
    EXPECT_FALSE(trace.contains("Geheim")) << trace.joined();
}

// Each failure shows its own message and leaves what it must not change as it was.
TEST_F(FenwoldConfTest, FailuresShowTheirCause) {
    struct Case {
        const char* name;
        std::function<void(TfrmFenwoldConf&)> prepare;
        std::string message; // the beginning of the message
        bool fileWritten;
    };
    // Each case gives a name, a preparation step, the start of the expected message, and whether
    // Fenwoldinfo.ini exists afterwards.
    const std::vector<Case> cases{
        {"link server unreachable", [this](TfrmFenwoldConf& w) { Fill(w, "missing/link.db"); },
         TfrmFenwoldConf::kBadLinkServerMessage, false},
        {"ERP unreachable", [this](TfrmFenwoldConf& w) { Fill(w, "link.db", "missing/erp.db"); },
         TfrmFenwoldConf::kBadErpServerMessage, false},
        {"ERP preparation fails at its last statement",
         [this](TfrmFenwoldConf& w) {
             // The trigger aborts any update of menu node 10112, so the ERP preparation fails at
             // its last statement.
             Erp("CREATE TRIGGER menu_locked BEFORE UPDATE ON BA_MENU_BASE WHEN NEW.NODE_ID = '10112' "
                 "BEGIN SELECT RAISE(ABORT, 'menu 10112 is locked'); END");
             Fill(w);
         },
         std::string(TfrmFenwoldConf::kErpNotPreparedMessage) + "", true},
        {"settings folder missing",
         [this](TfrmFenwoldConf& w) {
             // Without the ini folder the file cannot be written, and the message says so.
             std::filesystem::remove_all(folder_.file("ini"));
             Fill(w);
         },
         TfrmFenwoldConf::kFileNotSavedMessage, false},
        // Checked where it is typed: "30x5" would fail later as a host that cannot be found.
        {"port typed wrong",
         [this](TfrmFenwoldConf& w) {
             Fill(w);
             w.edt_Port2->setText("30x5");
         },
         "포트는 1부터 65535까지의 숫자여야 합니다: 30x5", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case recreates the ini folder and removes any earlier file, so fileWritten reflects
        // that case alone.
        std::filesystem::create_directories(folder_.file("ini"));
        std::filesystem::remove(folder_.file("ini/Fenwoldinfo.ini"));
        auto& w = Open();
        std::size_t before = messages_.messages().size();
        c.prepare(w);
        QTest::mouseClick(w.btn_Save, Qt::LeftButton);
        ASSERT_EQ(messages_.messages().size(), before + 1);
        const std::string& shown = messages_.messages().back();
        // rfind with position 0 matches only at the start, so this is a starts-with check.
        EXPECT_EQ(shown.rfind(c.message, 0), 0u) << shown;
        EXPECT_TRUE(w.isVisible()) << "the window stays open";
        EXPECT_EQ(std::filesystem::exists(folder_.file("ini/Fenwoldinfo.ini")), c.fileWritten);
        // Nothing of the preparation stays behind.
        EXPECT_EQ(ErpValue("SELECT COUNT(*) FROM FW_TXNCONNCD"), "0");
        EXPECT_EQ(ErpValue("SELECT CFG_VAL FROM BA_SYS_CFG WHERE CFG_CD = '050'"), "N");
        EXPECT_EQ(ErpValue("SELECT CLASS_NM FROM BA_MENU_BASE WHERE NODE_ID = '10105'"), "TfSB03A000101");
    }
    // Each case adds exactly one message, so index 2 is the trigger case's, and it carries the
    // database's own error text.
    EXPECT_NE(messages_.messages()[2].find("menu 10112 is locked"), std::string::npos)
        << messages_.messages()[2];
}

// --check of a Fenwold installation: its agency code and both databases, and no CorvaneURL.ini.
TEST_F(FenwoldConfTest, TheCheckReadsWhatTheFenwoldLinkReads) {
    testkit::WriteFenwoldSettings("D001", "link.db", "erp.db");
    ASSERT_FALSE(std::filesystem::exists(folder_.file("ini/CorvaneURL.ini")));
    // 0 means the check passed. An empty agency code or an ERP that cannot be reached each give 1,
    // and no CorvaneURL.ini is needed.
    EXPECT_EQ(RunConfigCheck(), 0);
    testkit::WriteFenwoldSettings("", "link.db", "erp.db");
    EXPECT_EQ(RunConfigCheck(), 1) << "no agency code";
    testkit::WriteFenwoldSettings("D001", "link.db", "missing/erp.db");
    EXPECT_EQ(RunConfigCheck(), 1) << "the ERP cannot be reached";
}

TEST_F(FenwoldConfTest, ScreenshotForReview) {
    auto& w = Open();
    Fill(w);
    std::string folder = BinFolder() + "../screenshots/";
    std::filesystem::create_directories(folder);
    QImage image = w.grab().toImage();
    ASSERT_TRUE(image.save(QString::fromStdString(folder + "fenwold_settings.png")));
    // The grab is in device pixels, so the width is the logical width times the pixel ratio.
    EXPECT_EQ(image.width(), TfrmFenwoldConf::kClientWidth * image.devicePixelRatio());
    // Korean captions have glyphs: a group title drawn without a font leaves no ink.
    QImage label = w.Label11->grab().toImage();
    // Pixels with a gray value below 128 count as ink; more than 20 means the Korean caption was
    // drawn.
    int dark = 0;
    for (int y = 0; y < label.height(); ++y)
        for (int x = 0; x < label.width(); ++x)
            if (qGray(label.pixel(x, y)) < 128)
                ++dark;
    EXPECT_GT(dark, 20);
}

} // namespace

int main(int argc, char** argv) {
    // The QApplication must exist before any widget, so it is made first.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
