#include "uHeadlessRunner.h"

#include "WizardVar.h"
#include "uClock.h"
#include "uLinkRun.h"
#include "uMessageSink.h"
#include "uModuleFactory.h"
#include "uRunnerPlatform.h"
#include "uSettingsCatalog.h"
#include "uSingleInstance.h"

#include <cstdio>

namespace corvane {
namespace {

void PrintLine(std::FILE* to, const std::string& text) {
    std::fputs(text.c_str(), to);
    std::fputc('\n', to);
    std::fflush(to);
}

} // namespace

int RunHeadless(int argc, const char* const* argv, const TRunnerCommandLine& commandLine) {
    // Before the library is loaded: database clients it pulls in add signal handlers of their own
    // later, and ours must already be there.
    InstallStopSignalHandlers();

    TSingleInstance instance("CorvaneLinkData_Real");
    if (!instance.Acquired()) {
        ShowMessage(kAlreadyRunningMessage);
        return kExitNotStarted;
    }

    int interval = commandLine.IntervalMinutes;
    if (interval < kMinIntervalMinutes) {
        ShowMessage(MinIntervalMessage());
        interval = kMinIntervalMinutes;
    }

    ICorvane_Link* link = nullptr;
    bool loaded = false;
    try {
        loaded = TModuleFactory::LoadModule(kLinkLibraryFile, kCorvaneLinkClass, link, IID_ICorvane_Link);
    } catch (const std::exception& e) {
        ShowMessage(e.what());
    }
    if (loaded) {
        ModuleLoaded = true;
        ApplyCommandSwitches(argc, argv, true);
        TraceLog("trace 성공");
    } else {
        TraceLog("dll로딩 실패");
        if (!TModuleFactory::LastLoadError().empty())
            PrintLine(stderr, std::string(kLinkLibraryFile) + ": " + TModuleFactory::LastLoadError());
    }

    auto finish = [&](int status) {
        if (link)
            TModuleFactory::UnloadModule(link);
        ModuleLoaded = false;
        TModuleFactory::Finalize();
        return status;
    };

    if (!ProjectKindFileExists()) {
        ShowMessage(ProjectKindFileName() + kNoProjectKindMessage);
        return finish(kExitNotStarted);
    }
    std::string kind;
    try {
        kind = ReadProjectKind();
    } catch (const std::exception& e) {
        ShowMessage(e.what());
        return finish(kExitNotStarted);
    }
    TLinkRun linkRun(link, kind);
    linkRun.SetIntervalMinutes(interval);

    int status = commandLine.Once ? kExitRunFailed : kExitOk;
    while (!StopRequested()) {
        // The whole period, as the window's "기간전체" gives it; the period check cannot refuse it.
        TLinkDates dates = LinkDatesFor(linkRun.LinkKind(), true, "", "");
        auto outcome = linkRun.Run(dates, DevMode);
        PrintLine(stdout, outcome.Status);
        if (commandLine.Once) {
            status = outcome.Ok ? kExitOk : kExitRunFailed;
            break;
        }
        // A run of a large backlog leaves its peak in the heap; the hours between runs need none of it.
        ReleaseFreeMemory();
        // The next run comes one full interval after this one ended.
        if (WaitForStopRequest(std::chrono::minutes(interval)))
            break;
    }
    if (StopRequested())
        PrintLine(stderr, "종료 요청을 받아 연동을 마칩니다.");
    return finish(status);
}

} // namespace corvane
