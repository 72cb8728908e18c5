#pragma once

// The runner with its window and tray icon, until the window is closed.

namespace corvane {

int RunWindow(int argc, char** argv);

} // namespace corvane
