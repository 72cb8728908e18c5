// The batch registration: the five SQL Server steps on the embedded engine (or, with
// CORVANE_TEST_ERP=tds-sim, on tds-sim through unixODBC and FreeTDS), the five Firebird steps on the
// real server, each its own transaction, the filters, repeatable runs and the stop rules.

#include "Marlo2Fixture.h"
#include "TdsSimProcess.h"
#include "WizardVar.h"
#include "uClock.h"
#include "uConnectionString.h"
#include "uCorvane_BatchLink.h"
#include "uEmbeddedEngine.h"
#include "uLinkClasses.h"
#include "uOrvantaTestkit.h"

#include <chrono>
#include <filesystem>

namespace corvane::test {
namespace {

// Each master table gets rows the filters keep and rows they drop: sites S2 (USE_YN 'N') and S3
// (DEL_YN 'Y') stay out, as do departments D2 and D3, section B2 and employee E2. D1 is already in
// LK_BA_DEPT, so the batch should stage only S1, D4, B1, E1, E3 and both cards.
const char* const kSqlMasters = R"(
INSERT INTO BA_SITE (BIZ_NO, USE_YN, SITE_NM, CEO_NM, DEL_YN, REG_NO) VALUES
  ('S1', 'Y', '본사', '김대표', 'N', '1208123456'), ('S2', 'N', '미사용', '', 'N', ''), ('S3', 'Y', '삭제', '', 'Y', '');
INSERT INTO BA_DEPT (DEPT_CD, USE_YN, DEPT_NM, DEL_YN, BIZ_NO, BITCHK_DT) VALUES
  ('D1', 'Y', '관리팀', 'N', 'S1', '2026-01-02 03:04:05'), ('D2', 'N', '미사용', 'N', 'S1', NULL),
  ('D3', 'Y', '삭제', 'Y', 'S1', NULL), ('D4', 'Y', '영업팀', 'N', 'S1', NULL);
INSERT INTO BA_BIZSECTION (BIZSECTION_CD, USE_YN, BIZSECTION_NM, DEL_YN) VALUES
  ('B1', 'Y', '공통', 'N'), ('B2', 'N', '미사용', 'N');
INSERT INTO BA_EMP_INFO (EMP_NO, EMP_NM, DEPT_CD, DEL_YN) VALUES
  ('E1', '홍길동', 'D1', 'N'), ('E2', '퇴사자', 'D1', 'Y'), ('E3', '김영희', 'D4', 'N');
INSERT INTO CATS_TMP_CARDINFO (CardNo, Class, CorpName, KorName, TrAcq, BIZ_NO) VALUES
  ('C1', '1', '시험상사', '홍길동', 'KB', 'S1'), ('C2', '1', '시험상사', '김영희', 'BCV', 'S1');
INSERT INTO LK_BA_DEPT (DEPT_CD, USE_YN, DEPT_NM, DEL_YN, TRMS_STS, LINK_CD) VALUES ('D1', 'Y', '관리팀', 'N', 'EE', '6000');
)";

// Each test gets a fresh installation folder, a Firebird database on the test server (the test is
// skipped without one) and the embedded SQL database erp1.db. tds_ is set only when the tds-sim
// route is asked for; the checks read the database files directly either way.
class BatchLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = FirebirdServer::Find();
        if (!server_)
            GTEST_SKIP() << "no Firebird test server";
        env_ = std::make_unique<TLinkEnvironment>();
        fb_ = std::make_unique<TMarlo2Database>(*server_, true);
        // The seed's staging rows go; one department stays staged (and sent) already.
        for (const char* t :
             {"LK_BA_SITE", "LK_BA_BIZSECTION", "LK_BA_EMP_INFO", "LK_BA_ARAP_CD", "LK_SL_ACC_CD"})
            fb_->Exec(std::string("DELETE FROM ") + t);
        fb_->Exec("DELETE FROM LK_BA_DEPT WHERE DEPT_CD <> '0000000010'");
        // Marking it sent keeps it out of the pending rows, so after the batch the Firebird
        // pending departments are only those the batch added.
        fb_->Exec("UPDATE LK_BA_DEPT SET TRMS_STS = 'EE'");
        // tds-sim has to start before the connection spec is made, since every SQL database
        // address is derived from it.
        tds_ = TdsSimWhenAsked(env_->Folder(), {{"sa", "secret"}});
        sqlFile_ = NewSqlDatabase("erp1.db");
        sqlConn_ = SqlConnection("ERP 1", sqlFile_);
        fbSite_ = FirebirdSite(*server_, *fb_);
    }

    // A new Orvanta schema without seed rows, plus kSqlMasters, so that every SQL database starts
    // from the same masters.
    std::string NewSqlDatabase(const std::string& name) {
        const std::string file = env_->Folder() + name;
        testkit::CreateOrvantaDatabase(file, testkit::TOrvantaSeed::None);
        RunEmbeddedScript(file, kSqlMasters);
        return file;
    }

    // A registered connection to a database file of the folder, as the installation reaches it.
    TConnectionSpec SqlConnection(const std::string& name, const std::string& file) const {
        const TDatabaseAddress at = DatabaseAddress(tds_.get(), file);
        return {name, "MS-SQL", at.Ip, at.Port, at.DbName, "sa", "secret", ""};
    }

    // Runs the batch over March 2026 through the registry. A missing registration throws, rather
    // than failing an expectation.
    bool Batch() {
        auto component = LinkRegistry().Create("TCorvane_BatchLink", nullptr);
        auto* batch = dynamic_cast<TCorvane_BatchLink*>(component.get());
        if (!batch)
            throw std::runtime_error("TCorvane_BatchLink is not registered");
        return batch->CVLink("20260301", "20260331");
    }

    // Reads the file through an sqlite connection string, not through tds-sim, so a check sees
    // what is stored whichever route the batch took.
    TDbRows Sql(const std::string& file, const std::string& sql) {
        TDbConnection c("check");
        c.OpenErp(BuildErpConnectionString("", "", file, "sqlite", ""));
        return c.Execute(sql);
    }
    long long SqlCount(const std::string& file, const std::string& table) {
        // COUNT(*) yields one row with one cell, read as text and parsed.
        return std::stoll(*Sql(file, "SELECT COUNT(*) FROM " + table).Rows.at(0).at(0));
    }
    // The first column of each row, each followed by a space, with NULL as empty: one row "S1"
    // gives "S1 ", and no rows give "".
    std::string Keys(const std::string& file, const std::string& sql) {
        std::string keys;
        for (const auto& r : Sql(file, sql).Rows)
            keys += r.at(0).value_or("") + " ";
        return keys;
    }
    // The same joining as Keys, over the Firebird database.
    std::string FbKeys(const std::string& sql) {
        std::string keys;
        for (const auto& r : fb_->Rows(sql).Rows)
            keys += r.at(0).value_or("") + " ";
        return keys;
    }

    // Staged rows per table, both lines: to see that a repeated batch adds nothing.
    std::vector<long long> Counts() {
        std::vector<long long> c;
        for (const char* t :
             {"LK_BA_SITE", "LK_BA_DEPT", "LK_BA_BIZSECTION", "LK_BA_EMP_INFO", "LK_CATS_TMP_CARDINFO"})
            c.push_back(SqlCount(sqlFile_, t));
        for (const char* t :
             {"LK_BA_SITE", "LK_BA_DEPT", "LK_BA_BIZSECTION", "LK_BA_EMP_INFO", "LK_BA_ARAP_CD"})
            c.push_back(fb_->Count(t));
        return c;
    }

    // Empty when no Firebird server is found; SetUp skips the test then.
    std::optional<FirebirdServer> server_;
    std::unique_ptr<TLinkEnvironment> env_;
    std::unique_ptr<TdsSimProcess> tds_; // serves the folder's SQL Server databases when asked
    std::unique_ptr<TMarlo2Database> fb_;
    std::string sqlFile_;
    TConnectionSpec sqlConn_;
    TSiteSpec fbSite_;
};

