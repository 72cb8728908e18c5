#include "uRunnerMain.h"

#include "WizardVar.h"
#include "uHeadlessRunner.h"
#include "uRunStatus.h"
#include "uRunnerCommandLine.h"

#include <cstdio>

namespace corvane {

int RunnerMain(int argc, char** argv, TRunMode runWindow, TRunMode runCheck) {
    auto commandLine = TRunnerCommandLine::Parse(argc, argv);
    if (commandLine.Help) {
        std::fputs(TRunnerCommandLine::Usage().c_str(), stdout);
        return kExitOk;
    }
    if (!commandLine.Error.empty()) {
        std::fprintf(stderr, "%s\n\n%s", commandLine.Error.c_str(), TRunnerCommandLine::Usage().c_str());
        return kExitNotStarted;
    }
    if (commandLine.Status)
        return PrintRunStatus();
    if (commandLine.Check) {
        ApplyCommandSwitches(argc, argv, true);
        return runCheck(argc, argv);
    }
    if (commandLine.Headless)
        return RunHeadless(argc, argv, commandLine);
    return runWindow(argc, argv);
}

} // namespace corvane
