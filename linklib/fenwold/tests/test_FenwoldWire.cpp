// Fenwold link runs whose two databases are reached the way an installation reaches them: the
// settings name a server address and a port, and the link opens both sessions through SOCI odbc,
// unixODBC and FreeTDS to tds-sim, which serves the same testkit databases.
#include "TdsSimProcess.h"
#include "TestSupport.h"
#include "WizardVar.h"
#include "uConnectionString.h"
#include "uCorvane_Link.h"
#include "uDbConnection.h"
#include "uFenwoldTestkit.h"
#include "uLinkClasses.h"
#include "uSettingsCatalog.h"
#include "uTextFile.h"

#include <gtest/gtest.h>
#include <memory>

using namespace corvane;

namespace {

class FenwoldWire : public ::testing::Test {
protected:
    void SetUp() override {
        testkit::CreateFenwoldLinkServer(folder_.file("link.db"), true);
        testkit::CreateFenwoldErp(folder_.file("erp.db"), true);
        testkit::WriteFenwoldSettings("D001", "link.db", "erp.db");
        server_ = std::make_unique<test::TdsSimProcess>(
            folder_.path(), std::map<std::string, std::string>{{"fenwold", "Wren;4=ok"}});
        // Both servers as the configuration program registers them: address, port, database, login.
        FenwoldInfoSettings info = ReadFenwoldInfo();
        const test::TDatabaseAddress link = test::DatabaseAddress(server_.get(), "link.db");
        const test::TDatabaseAddress erp = test::DatabaseAddress(server_.get(), "erp.db");
        info.LinkServer = {link.Ip, link.Port, link.DbName, "fenwold", "Wren;4=ok"};
        info.ErpServer = {erp.Ip, erp.Port, erp.DbName, "fenwold", "Wren;4=ok"};
        const bool devMode = DevMode;
        DevMode = true;
        WriteFenwoldInfo(info);
        DevMode = devMode;
    }

    bool Run() {
        std::remove(RunLogFileName().c_str());
        TCorvane_Link link(nullptr, LinkRegistry());
        return link.CorvaneLink("", "", false);
    }
    std::string LogLine(const std::string& label) const {
        if (FileExists(RunLogFileName()))
            for (auto& line : LoadAnsiLines(RunLogFileName()))
                if (auto at = line.find(label + " 연동"); at != std::string::npos)
                    return line.substr(at);
        return "<no line for " + label + ">";
    }
    std::string RunLog() const {
        std::string all;
        if (FileExists(RunLogFileName()))
            for (auto& line : LoadAnsiLines(RunLogFileName()))
                all += line + "\n";
        return all;
    }

    // The ERP database file itself, read without the server.
    TDbRows Erp(const std::string& sql) {
        if (!erp_.Connected())
            erp_.OpenErp(BuildErpConnectionString("", "sa", folder_.file("erp.db"), "sqlite", ""));
        return erp_.Execute(sql);
    }

    test::TempProgramFolder folder_;
    std::unique_ptr<test::TdsSimProcess> server_;
    TDbConnection erp_{"testErp"};
};

// A display number typed by hand that is no number: SQL Server fails CAST on it (the embedded
// engine reads it as 0), so the next number is taken over the numbers only.
TEST_F(FenwoldWire, NewCustomersGetTheNextDisplayNumberPastOneThatIsNoNumber) {
    Erp("INSERT INTO BA_CUST (CUST_CD, CUST_USE_CD, CUST_NM, DEL_YN, DISP_SEQ) VALUES ('F0000000000X1', "
        "'X01', '솔내 상회', 'N', '가-7'), ('F0000000000X2', 'X02', '들꽃 상회', 'N', '7')");
    erp_.Close();
    Run();
    EXPECT_EQ(LogLine("배송처마스터"), "배송처마스터 연동 성공:2건") << RunLog();
    const TDbRows rows =
        Erp("SELECT CUST_USE_CD, DISP_SEQ FROM BA_CUST WHERE CUST_USE_CD LIKE 'BP%' ORDER BY "
            "CUST_USE_CD");
    ASSERT_EQ(rows.Rows.size(), 2u);
    EXPECT_EQ(rows.Rows[0][1].value_or("<null>"), "8");
    EXPECT_EQ(rows.Rows[1][1].value_or("<null>"), "9");
}

// The ERP's key routine takes its arguments by name: its output parameter @qGUID is not where a
// positional call would put it.
TEST_F(FenwoldWire, AClosingGetsItsKeyFromTheErpRoutine) {
    Run();
    EXPECT_EQ(LogLine("마감정보"), "마감정보 연동 성공:1건") << RunLog();
    const TDbRows rows = Erp("SELECT SLIPCD, CLOSDT, length(FW_CLOSE_KEY) FROM FW_CLOSE");
    ASSERT_EQ(rows.Rows.size(), 1u);
    EXPECT_EQ(rows.Rows[0][0].value_or("<null>"), "SL0001");
    EXPECT_EQ(rows.Rows[0][2].value_or("<null>"), "15");
}

} // namespace
