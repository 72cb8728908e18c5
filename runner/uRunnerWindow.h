#pragma once

// The runner with its window and tray icon, until the window is closed.

#include "ufrmCorvaneDataLink.h"

namespace corvane {

// The program: makes the application and its message boxes, then RunRunnerWindow.
int RunWindow(int argc, char** argv);

// The window mode on the application that exists: the single-instance lock, the window and its
// event loop. The exit status: 0 when the user closed the window, 2 when the runner did not start
// (another runner in the folder, no ini/ProjectKind.ini).
int RunRunnerWindow(const TRunnerWindowOptions& options);

} // namespace corvane
