// The link runner CorvaneLinkData_Real. Without a window (--headless, --status) it runs here, with
// no window library and no network client loaded; the window mode continues in
// CorvaneLinkData_Window and the configuration check (--check) in CorvaneLinkData_Check.

#include "uRunnerMain.h"
#include "uRunnerPlatform.h"

int main(int argc, char** argv) {
    return corvane::RunnerMain(argc, argv, corvane::StartWindowProgram, corvane::StartCheckProgram);
}
