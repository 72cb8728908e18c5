#include "ConfigTestSupport.h"
#include "CorvaneSim.h"
#include "WizardVar.h"
#include "Working_Module.h"
#include "uAppPath.h"
#include "uConfigController.h"
#include "uConnectionEndpoint.h"
#include "uCustomBase.h"
#include "uSettingsCatalog.h"
#include "ufrmCorvaneConf.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <map>

using namespace corvane;
using namespace corvane::config_test;
using corvane::test::MessageCapture;
using corvane::test::TempProgramFolder;

namespace {

// The window against a Marlo server on the Firebird test server: five workplaces, one with a key,
// one without, one hidden, one whose code holds a quote and one whose database does not exist.
class ConfigFirebirdTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto found = test::FirebirdServer::Find();
        if (!found)
            GTEST_SKIP() << "no Firebird test server";
        fb_ = *found;
        sim_.AddCompany("1248512345", "admin", "pw", "CK-1");
        sim_.Start();
        WriteInstallation("", sim_.CorvaneUrl());
        DevMode = true;
        keyed_ = {"W01", "코르반상사 본점", "1018112345", "", "FKEYED0001"};
        fresh_ = {"W02", "코르반상사 지점", "1028112345", "", ""};
        hidden_ = {"W03", "숨김 사업장", "1038112345", "", "", 1};
        quoted_ = {"W'4", "따옴표 사업장", "1048112345", "", ""};
        missing_ = {"W05", "없는 사업장", "1058112345", fb_.DbDir + "/cfg_missing.fdb", ""};
        keyed_.DbAlias = CreateWorkplaceDatabase(fb_, "cfg_w01", keyed_);
        fresh_.DbAlias = CreateWorkplaceDatabase(fb_, "cfg_w02", fresh_, false); // no flag row
        hidden_.DbAlias = CreateWorkplaceDatabase(fb_, "cfg_w03", hidden_);
        quoted_.DbAlias = CreateWorkplaceDatabase(fb_, "cfg_w04", quoted_);
        CreateMarloServer(fb_, {keyed_, fresh_, hidden_, quoted_, missing_});
    }
    void TearDown() override {
        window_.reset();
        controller_.reset();
        DevMode = false;
    }

    TfrmCorvaneConf& OpenAuthenticated() {
        window_.reset();
        controller_ = std::make_unique<TConfigController>(dm_);
        window_ = std::make_unique<TfrmCorvaneConf>(*controller_);
        window_->show();
        QApplication::processEvents();
        window_->edt_SiteKey->setText("1248512345");
        window_->edt_ID->setText("admin");
        window_->edt_Pass->setText("pw");
        QTest::mouseClick(window_->btn_Cert, Qt::LeftButton);
        return *window_;
    }

    std::string Key(const TWorkplace& w, const char* table) {
        return FirebirdValue(fb_, w.DbAlias,
                             std::string("SELECT CORVANE_LINK_KEY FROM ") + table +
                                 " WHERE WOPL_CD = " + Literal(w.Code));
    }
    std::string ServerKey(const TWorkplace& w) {
        return FirebirdValue(fb_, "DefaultFIBDatabase",
                             "SELECT CORVANE_LINK_KEY FROM WOPL WHERE WOPL_CD = " + Literal(w.Code));
    }
    // The Marlo server registered as the one connection of the installation.
    void RegisterMarloServer() {
        TDBInfoList connections;
        auto c = std::make_unique<TTbl_DB_INFO>();
        c->LINK_KEY = "FMARLO0001";
        c->LINK_NM = "코르반 Marlo";
        c->DB_KIND = "FIRE BIRD";
        c->IP = fb_.Host;
        c->PORT = fb_.Port;
        c->DB_NM = "DefaultFIBDatabase";
        c->ID = "SYSDBA";
        c->PASS = fb_.Password;
        connections.push_back(std::move(c));
        WriteDBInfoList(connections);
    }
    std::string Flag(const TWorkplace& w) {
        return FirebirdValue(fb_, w.DbAlias, "SELECT PROP_VAL FROM ENV_PROP WHERE PROP_CD = '0000000158'");
    }

    test::FirebirdServer fb_;
    TempProgramFolder folder_;
    MessageCapture messages_;
    sim::CorvaneSim sim_;
    TWizardDataModule dm_;
    std::unique_ptr<TConfigController> controller_;
    std::unique_ptr<TfrmCorvaneConf> window_;
    TWorkplace keyed_, fresh_, hidden_, quoted_, missing_;
};

