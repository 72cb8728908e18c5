#pragma once

// The runner's command line: the first argument may be "/develop", "/log" or "/view" (examined by
// the window and the headless runner through ApplyCommandSwitches); the options of the headless mode
// may follow it.

#include <string>
#include <vector>

namespace corvane {

struct TRunnerCommandLine {
    bool Headless = false; // --headless: no window, runs on a schedule
    bool Once = false;     // --once: one link run, exit status tells its result
    bool Check = false;    // --check: load the settings and connect every database, send nothing
    bool Help = false;     // --help
    bool Status = false;   // --status: the last run in words, exit status 0 when it is healthy
    int IntervalMinutes = 5;
    bool IntervalGiven = false;
    std::string Error; // not empty: the command line is wrong, this says why

    static TRunnerCommandLine Parse(int argc, const char* const* argv);
    static std::string Usage();
};

// Exit statuses of the headless runner.
inline constexpr int kExitOk = 0;         // the link run succeeded (or the schedule was stopped)
inline constexpr int kExitRunFailed = 1;  // the link run reported a failure or the library is not loaded
inline constexpr int kExitNotStarted = 2; // wrong command line, already running, installation not set up

} // namespace corvane