TEST_F(BatchLinkTest, StagesEveryMasterRowNotYetStagedOnBothLinesAndARepeatAddsNothing) {
    // Fixes the program's clock at 11 March 2026 09:00. The Firebird stamps, and the embedded
    // engine's getdate(), are expected to show that day.
    FixedClock clock(MakeLocalTime(2026, 3, 11, 9, 0, 0));
    env_->WriteConnections({sqlConn_});
    env_->WriteSites({fbSite_});

    // The SQL Server line stamps getdate(), the database's clock: the embedded engine runs in this
    // process and reads its clock; tds-sim's is the machine's (the day before or after the batch).
    const auto serverDay = [] { return ShortDateText(std::chrono::system_clock::now()); };
    // The machine day is read both before and after the batch, since a run across midnight may
    // stamp either day.
    const std::string dayBefore = serverDay();
    EXPECT_TRUE(Batch());
    const std::string dayAfter = serverDay();

    // SQL Server line: USE_YN 'N' and DEL_YN 'Y' stay out (employees: DEL_YN only).
    const std::string pending = " WHERE TRMS_STS = 'ES' AND LINK_CD = '6000' ORDER BY 1";
    // The suffix also sorts by the first column, so the expected keys are listed in order.
    EXPECT_EQ(Keys(sqlFile_, "SELECT BIZ_NO FROM LK_BA_SITE" + pending), "S1 ");
    EXPECT_EQ(Keys(sqlFile_, "SELECT DEPT_CD FROM LK_BA_DEPT" + pending), "D4 ");
    EXPECT_EQ(SqlCount(sqlFile_, "LK_BA_DEPT"), 2); // D1 was staged before and is not copied again
    EXPECT_EQ(Keys(sqlFile_, "SELECT BIZSECTION_CD FROM LK_BA_BIZSECTION" + pending), "B1 ");
    EXPECT_EQ(Keys(sqlFile_, "SELECT EMP_NO FROM LK_BA_EMP_INFO" + pending), "E1 E3 ");
    EXPECT_EQ(Keys(sqlFile_, "SELECT CardNo FROM LK_CATS_TMP_CARDINFO WHERE DEL_YN = 'N' AND TRMS_STS = 'ES' "
                             "AND TRMS_MSG = '' AND LINK_CD = '6000' ORDER BY 1"),
              "C1 C2 ");
    auto site = Sql(sqlFile_, "SELECT SITE_NM, CEO_NM, REG_NO, TRMS_MSG, BITCHK_DT FROM LK_BA_SITE");
    EXPECT_EQ(Cell(site, 0, "SITE_NM"), "본사");
    EXPECT_EQ(Cell(site, 0, "REG_NO"), "1208123456");
    EXPECT_EQ(Cell(site, 0, "TRMS_MSG"), "");
    // Only the first ten characters, the date, are compared, because the time of day differs
    // between the clocks.
    const std::string stamped = Cell(site, 0, "BITCHK_DT").substr(0, 10);
    if (tds_)
        EXPECT_TRUE(stamped == dayBefore || stamped == dayAfter) << stamped << " " << dayBefore;
    else
        EXPECT_EQ(stamped, "2026-03-11");

    // Firebird line.
    EXPECT_EQ(FbKeys("SELECT BIZ_NO || '/' || CORVANE_LINK_KEY FROM LK_BA_SITE" + pending),
              "W01/F0A1B2C3D4 W02/F5E6F7A8B9 ");
    // Only 0000000020 is pending, since SetUp kept 0000000010 marked as sent.
    EXPECT_EQ(FbKeys("SELECT DEPT_CD FROM LK_BA_DEPT" + pending), "0000000020 ");
    EXPECT_EQ(fb_->Count("LK_BA_DEPT", "DEPT_CD = '0000000000'"), 0);
    EXPECT_EQ(FbKeys("SELECT BIZSECTION_CD FROM LK_BA_BIZSECTION" + pending), "P001 P002 ");
    EXPECT_EQ(FbKeys("SELECT EMP_NO FROM LK_BA_EMP_INFO" + pending), "E001 E002 ");
    EXPECT_EQ(FbKeys("SELECT ARAP_CD FROM LK_BA_ARAP_CD" + pending), "U01 U02 U03 ");

    auto dept = fb_->Rows("SELECT DEPT_NM, USE_YN, DEL_YN, BIGO, DEPT_USE_CD, GRP_YN, DISP_SEQ, BITCHK_DT, "
                          "REG_DATETIME, BIZ_NO FROM LK_BA_DEPT WHERE DEPT_CD = '0000000020'");
    EXPECT_EQ(Cell(dept, 0, "DEPT_NM"), "영업팀");
    EXPECT_EQ(Cell(dept, 0, "USE_YN"), "Y");
    EXPECT_EQ(Cell(dept, 0, "DEL_YN"), "N");
    EXPECT_EQ(Cell(dept, 0, "BIGO"), "영업");
    EXPECT_EQ(Cell(dept, 0, "DEPT_USE_CD"), "D20");
    EXPECT_EQ(Cell(dept, 0, "GRP_YN"), "N");
    EXPECT_EQ(Cell(dept, 0, "DISP_SEQ"), "0");
    // Both Firebird dates carry the fixed clock's day, unlike the SQL line, which takes the
    // database server's stamp.
    EXPECT_EQ(Cell(dept, 0, "BITCHK_DT"), "2026-03-11");
    EXPECT_EQ(Cell(dept, 0, "REG_DATETIME"), "2026-03-11");
    EXPECT_EQ(Cell(dept, 0, "BIZ_NO"), "");
    auto section = fb_->Rows("SELECT BIZSECTION_NM, BIGO, BIZSECTION_USE_CD, USE_YN, DEL_YN, BIZ_NO FROM "
                             "LK_BA_BIZSECTION WHERE BIZSECTION_CD = 'P001'");
    EXPECT_EQ(Cell(section, 0, "BIZSECTION_NM"), "신규사업부문");
    EXPECT_EQ(Cell(section, 0, "BIGO"), "신규 사업을 담당하는 부문");
    EXPECT_EQ(Cell(section, 0, "BIZSECTION_USE_CD"), "NEW");
    EXPECT_EQ(Cell(section, 0, "USE_YN") + Cell(section, 0, "DEL_YN"), "YN");
    EXPECT_EQ(Cell(section, 0, "BIZ_NO"), "F0A1B2C3D4"); // the master workplace's link key
    auto emp =
        fb_->Rows("SELECT EMP_DISP_NO, BIZ_NO, EMP_NM, DEPT_CD, ETR_DATE, EMP_POS_CD, DEL_YN, BITCHK_DT "
                  "FROM LK_BA_EMP_INFO WHERE EMP_NO = 'E001'");
    EXPECT_EQ(Cell(emp, 0, "EMP_DISP_NO"), "2019001");
    // Employees, like sections, get the master workplace's link key as BIZ_NO, and so do the
    // LK_BA_ARAP_CD rows below.
    EXPECT_EQ(Cell(emp, 0, "BIZ_NO"), "F0A1B2C3D4");
    EXPECT_EQ(Cell(emp, 0, "EMP_NM"), "홍길동");
    EXPECT_EQ(Cell(emp, 0, "DEPT_CD"), "0000000010");
    EXPECT_EQ(Cell(emp, 0, "ETR_DATE"), "2019-03-02");
    EXPECT_EQ(Cell(emp, 0, "DEL_YN"), "N");
    auto arap =
        fb_->Rows("SELECT USE_YN, ARAP_GB, ARAP_NM, ACC_CD, DEL_YN, BIZ_NO, OLD_KEY FROM LK_BA_ARAP_CD "
                  "WHERE ARAP_CD = 'U02'");
    EXPECT_EQ(Cell(arap, 0, "ARAP_GB"), "2");
    EXPECT_EQ(Cell(arap, 0, "ARAP_NM"), "접대비");
    EXPECT_EQ(Cell(arap, 0, "ACC_CD"), "81300");
    EXPECT_EQ(Cell(arap, 0, "USE_YN") + Cell(arap, 0, "DEL_YN"), "YN");
    EXPECT_EQ(Cell(arap, 0, "BIZ_NO"), "F0A1B2C3D4");
    EXPECT_EQ(Cell(arap, 0, "OLD_KEY"), "");

    // The batch sends nothing and writes no run log.
    EXPECT_TRUE(env_->Sim.AllReceived().empty());
    EXPECT_FALSE(RunLogBuffer.has_value());

    // The repeat runs on the same clock and the same data, so any change in Counts would be a row
    // staged twice.
    const auto first = Counts();
    EXPECT_TRUE(Batch());
    EXPECT_EQ(Counts(), first);
}

