/*
 * Holds the program-wide switches and two logs: a trace channel for development and a run log for
 * each link run. ApplyCommandSwitches sets the switches from the first command-line argument.
 * TraceLog writes masked lines through a logger that is built once, and only while DevMode is on.
 * AddRunLog collects timestamped lines in memory until SaveRunLog writes all of them in one pass.
 */
#include "WizardVar.h"

#include "uAppPath.h"
#include "uClock.h"
#include "uSafeText.h"
#include "uSecretMask.h"
#include "uTextFile.h"
#include "uTraceFileSink.h"

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

namespace corvane {

bool DevMode = false;
bool LogSwitch = false;
bool ViewSwitch = false;
bool ModuleLoaded = false;
bool LinkResult = false;
std::optional<std::vector<std::string>> RunLogBuffer;

std::vector<std::string> ApplyCommandSwitches(int argc, const char* const* argv, bool resetOnOther) {
    std::vector<std::string> rest;
    // A missing or null argv[1] becomes an empty text, which takes the unrecognised branch.
    std::string first = argc > 1 && argv[1] ? argv[1] : "";
    bool recognised = true;
    if (first == "/log") {
        LogSwitch = true;
    } else if (first == "/view") {
        ViewSwitch = true;
    } else if (first == "/develop") {
        LogSwitch = true;
        DevMode = true;
    } else {
        recognised = false;
        if (resetOnOther) {
            LogSwitch = false;
            DevMode = false;
        }
    }
    // An unrecognised first argument is kept as the first remaining one: "/log a b" gives
    // {"a","b"}, while "x y" gives {"x","y"}.
    for (int i = recognised ? 2 : 1; i < argc; ++i)
        rest.emplace_back(argv[i] ? argv[i] : "");
    return rest;
}

std::shared_ptr<spdlog::sinks::sink> MakeTraceFileSink(const std::string& fileName, std::size_t maxBytes,
                                                       std::size_t maxFiles) {
    return std::make_shared<TTraceFileSink>(fileName, maxBytes, maxFiles);
}

std::shared_ptr<spdlog::logger> TraceLogger() {
    // A function-local static, so the sinks and logger are built on the first call only, and every
    // later call returns the same logger.
    static std::shared_ptr<spdlog::logger> logger = [] {
        std::vector<spdlog::sink_ptr> sinks;
        sinks.push_back(std::make_shared<spdlog::sinks::stderr_sink_mt>());
        // Only the file sink is guarded, so the standard-error sink is present even when the file
        // cannot be opened.
        try {
            sinks.push_back(MakeTraceFileSink(ExeFolder() + "CorvaneTrace.log", 5 * 1024 * 1024, 3));
        } catch (...) {
            // A folder we cannot write to only costs the trace file.
        }
        auto l = std::make_shared<spdlog::logger>("corvane-trace", sinks.begin(), sinks.end());
        l->set_pattern("[%Y-%m-%d %H:%M:%S.%e] %v");
        l->set_level(spdlog::level::trace);
        // Each message is flushed as it is written, so a trace line reaches its sinks before the
        // call returns.
        l->flush_on(spdlog::level::trace);
        return l;
    }();
    return logger;
}

void TraceLog(const std::string& message) {
    // Returning here, before TraceLogger, means this call does not build the logger outside
    // DevMode.
    if (!DevMode)
        return;
    // Masking or logging errors are swallowed so that tracing cannot break the caller.
    try {
        TraceLogger()->debug(MaskSecrets(message));
    } catch (...) {
    }
}

void AddRunLog(const std::string& message) {
    // The buffer exists only after the first message, which lets SaveRunLog tell "never logged"
    // from "logged nothing".
    if (!RunLogBuffer)
        RunLogBuffer.emplace();
    auto now = Now();
    // A message carries text from outside (staging keys, service answers): a line break in it must
    // not start a line of its own in the run log, which the runner and the monitoring read line by line.
    RunLogBuffer->push_back("[" + ShortDateText(now) + " " + LongTimeText(now) + "] " +
                            EscapeControlChars(message));
}

std::string RunLogFileName() {
    return ExeFolder() + "CorvaneLinkData.log";
}

bool SaveRunLog() {
    try {
        // With no buffer, no file is touched and the result is still true.
        if (RunLogBuffer)
            SaveAnsiLines(RunLogFileName(), *RunLogBuffer);
        return true;
    } catch (const std::exception& e) {
        // The reason reaches the trace only, which records nothing outside DevMode.
        TraceLog(e.what());
    } catch (...) {
    }
    return false;
}

} // namespace corvane
