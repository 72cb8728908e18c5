// The configuration program opens its ERP sessions as a link run does: a SQL Server statement
// that never answers is stopped at STATEMENT_TIMEOUT of "ini/SqlServer.ini" instead of holding the
// window. Through tds-sim, with the connection a registered record describes.

#include "ConfigTestSupport.h"
#include "TdsSimProcess.h"
#include "TestSupport.h"
#include "WizardVar.h"
#include "Working_Module.h"
#include "uConfigController.h"
#include "uConnectionEndpoint.h"
#include "uDbConnection.h"
#include "uEmbeddedEngine.h"

#include <chrono>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::config_test;
using corvane::test::MessageCapture;
using corvane::test::TempProgramFolder;

namespace {

// The same login and password go to the simulated server and to the registered record, so the
// controller's session and the admin session below both authenticate with this pair.
const char* const kLogin = "cfglink";
const char* const kPassword = "Harbor-7;x";

TEST(ConfigSessions, ASqlServerStatementThatNeverAnswersStopsAtTheStatementTimeout) {
    TempProgramFolder home;
    WriteInstallation("", "http://127.0.0.1:1/corvane/api");
    // Seeds the database the simulator serves with one BA_SITE row, USE_YN 'Y', the single site
    // expected before the fault is injected.
    RunEmbeddedScript(home.file("erp.db"),
                      "CREATE TABLE BA_SITE (BIZ_NO varchar(20), SITE_NM varchar(50), REG_NO varchar(20),"
                      " USE_YN char(1));"
                      "INSERT INTO BA_SITE VALUES ('1248512345', '솔바람물산', '124-85-12345', 'Y');");
    test::TdsSimProcess server(home.path(), {{kLogin, kPassword}});
    const std::string port = std::to_string(server.Port());
    // The record points at the port the simulator reports at run time, so it can only be written
    // once the server has started.
    WritePlainIni("MarloDBinfo.ini", {{"FCFG000001",
                                       {{"LINK_KEY", "FCFG000001"},
                                        {"LINK_NM", "솔바람 ERP"},
                                        {"DB_KIND", kMsSqlDbKind},
                                        {"IP", "127.0.0.1"},
                                        {"PORT", port},
                                        {"DB_NM", "erp"},
                                        {"ID", kLogin},
                                        {"PASS", kPassword}}}});
    // A one-second statement timeout: the 20-second bound below holds only if the hung query is
    // stopped by this setting.
    WritePlainIni("SqlServer.ini", {{"SqlServer", {{"STATEMENT_TIMEOUT", "1"}}}});

    TWizardDataModule dm;
    TConfigController controller(dm);
    ASSERT_TRUE(controller.LoadProjectKind());
    controller.LoadConnections();
    ASSERT_EQ(controller.Connections().size(), 1u);
    // The connection must already reach the server here, so a later LoadSites failure can only
    // come from the injected hang.
    ASSERT_EQ(controller.Connections()[0]->LINK_STATE, "연결");

    // Without the fault the sites are read.
    ASSERT_TRUE(controller.LoadSites());
    ASSERT_EQ(controller.Sites().size(), 1u);
    EXPECT_EQ(controller.Sites()[0]->BIZ_NM, "솔바람물산");

    // A separate session sets up the fault, leaving the controller's own connection untouched.
    TDbConnection admin("admin");
    OpenSession(admin, EndpointOf(kMsSqlDbKind, "127.0.0.1", port, "erp", kLogin, kPassword));
    // Every statement containing FROM BA_SITE will hang, which the controller's site query is
    // expected to hit.
    admin.Execute("EXEC tdssim_fault @kind = 'hang', @match = 'FROM BA_SITE'");
    // Constructed only now, so the single message expected comes from the failing load.
    MessageCapture messages;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(controller.LoadSites());
    // The driver's own default would wait 30 seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_EQ(messages.messages()[0], "Orvanta 사업장 이전 실패");
    // The failed load leaves none of the sites read by the earlier successful load.
    EXPECT_TRUE(controller.Sites().empty());
}

} // namespace
