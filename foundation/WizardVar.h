#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace spdlog {
class logger;
namespace sinks {
class sink;
}
} // namespace spdlog

namespace corvane {

// Program-wide variables. Each deliverable (program or link library) has its own set; all are
// used from the main thread only.
extern bool DevMode;      // development mode: traces are written, development endpoints, plain settings files
extern bool LogSwitch;    // "/log" or "/develop" on the command line
extern bool ViewSwitch;   // "/view" on the command line
extern bool ModuleLoaded; // runner: the link library and its interface were obtained
extern bool LinkResult;   // library: result of the current link run
// Library: the run log of the current link run; absent until the first AddRunLog.
extern std::optional<std::vector<std::string>> RunLogBuffer;

// Examines the first command-line argument exactly as the windows do: "/log", "/view" or "/develop".
// With resetOnOther (the runner's main window) any other first argument switches LogSwitch and
// DevMode off. Returns the remaining arguments (everything after a recognised switch).
std::vector<std::string> ApplyCommandSwitches(int argc, const char* const* argv, bool resetOnOther = false);

// Sends one line to the trace channel when DevMode is on; never throws. Secrets are masked.
void TraceLog(const std::string& message);

// The trace channel (spdlog). By default it writes to standard error and to "CorvaneTrace.log"
// beside the executable; tests add their own sinks to read what was traced.
std::shared_ptr<spdlog::logger> TraceLogger();

// The trace file (TTraceFileSink): below maxBytes, rotated into up to maxFiles older files
// ("CorvaneTrace.1.log" ...); every writer of the file follows a rotation.
std::shared_ptr<spdlog::sinks::sink> MakeTraceFileSink(const std::string& fileName, std::size_t maxBytes,
                                                       std::size_t maxFiles);

// Appends "[yyyy-MM-dd HH:mm:ss] " + message to RunLogBuffer (created when absent), with the
// control characters of message escaped (EscapeControlChars): one message is one line.
void AddRunLog(const std::string& message);

// Writes RunLogBuffer to ExeFolder() + "CorvaneLinkData.log" (CP949, CR LF), replacing the file.
// Never throws; a file that cannot be written (a full disk) is left as it was, the reason is
// traced and the result is false. No buffer writes nothing and counts as written.
bool SaveRunLog();

// Name of the run-log file.
std::string RunLogFileName();

} // namespace corvane
