// The Marlo2 link run over its sites: which sites count as Firebird sites, the stop on a site that
// cannot be connected, and the reshaped dates.

#include "LinkTestContext.h"
#include "Marlo2Fixture.h"
#include "WizardVar.h"
#include "uLinkClasses.h"
#include "uMarlo2_Link.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace corvane::test {
namespace {

TEST(Marlo2Dates, AreReshapedToEightDigits) {
    EXPECT_EQ(ReshapeDate8("2026-03-01"), "20260301");
    EXPECT_EQ(ReshapeDate8(""), "");
    EXPECT_EQ(ReshapeDate8("2026-03"), "202603");
}

// Site kinds that are not exactly "FIRE BIRD".
TEST_F(Marlo2Test, SitesOfOtherKindsAreSkippedSilently) {
    std::vector<TSiteSpec> sites;
    for (const char* kind : {"Fire Bird", "FIREBIRD", "FIRE  BIRD", "fire bird", "MS-SQL", ""}) {
        TSiteSpec s = site_;
        s.DB_KIND = kind;
        sites.push_back(s);
    }
    env_->WriteSites(sites);

    EXPECT_TRUE(RunMarlo2());
    EXPECT_TRUE(LinkResult);
    EXPECT_TRUE(TLinkEnvironment::RunLogMessages().empty());
    EXPECT_TRUE(env_->Sim.AllReceived().empty());
}

TEST_F(Marlo2Test, AnEmptySiteListIsASuccessWithoutAnyLine) {
    env_->WriteSites({});
    EXPECT_TRUE(RunMarlo2());
    EXPECT_TRUE(TLinkEnvironment::RunLogMessages().empty());
}

TEST_F(Marlo2Test, ASiteThatCannotBeConnectedEndsTheRunAfterTheSitesBeforeIt) {
    TMarlo2Database second(*server_);
    TSiteSpec unreachable = FirebirdSite(*server_, second, "한바다지점", "F5E6F7A8B9", "W02");
    unreachable.DB_NM = server_->DbDir + "/no-such-database.fdb";
    TSiteSpec third = FirebirdSite(*server_, second, "달빛지점", "F111111111", "W03");
    env_->WriteSites({site_, unreachable, third});
    db_->Exec("INSERT INTO LK_BA_DEPT (DEPT_CD, USE_YN, DEPT_NM, DEL_YN, TRMS_STS, LINK_CD) "
              "VALUES ('D1', 'Y', '총무부', 'N', 'ES', '6000')");
    second.Exec("INSERT INTO LK_BA_DEPT (DEPT_CD, USE_YN, DEPT_NM, DEL_YN, TRMS_STS, LINK_CD) "
                "VALUES ('D2', 'Y', '영업부', 'N', 'ES', '6000')");

    EXPECT_FALSE(RunMarlo2());
    auto log = TLinkEnvironment::RunLogMessages();
    ASSERT_EQ(log.size(), 10u);
    EXPECT_EQ(log[1], "본사 : 부서 연동 성공");
    EXPECT_EQ(log[8], "본사 : 경비 지급내역 연동 성공");
    EXPECT_EQ(log[9], "한바다지점 : DB연결 실패");
    // Its cause follows it: the Firebird client's message.
    const auto causes = RunLogCauses();
    ASSERT_EQ(causes.size(), 1u);
    EXPECT_EQ(causes[0].rfind("한바다지점 : DB연결 실패 원인 : ", 0), 0u) << causes[0];
    EXPECT_NE(causes[0].find("no-such-database.fdb"), std::string::npos) << causes[0];
    EXPECT_EQ(db_->Count("LK_BA_DEPT", "TRMS_STS = 'EE'"), 1);
    EXPECT_EQ(second.Count("LK_BA_DEPT", "TRMS_STS = 'ES'"), 1); // the third site never ran
    // Only the first site's pulls went out.
    EXPECT_EQ(env_->Requests("resollist_card_l001").size(), 1u);
}

TEST_F(Marlo2Test, TheModuleKeepsTheReshapedDatesAndTheCurrentSite) {
    LinkResult = true;
    auto component = LinkRegistry().Create("TMarlo2_Link", nullptr);
    auto* module = dynamic_cast<TMarlo2_Link*>(component.get());
    ASSERT_NE(module, nullptr);
    TraceCapture trace;
    EXPECT_TRUE(module->BaseInfoLink("2026-03-01", "2026-03-31"));
    EXPECT_EQ(module->ReshapedFromDate(), "20260301");
    EXPECT_EQ(module->ReshapedToDate(), "20260331");
    EXPECT_EQ(module->CurrentBizNo(), "F0A1B2C3D4");
    EXPECT_EQ(module->CurrentWoplCd(), "W01");
    // The site's own database, named in the connect trace.
    EXPECT_TRUE(trace.contains("DB연결정보 : " + server_->Host + "/" + server_->Port + ":" + db_->Path()));
}

// Ends every attachment to the database but the caller's own, as a server restart or a network
// fault would.
void DropOtherAttachments(const FirebirdServer& Server, const TMarlo2Database& Db) {
    TDbConnection admin("admin");
    admin.OpenFirebird(Db.Name(), "SYSDBA", Server.Password);
    admin.Execute("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION"
                  " AND MON$SYSTEM_FLAG = 0");
}

// What a step wrote is gone with a connection that drops before the commit (for example while
// the receipt of a pull is on its way): the step is a failure, never a success.
TEST_F(Marlo2Test, AStepWhoseConnectionDropsBeforeItsCommitFails) {
    TMarlo2_Link link(nullptr);
    ASSERT_TRUE(link.DataModule().ConnectUserDatabase(
        EndpointOf(site_.DB_KIND, site_.IP, site_.PORT, site_.DB_NM, site_.ID, site_.PASS)));
    db_->Close();
    LinkResult = true;
    RunLogBuffer.reset();

    const bool ok = link.RunLinkStep({"본사", " : 부서 연동", TLinkConnection::Firebird}, [&] {
        auto& q = link.DataModule().FIBQuery;
        q.SetSQL("INSERT INTO LK_BA_DEPT (DEPT_CD, USE_YN, DEPT_NM, DEL_YN, TRMS_STS, LINK_CD)"
                 " VALUES ('D9', 'Y', '총무부', 'N', 'ES', '6000')");
        q.ExecSQL();
        DropOtherAttachments(*server_, *db_);
    });

    EXPECT_FALSE(ok);
    EXPECT_FALSE(LinkResult);
    EXPECT_EQ(TLinkEnvironment::RunLogMessages(), std::vector<std::string>{"본사 : 부서 연동 실패"});
    EXPECT_EQ(db_->Count("LK_BA_DEPT"), 0);
}

// An ERP user holds a pending department while the run marks it sent. The step waits at most the
// lock time-out of FirebirdLogin.ini, fails with the lock in its trace and is rolled back; the
// other steps go on, and the next run sends the department. (Without the time-out the run waits
// until the user gives up, here after 30 s.)
TEST_F(Marlo2Test, ARowAnUserHoldsFailsTheStepWithinTheLockTimeoutAndTheNextRunSendsIt) {
    WritePlainIni(
        env_->Folder(), "FirebirdLogin.ini",
        {{"FirebirdLogin", {{"USER", "SYSDBA"}, {"PASS", server_->Password}, {"LOCK_TIMEOUT", "2"}}}});
    db_->Exec("INSERT INTO LK_BA_DEPT (DEPT_CD, USE_YN, DEPT_NM, DEL_YN, TRMS_STS, LINK_CD)"
              " VALUES ('D1', 'Y', '총무부', 'N', 'ES', '6000')");
    db_->Close();
    TDbConnection user("ErpUser");
    user.OpenFirebird(db_->Name(), "SYSDBA", server_->Password);
    user.StartTransaction();
    user.Execute("UPDATE LK_BA_DEPT SET DEPT_NM = DEPT_NM WHERE DEPT_CD = 'D1'");
    std::atomic<bool> runEnded = false;
    std::thread giveUp([&] {
        for (int i = 0; i < 300 && !runEnded; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        user.Rollback();
    });

    TraceCapture trace;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(RunMarlo2());
    const auto took = std::chrono::steady_clock::now() - started;
    runEnded = true;
    giveUp.join();

    EXPECT_FALSE(LinkResult);
    EXPECT_LT(took, std::chrono::seconds(15));
    const auto log = TLinkEnvironment::RunLogMessages();
    EXPECT_EQ(log.at(1), "본사 : 부서 연동 실패");
    EXPECT_EQ(log.at(2), "본사 : 사업부문 연동 성공");
    EXPECT_TRUE(trace.contains(
        "Marlo2.0 Corvane 연동여부 설정 실패: 다른 사용자가 잡고 있는 자료를 잠금 대기시간(2초) 안에 얻지 "
        "못했습니다: "))
        << trace.joined();
    EXPECT_EQ(db_->Count("LK_BA_DEPT", "TRMS_STS = 'ES'"), 1);

    EXPECT_TRUE(RunMarlo2());
    EXPECT_TRUE(LinkResult);
    EXPECT_EQ(db_->Count("LK_BA_DEPT", "TRMS_STS = 'EE'"), 1);
}

} // namespace
} // namespace corvane::test
