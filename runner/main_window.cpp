// CorvaneLinkData_Window: the link runner with its window and tray icon. CorvaneLinkData_Real starts
// it in its own place for the window mode; every other mode works here the same way.

#include "uConfigCheck.h"
#include "uRunnerMain.h"
#include "uRunnerWindow.h"

int main(int argc, char** argv) {
    return corvane::RunnerMain(argc, argv, corvane::RunWindow, corvane::RunConfigCheck);
}