// Without LK_BA_BIZSECTION, the first database fails at its third step, after its sites and
// departments.
TEST_F(BatchLinkTest, AFailingSqlServerStepKeepsTheEarlierStepsAndStopsTheWholeBatch) {
    RunEmbeddedScript(sqlFile_, "DROP TABLE LK_BA_BIZSECTION;");
    // A second, intact database is registered after the failing one, to show that the stop covers
    // later databases too.
    const std::string second = NewSqlDatabase("erp2.db");
    env_->WriteConnections({sqlConn_, SqlConnection("ERP 2", second)});
    env_->WriteSites({fbSite_});
    TraceCapture trace;

    EXPECT_FALSE(Batch());

    // Each step commits on its own, so the site and department rows stay (D1 as seeded, plus D4).
    // Employees and cards, which come later, stage nothing.
    EXPECT_EQ(SqlCount(sqlFile_, "LK_BA_SITE"), 1);
    EXPECT_EQ(SqlCount(sqlFile_, "LK_BA_DEPT"), 2);
    EXPECT_EQ(SqlCount(sqlFile_, "LK_BA_EMP_INFO"), 0);
    EXPECT_EQ(SqlCount(sqlFile_, "LK_CATS_TMP_CARDINFO"), 0);
    // Neither the second SQL database nor the Firebird line is ever reached.
    EXPECT_EQ(SqlCount(second, "LK_BA_SITE"), 0);
    EXPECT_EQ(fb_->Count("LK_BA_SITE"), 0);
    // The trace gives the order: the department step ends and the section step fails. Neither the
    // employee step's start nor CVLink's end follows.
    EXPECT_TRUE(trace.contains("Orvanta 사업부문 일괄등록 중 오류발생 : "));
    EXPECT_TRUE(trace.contains("TTCorvane_BatchLink.LinkDeptForOVT 종료"));
    EXPECT_FALSE(trace.contains("TTCorvane_BatchLink.LinkEmpForOVT 시작"));
    EXPECT_FALSE(trace.contains("TCorvane_BatchLink.CVLink  종료"));
}

