#pragma once

// The runner's entry: the command line decides between help, --status, --check, the headless
// schedule and the window. The window and the check are passed in, so that the program servers run
// (CorvaneLinkData_Real) never loads the window libraries or the network clients of the check.

namespace corvane {

using TRunMode = int (*)(int argc, char** argv);

int RunnerMain(int argc, char** argv, TRunMode runWindow, TRunMode runCheck);

} // namespace corvane
