// CorvaneLinkData_Check: the link runner's configuration check (--check), which logs in to the
// services and so loads the network clients. CorvaneLinkData_Real starts it in its own place, so
// that the runner a server keeps running holds none of them; every other mode works here the same
// way.

#include "uConfigCheck.h"
#include "uRunnerMain.h"
#include "uRunnerPlatform.h"

int main(int argc, char** argv) {
    return corvane::RunnerMain(argc, argv, corvane::StartWindowProgram, corvane::RunConfigCheck);
}
