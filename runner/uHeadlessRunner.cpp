#include "uHeadlessRunner.h"

#include "WizardVar.h"
#include "uAppPath.h"
#include "uClock.h"
#include "uLinkRun.h"
#include "uMessageSink.h"
#include "uModuleFactory.h"
#include "uRunnerPlatform.h"
#include "uSafeText.h"
#include "uSettingsCatalog.h"
#include "uSettingsCheck.h"
#include "uSingleInstance.h"

#include <chrono>
#include <cstdio>

namespace corvane {
namespace {

// Standard output and standard error of the service go to the journal: one message, one line,
// whatever text from outside it holds.
void PrintLine(std::FILE* to, const std::string& text) {
    std::fputs(EscapeControlChars(text).c_str(), to);
    std::fputc('\n', to);
    std::fflush(to);
}

// One link run in a process of its own: load the library, run, print the status line, unload.
// 0 when the run succeeded, 1 otherwise (also when the library could not be loaded).
int RunOnceInThisProcess(int argc, const char* const* argv, const std::string& kind, int interval) {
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
    TLinkRun linkRun(link, kind);
    linkRun.SetIntervalMinutes(interval);
    if (!loaded)
        linkRun.SetLoadCause(ModuleLoadCause());
    // The whole period, as the window's "기간전체" gives it; the period check cannot refuse it.
    auto outcome = linkRun.Run(LinkDatesFor(kind, true, "", ""), DevMode);
    PrintLine(stdout, outcome.Status);
    // What failed and why, for the journal; the run log holds the whole run.
    if (!outcome.Ok && outcome.RunLogLoaded && linkRun.RunLines())
        for (const auto& line : FailureLinesOf(*linkRun.RunLines()))
            PrintLine(stderr, line);
    if (link)
        TModuleFactory::UnloadModule(link);
    ModuleLoaded = false;
    TModuleFactory::Finalize();
    return outcome.Ok ? kExitOk : kExitRunFailed;
}

} // namespace

int RunHeadless(int argc, const char* const* argv, const TRunnerCommandLine& commandLine) {
    // Before any library is loaded: database clients add signal handlers of their own later, and
    // ours must already be there (in every run's process too, which inherits them).
    InstallStopSignalHandlers();
    const MessageSink previousSink =
        SetMessageSink([](const std::string& message) { PrintLine(stderr, message); });
    struct TRestoreSink {
        MessageSink sink;
        ~TRestoreSink() { SetMessageSink(std::move(sink)); }
    } restoreSink{previousSink};

    if (auto refusal = RootInForeignFolderRefusal(ExeFolder()); !refusal.empty()) {
        ShowMessage(refusal);
        return kExitNotStarted;
    }
    TSingleInstance instance("CorvaneLinkData_Real");
    if (!instance.Acquired()) {
        ShowMessage(instance.Error().empty() ? std::string(kAlreadyRunningMessage) : instance.Error());
        return kExitNotStarted;
    }

    int interval = commandLine.IntervalMinutes;
    if (interval < kMinIntervalMinutes) {
        ShowMessage(MinIntervalMessage());
        interval = kMinIntervalMinutes;
    }

    if (!ProjectKindFileExists()) {
        ShowMessage(ProjectKindFileName() + kNoProjectKindMessage);
        return kExitNotStarted;
    }
    std::string kind;
    try {
        kind = ReadProjectKind();
    } catch (const std::exception& e) {
        ShowMessage(e.what());
        return kExitNotStarted;
    }
    // A kind typed wrong would run as the Corvane link without a word.
    if (!IsKnownProjectKind(kind)) {
        ShowMessage(UnknownProjectKindText(kind));
        return kExitNotStarted;
    }

    int status = commandLine.Once ? kExitRunFailed : kExitOk;
    while (!StopRequested()) {
        // Every run loads the link library, and with it the network and database clients, in a
        // process of its own: between runs, which is nearly all of a service's life, the runner
        // holds none of it, nor what a large backlog left in the heap.
        const auto started = std::chrono::steady_clock::now();
        int killedBy = 0;
        int runStatus =
            RunInChildProcess([&] { return RunOnceInThisProcess(argc, argv, kind, interval); }, &killedBy);
        if (killedBy != 0) {
            // The run's process could write nothing more: the runner tells the journal and the
            // monitoring that this run failed, and why.
            TLinkRun killed(nullptr, kind);
            killed.SetIntervalMinutes(interval);
            const auto outcome = killed.RunKilled(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
            PrintLine(stdout, outcome.Status);
            PrintLine(stderr, "연동 프로세스가 신호 " + std::to_string(killedBy) + " (" +
                                  SignalName(killedBy) + ")로 끝났습니다. 이 연동은 실패로 기록합니다.");
            runStatus = kExitRunFailed;
        }
        if (commandLine.Once) {
            status = runStatus;
            break;
        }
        ReleaseFreeMemory();
        // The next run comes one full interval after this one ended.
        if (WaitForStopRequest(std::chrono::minutes(interval)))
            break;
    }
    if (StopRequested())
        PrintLine(stderr, "종료 요청을 받아 연동을 마칩니다.");
    return status;
}

} // namespace corvane