TEST_F(ConfigFirebirdTest, AddReadSitesWriteKeysAndSave) {
    auto& w = OpenAuthenticated();
    ASSERT_TRUE(w.rb_Marlo->isChecked());
    WhenModal([this](QWidget* modal) {
        auto* d = qobject_cast<TfrmFireBird*>(modal);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->windowTitle(), "FireBird 연결설정");
        EXPECT_EQ(d->edt_DB_NM->text(), "DefaultFIBDatabase");
        EXPECT_EQ(d->edt_ID->text(), "SYSDBA");
        d->edt_LinkNM->setText("코르반 Marlo");
        d->edt_IP->setText(QString::fromStdString(fb_.Host));
        d->edt_Port->setText("1"); // nothing listens there
        d->btn_DBLink->click();
        EXPECT_TRUE(d->isVisible());
        d->edt_Port->setText(QString::fromStdString(fb_.Port));
        d->btn_DBLink->click();
        if (d->isVisible())
            d->reject();
    });
    QTest::mouseClick(w.btn_Add, Qt::LeftButton);
    ASSERT_EQ(controller_->Connections().size(), 1u);
    const auto& c = *controller_->Connections()[0];
    EXPECT_EQ(c.DB_KIND, "FIRE BIRD");
    EXPECT_EQ(c.DB_NM, "DefaultFIBDatabase");
    EXPECT_EQ(c.ID, "SYSDBA");
    EXPECT_EQ(c.PASS, ReadFirebirdLogin().PASS);
    EXPECT_EQ(w.GV_DBInfo->item(0, 8)->text(), "연결");

    QTest::mouseClick(w.btn_NEXT, Qt::LeftButton);
    ASSERT_EQ(w.PageControl->currentWidget(), w.tab_Site);
    // The unreachable workplace with a new key is named and left out; the hidden one is not read.
    EXPECT_EQ(messages_.messages().back(), "Corvane 연동여부 설정 중 FIRE-BIRD DB연결실패\r\n없는 사업장");
    auto& sites = controller_->Sites();
    ASSERT_EQ(sites.size(), 3u);
    std::map<std::string, const TTbl_Site_INFO*> byCode;
    for (const auto& s : sites)
        byCode[s->WOPL_CD] = s.get();
    ASSERT_EQ(byCode.count("W01") + byCode.count("W02") + byCode.count("W'4"), 3u);
    EXPECT_EQ(byCode["W01"]->BIZ_NO, "FKEYED0001");
    EXPECT_EQ(byCode["W01"]->DB_NM, keyed_.DbAlias);
    EXPECT_EQ(byCode["W01"]->BIZ_NM, "코르반상사 본점");
    EXPECT_EQ(byCode["W01"]->BIZ_REG_NO, "1018112345");
    for (auto* wp : {&fresh_, &quoted_}) {
        const std::string key = byCode[wp->Code]->BIZ_NO;
        EXPECT_EQ(key.size(), 10u);
        EXPECT_EQ(key[0], 'F');
        EXPECT_EQ(Key(*wp, "WOPL"), key);
        EXPECT_EQ(Key(*wp, "WOPL2"), key);
    }
    EXPECT_EQ(Key(keyed_, "WOPL"), "FKEYED0001");
    EXPECT_EQ(Key(hidden_, "WOPL"), "");

    QTest::mouseClick(w.btn_DBInfoSave, Qt::LeftButton);
    // The workplace without its flag row is listed; the others are set.
    EXPECT_NE(messages_.messages().back().find("Marlo Corvane 연동여부 설정 실패 [코르반상사 지점]"),
              std::string::npos)
        << messages_.messages().back();
    EXPECT_EQ(Flag(keyed_), "Y");
    EXPECT_EQ(Flag(quoted_), "Y");
    EXPECT_EQ(Flag(hidden_), "N");
    TSiteInfoList saved;
    ReadSiteInfoList(saved);
    ASSERT_EQ(saved.size(), 3u);
    for (const auto& s : saved)
        EXPECT_EQ(s->BIZ_NO, byCode[s->WOPL_CD]->BIZ_NO);
    TDBInfoList dbs;
    ReadDBInfoList(dbs);
    ASSERT_EQ(dbs.size(), 1u);
    EXPECT_EQ(dbs[0]->LINK_NM, "코르반 Marlo");
}