TEST_F(BatchLinkTest, AFailingFirebirdStepKeepsTheEarlierStepsOfThatDatabase) {
    // Two master workplaces: the business section step cannot pick the master link key.
    fb_->Exec("INSERT INTO WOPL (WOPL_CD, WOPL_NM, MST_WOPL_YN, CORVANE_LINK_KEY) VALUES ('W05', '둘째', 1, "
              "'F222222222')");
    env_->WriteConnections({sqlConn_});
    env_->WriteSites({fbSite_});
    TraceCapture trace;

    EXPECT_FALSE(Batch());

    // The SQL line runs first and finishes all its steps, cards included, before the Firebird
    // failure.
    EXPECT_EQ(SqlCount(sqlFile_, "LK_CATS_TMP_CARDINFO"), 2); // the SQL Server line ran before
    // Firebird keeps sites W01 and W02, and departments 0000000010 plus the new 0000000020.
    // Sections, employees and LK_BA_ARAP_CD, the steps from the failure on, stage nothing.
    EXPECT_EQ(fb_->Count("LK_BA_SITE"), 2);
    EXPECT_EQ(fb_->Count("LK_BA_DEPT"), 2);
    EXPECT_EQ(fb_->Count("LK_BA_BIZSECTION"), 0);
    EXPECT_EQ(fb_->Count("LK_BA_EMP_INFO"), 0);
    EXPECT_EQ(fb_->Count("LK_BA_ARAP_CD"), 0);
    EXPECT_TRUE(trace.contains("Marlo2.0 사업부문 일괄등록 중 오류발생 : "));
}

