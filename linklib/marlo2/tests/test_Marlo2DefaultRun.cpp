// A default installation's link run through TCorvane_Link: the Firebird line first (a real
// Firebird workplace database), then the SQL Server line (the embedded engine), one service.

#include "Marlo2Fixture.h"
#include "WizardVar.h"
#include "uConnectionString.h"
#include "uLinkClasses.h"
#include "uOrvantaTestkit.h"
#include "uTextFile.h"

#include <algorithm>
#include <filesystem>

namespace corvane::test {
namespace {

class DefaultRunTest : public Marlo2Test {
protected:
    void SetUp() override {
        Marlo2Test::SetUp();
        if (IsSkipped())
            return;
        orvantaFile_ = env_->Folder() + "orvanta.db";
        testkit::CreateOrvantaDatabase(orvantaFile_, testkit::TOrvantaSeed::Small);
        sqlSite_.DB_KIND = "MS-SQL";
        sqlSite_.IP = "sqlite";
        sqlSite_.DB_NM = orvantaFile_;
        sqlSite_.BIZ_NO = "1000";
        sqlSite_.BIZ_NM = "시험상사";
        env_->WriteProjectKind("CORVANE");
        db_->Exec("INSERT INTO LK_BA_DEPT (DEPT_CD, USE_YN, DEPT_NM, DEL_YN, TRMS_STS, LINK_CD) "
                  "VALUES ('D1', 'Y', '총무부', 'N', 'ES', '6000')");
    }

    bool CorvaneLink(bool devMode = false) {
        auto component = LinkRegistry().Create("TCorvane_Link", nullptr);
        void* itf = nullptr;
        EXPECT_EQ(component->QueryInterface(IID_ICorvane_Link, &itf), S_OK_);
        auto* link = static_cast<ICorvane_Link*>(itf);
        bool result = link->CorvaneLink("20260301", "20260331", devMode);
        link->Release();
        return result;
    }

    std::vector<std::string> RunLogFile() {
        std::vector<std::string> lines;
        for (const auto& line : LoadAnsiLines(env_->Folder() + "CorvaneLinkData.log")) {
            auto stamp = line.find("] ");
            lines.push_back(stamp == std::string::npos ? line : line.substr(stamp + 2));
        }
        return lines;
    }

    long long SqlCount(const std::string& table, const std::string& where) {
        TDbConnection c("check");
        c.OpenErp(BuildErpConnectionString("", "", orvantaFile_, "sqlite", ""));
        auto rows = c.Execute("SELECT COUNT(*) FROM " + table + " WHERE " + where);
        return std::stoll(*rows.Rows.at(0).at(0));
    }

    std::string orvantaFile_;
    TSiteSpec sqlSite_;
};

TEST_F(DefaultRunTest, RunsTheFirebirdLineThenTheSqlServerLine) {
    env_->WriteSites({site_, sqlSite_});

    EXPECT_TRUE(CorvaneLink());

    auto log = RunLogFile();
    ASSERT_GE(log.size(), 18u);
    EXPECT_EQ(log.front(), "본사 : 사업장 연동 성공");
    EXPECT_EQ(log[5], "본사 : 사용용도 연동 성공");
    EXPECT_EQ(log[8], "본사 : 경비 지급내역 연동 성공");
    EXPECT_EQ(log[9], "시험상사 : 사업장 연동 성공");
    EXPECT_EQ(log.back(), "시험상사 : 경비 지급내역 연동 성공");
    EXPECT_TRUE(std::all_of(log.begin(), log.end(),
                            [](const std::string& l) { return l.find("실패") == std::string::npos; }));

    auto depts = env_->Requests("dept_rel_c001");
    ASSERT_EQ(depts.size(), 2u);
    EXPECT_EQ(depts[0]["REQ_DATA"][0]["DEPT_REC"][0]["DEPT_CD"], "D1");
    EXPECT_EQ(depts[1]["REQ_DATA"][0]["DEPT_REC"][0]["DEPT_CD"], "D100");
    EXPECT_EQ(db_->Count("LK_BA_DEPT", "TRMS_STS = 'EE'"), 1);
    EXPECT_EQ(SqlCount("LK_BA_DEPT", "TRMS_STS = 'EE'"), 1);
    // The resolution pulls ask for each line's business number.
    auto pulls = env_->Requests("resollist_cash_l001");
    ASSERT_EQ(pulls.size(), 2u);
    EXPECT_EQ(pulls[0]["REQ_DATA"][0]["BIZ_NO"], "F0A1B2C3D4");
    EXPECT_EQ(pulls[1]["REQ_DATA"][0]["BIZ_NO"], "1000");
}

TEST_F(DefaultRunTest, AFirebirdSiteThatCannotBeConnectedStillLetsTheSqlServerLineRun) {
    TSiteSpec unreachable = site_;
    unreachable.DB_NM = server_->DbDir + "/no-such-database.fdb";
    env_->WriteSites({unreachable, sqlSite_});
    TraceCapture trace;

    EXPECT_FALSE(CorvaneLink(true)); // development mode, so that the run traces

    auto log = RunLogFile();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0], "본사 : DB연결 실패");
    EXPECT_EQ(log[1].rfind("본사 : DB연결 실패 원인 : ", 0), 0u) << log[1];
    EXPECT_NE(log[1].find("no-such-database.fdb"), std::string::npos) << log[1];
    EXPECT_EQ(log[2], "시험상사 : 사업장 연동 성공");
    EXPECT_TRUE(trace.contains("MARLO2.0 연동실패"));
    EXPECT_EQ(SqlCount("LK_BA_DEPT", "TRMS_STS = 'EE'"), 1);
    EXPECT_EQ(db_->Count("LK_BA_DEPT", "TRMS_STS = 'ES'"), 1);
}

} // namespace
} // namespace corvane::test
