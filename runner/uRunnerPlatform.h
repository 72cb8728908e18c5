#pragma once

// The runner's few operating-system services, kept in one place so that the rest of the runner stays
// portable: loading the link library, the single-instance lock and the stop signals of the headless
// mode. This file is the POSIX side; Windows gets its own source later.

#include <chrono>
#include <functional>
#include <string>

namespace corvane {

// The files the runner loads and starts, by bare name, from its own folder.
#if defined(_WIN32)
inline constexpr const char* kLinkLibraryFile = "cvLink.dll";
inline constexpr const char* kConfigProgramFile = "CorvaneConfig.exe";
inline constexpr const char* kWindowProgramFile = "CorvaneLinkData_Window.exe";
inline constexpr const char* kCheckProgramFile = "CorvaneLinkData_Check.exe";
#else
inline constexpr const char* kLinkLibraryFile = "cvLink.so";
inline constexpr const char* kConfigProgramFile = "CorvaneConfig";
inline constexpr const char* kWindowProgramFile = "CorvaneLinkData_Window";
inline constexpr const char* kCheckProgramFile = "CorvaneLinkData_Check";
#endif

// An opaque handle of a loaded library; nullptr means none.
using TLibHandle = void*;

// Loads a library. A bare file name is taken from the folder of the executable itself only, never
// from the data folder (CORVANE_HOME), which other accounts may be able to write; a name with a
// folder is loaded as given. On failure returns nullptr and sets errorText to the system's reason.
TLibHandle LoadLibraryFile(const std::string& libName, std::string& errorText);
void* LibrarySymbol(TLibHandle lib, const char* name);
void FreeLibraryFile(TLibHandle lib);
// The file a bare program or library name resolves to: the one in the executable's folder.
std::string ResolveProgramFile(const std::string& name);
// True while a library with this full path is mapped into the process.
bool IsLibraryLoaded(const std::string& fullPath);

// SIGTERM and SIGINT only set a flag (and wake WaitForStopRequest); SIGPIPE is ignored. Installed
// before the link library is loaded, so that handlers the database clients add later find ours
// already in place.
void InstallStopSignalHandlers();
bool StopRequested();
// Sleeps up to timeout; returns true at once when a stop was requested.
bool WaitForStopRequest(std::chrono::milliseconds timeout);

// Replace the process with the window program (StartWindowProgram) or the check program
// (StartCheckProgram) beside the executable, with the same arguments: the window libraries, and the
// network clients the check logs in with, are loaded only there. Return only when that fails, with
// exit status 2.
int StartWindowProgram(int argc, char** argv);
int StartCheckProgram(int argc, char** argv);

// Runs work in a process of its own and gives its result (1 when it could not end normally; where
// no process can be made, work runs here). The process dies with the caller. The headless runner
// runs every link run so, and keeps none of what a run loads between runs. killedBy, when given,
// gets the number of the signal that ended the process, 0 when it ended by itself.
int RunInChildProcess(const std::function<int()>& work, int* killedBy = nullptr);
// The system's name of a signal ("Segmentation fault").
std::string SignalName(int signal);

// Gives the heap's free pages back to the system.
void ReleaseFreeMemory();

// Empty, or why the runner must not run here: run as root in a data folder that belongs to
// another user, whose files (logs, status files, the lock) root would then write where that user
// can put links. The text names the folder and its owner.
std::string RootInForeignFolderRefusal(const std::string& folder);

} // namespace corvane