TEST_F(BatchLinkTest, TakesSqlServerDatabasesFromTheConnectionsAndFirebirdOnesFromTheSites) {
    // The other way round is nothing the batch looks at.
    TConnectionSpec firebirdConn{"Marlo", "FIRE BIRD", server_->Host, server_->Port, fb_->Path(), "", "", ""};
    TSiteSpec sqlSite;
    sqlSite.DB_KIND = "MS-SQL";
    sqlSite.IP = sqlConn_.IP;
    sqlSite.PORT = sqlConn_.PORT;
    sqlSite.DB_NM = sqlConn_.DB_NM;
    sqlSite.ID = sqlConn_.ID;
    sqlSite.PASS = sqlConn_.PASS;
    sqlSite.BIZ_NM = "시험상사";
    env_->WriteConnections({firebirdConn});
    env_->WriteSites({sqlSite});

    // The batch still reports success, having found no database of either kind to work on.
    EXPECT_TRUE(Batch());
    EXPECT_EQ(SqlCount(sqlFile_, "LK_BA_SITE"), 0);
    EXPECT_EQ(fb_->Count("LK_BA_SITE"), 0);
}

// First an unreachable Firebird database on its own, then an SQL connection to port 1 ahead of a
// reachable Firebird site: both fail the batch.
TEST_F(BatchLinkTest, ADatabaseThatCannotBeConnectedFailsTheBatch) {
    TSiteSpec unreachable = fbSite_;
    unreachable.DB_NM = server_->DbDir + "/no-such-database.fdb";
    env_->WriteSites({unreachable});
    EXPECT_FALSE(Batch());

    TConnectionSpec missing = sqlConn_;
    missing.IP = "127.0.0.1";
    missing.PORT = "1";
    env_->WriteConnections({missing});
    env_->WriteSites({fbSite_});
    EXPECT_FALSE(Batch());
    EXPECT_EQ(fb_->Count("LK_BA_SITE"), 0); // stopped before the Firebird sites
}

TEST_F(BatchLinkTest, RunsThroughTheLinkInterfaceWithoutTouchingTheRunLogOrTheRunResult) {
    env_->WriteConnections({sqlConn_});
    env_->WriteSites({fbSite_});
    env_->WriteProjectKind("CORVANE");
    // LinkResult is set to false first, so that any write by the batch would show as true.
    LinkResult = false;

    auto component = LinkRegistry().Create("TCorvane_Link", nullptr);
    void* itf = nullptr;
    ASSERT_EQ(component->QueryInterface(IID_ICorvane_Link, &itf), S_OK_);
    auto* link = static_cast<ICorvane_Link*>(itf);
    EXPECT_TRUE(link->CorvaneBatchLink("", "", false));

    EXPECT_FALSE(LinkResult);
    EXPECT_FALSE(std::filesystem::exists(env_->Folder() + "CorvaneLinkData.log"));
    // Both lines were staged: the Firebird sites W01 and W02, and the SQL site S1.
    EXPECT_EQ(fb_->Count("LK_BA_SITE"), 2);
    EXPECT_EQ(SqlCount(sqlFile_, "LK_BA_SITE"), 1);
}

} // namespace
} // namespace corvane::test