// The link flags are set in sessions opened as a link run opens them: an ERP user who holds a
// workplace's flag row makes the save wait LOCK_TIMEOUT of "ini/FirebirdLogin.ini" (here 1 second)
// and then name that workplace, instead of the driver's default wait.
TEST_F(ConfigFirebirdTest, AHeldFlagRowFailsTheSaveAfterTheLockTimeout) {
    RegisterMarloServer();
    WritePlainIni("FirebirdLogin.ini", {{"FirebirdLogin", {{"LOCK_TIMEOUT", "1"}}}});
    controller_ = std::make_unique<TConfigController>(dm_);
    ASSERT_TRUE(controller_->LoadProjectKind());
    controller_->LoadConnections();
    ASSERT_TRUE(controller_->LoadSites());

    TDbConnection holder("holder");
    OpenSession(holder, EndpointOf(kFirebirdDbKind, fb_.Host, fb_.Port, keyed_.DbAlias, "", ""));
    holder.StartTransaction();
    holder.Execute("UPDATE ENV_PROP SET PROP_VAL = 'N' WHERE PROP_CD = '0000000158'");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(controller_->Save());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8)); // the default is 10
    holder.Rollback();
    EXPECT_NE(messages_.messages().back().find("Marlo Corvane 연동여부 설정 실패 [코르반상사 본점]"),
              std::string::npos)
        << messages_.messages().back();
    EXPECT_EQ(Flag(keyed_), "N");
    EXPECT_EQ(Flag(quoted_), "Y");
}

// The link key of a workplace is read from the Marlo server's WOPL, so it is written there (in the
// transaction that read it) as well as into WOPL and WOPL2 of the workplace's own database. Saved
// twice, every workplace keeps its key, and the service's resolutions under it are asked for again.
// A workplace whose key only its own database holds (the server's row was never written) keeps that
// key as well.
TEST_F(ConfigFirebirdTest, AWorkplaceKeepsItsLinkKeyFromSaveToSave) {
    TWorkplace older = {"W06", "코르반상사 물류센터", "1068112345", "", "FOLDKEY006"};
    older.DbAlias = CreateWorkplaceDatabase(fb_, "cfg_w06", older);
    TWorkplace olderOnServer = older;
    olderOnServer.LinkKey.clear();
    CreateMarloServer(fb_, {keyed_, fresh_, quoted_, olderOnServer});
    RegisterMarloServer();
    const std::vector<const TWorkplace*> workplaces = {&keyed_, &fresh_, &quoted_, &older};

    std::map<std::string, std::string> firstKeys;
    for (int save = 1; save <= 2; ++save) {
        SCOPED_TRACE("save " + std::to_string(save));
        auto& w = OpenAuthenticated();
        QTest::mouseClick(w.btn_NEXT, Qt::LeftButton);
        ASSERT_EQ(w.PageControl->currentWidget(), w.tab_Site);
        QTest::mouseClick(w.btn_DBInfoSave, Qt::LeftButton);
        TSiteInfoList saved;
        ReadSiteInfoList(saved);
        ASSERT_EQ(saved.size(), workplaces.size());
        for (const TWorkplace* wp : workplaces) {
            SCOPED_TRACE(wp->Code);
            auto site = std::find_if(saved.begin(), saved.end(),
                                     [&](const auto& s) { return s->WOPL_CD == wp->Code; });
            ASSERT_NE(site, saved.end());
            const std::string key = (*site)->BIZ_NO;
            EXPECT_EQ(ServerKey(*wp), key);
            EXPECT_EQ(Key(*wp, "WOPL"), key);
            EXPECT_EQ(Key(*wp, "WOPL2"), key);
            if (save == 1)
                firstKeys[wp->Code] = key;
            else
                EXPECT_EQ(key, firstKeys[wp->Code]);
        }
    }
    EXPECT_EQ(firstKeys["W01"], "FKEYED0001");
    EXPECT_EQ(firstKeys["W06"], "FOLDKEY006");
    EXPECT_EQ(firstKeys["W02"].size(), 10u);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
