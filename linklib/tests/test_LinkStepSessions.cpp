// Link steps on a SQL Server session through the production driver (tds-sim as the server): what a
// step does when its session is gone before it begins.

#include "TdsSimProcess.h"
#include "TestSupport.h"
#include "WizardVar.h"
#include "uEmbeddedEngine.h"
#include "uLink_Module.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

class TStepModule : public TLinkModule {
public:
    TStepModule() : TLinkModule(nullptr, "TStepModule") {}
    bool BaseInfoLink(const std::string&, const std::string&) override { return true; }
};

// A step never runs outside its transaction: when the session it would begin one on has dropped,
// the step fails before its body and names the connection, instead of running in autocommit and
// reporting success.
TEST(LinkStepSessions, AStepOnADroppedSessionRunsNothingAndFails) {
    test::TempProgramFolder home;
    RunEmbeddedScript(home.file("Step.db"), "CREATE TABLE T (V varchar(20));");
    test::TdsSimProcess server(home.path(), {{"linkuser", "Wren5;Moor"}});
    TStepModule module;
    ASSERT_TRUE(module.DataModule().ConnectErpDatabase(server.Endpoint("linkuser", "Wren5;Moor", "Step")));
    ASSERT_TRUE(module.DataModule().ADOConnectionC1.Connected());
    server.Stop();

    LinkResult = true;
    RunLogBuffer.reset();
    bool ran = false;
    EXPECT_FALSE(module.RunLinkStep({"본사", " : 부서 연동"}, [&] { ran = true; }));
    EXPECT_FALSE(ran) << "the step's body ran without its transaction";
    EXPECT_FALSE(LinkResult);
    ASSERT_TRUE(RunLogBuffer);
    ASSERT_EQ(RunLogBuffer->size(), 2u);
    const std::string cause = RunLogBuffer->back();
    EXPECT_NE(cause.find("본사 : 부서 연동 실패 원인 : ADOConnectionC1 연결이 끊어져"), std::string::npos)
        << cause;
    RunLogBuffer.reset();
}

} // namespace
