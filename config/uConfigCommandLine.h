#pragma once

// The configuration program's command line, for servers without a desktop. The commands run the
// window's own logic (TConfigController) with its rules and messages; messages go to standard
// error, results to standard output, passwords come as one line on standard input.

#include <iosfwd>
#include <string>
#include <vector>

namespace corvane {

inline constexpr int kConfigExitOk = 0;
inline constexpr int kConfigExitFailed = 1;
inline constexpr int kConfigExitNotStarted = 2;

struct TConfigCommandLine {
    bool Window = false; // no command: the window
    bool Help = false;
    std::vector<std::string> Command; // the command and its arguments
    std::string Error;                // not empty: the command line is wrong

    // args: the arguments after the first-argument switch ("/develop", "/log", "/view").
    static TConfigCommandLine Parse(const std::vector<std::string>& args);
    static std::string Usage();
};

// Runs one parsed command; returns the exit status.
int RunConfigCommand(const TConfigCommandLine& commandLine, std::istream& in, std::ostream& out);

} // namespace corvane
