// The link runner CorvaneLinkData_Real. Without a window (--headless, --check, --status) it runs
// here, with no window library loaded; the window mode continues in CorvaneLinkData_Window.

#include "uRunnerMain.h"
#include "uRunnerPlatform.h"

int main(int argc, char** argv) {
    return corvane::RunnerMain(argc, argv, corvane::StartWindowProgram);
}
