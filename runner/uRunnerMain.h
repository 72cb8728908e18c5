#pragma once

// The runner's entry: the command line decides between help, --status, --check, the headless
// schedule and the window. The window is passed in, so that the program without a window
// (CorvaneLinkData_Real, which servers run) never loads the window libraries.

namespace corvane {

using TRunWindow = int (*)(int argc, char** argv);

int RunnerMain(int argc, char** argv, TRunWindow runWindow);

} // namespace corvane
