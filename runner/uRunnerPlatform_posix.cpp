#include "uAppPath.h"
#include "uRunnerPlatform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <malloc.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvane {
namespace {

// A bare name is taken from the folder of the executable itself, never from the data folder
// (CORVANE_HOME): whoever can write the data folder must not be able to plant code the runner runs.
std::string ProgramFolderFile(const std::string& name) {
    if (name.find('/') != std::string::npos)
        return name;
    return (std::filesystem::path(ExecutablePath()).parent_path() / name).string();
}

volatile std::sig_atomic_t stopFlag = 0;
int wakePipe[2] = {-1, -1};

extern "C" void OnStopSignal(int) {
    stopFlag = 1;
    if (wakePipe[1] >= 0) {
        int saved = errno;
        char byte = 1;
        [[maybe_unused]] auto n = write(wakePipe[1], &byte, 1);
        errno = saved;
    }
}

} // namespace

std::string ResolveProgramFile(const std::string& name) {
    return ProgramFolderFile(name);
}

TLibHandle LoadLibraryFile(const std::string& libName, std::string& errorText) {
    errorText.clear();
    dlerror();
    TLibHandle lib = dlopen(ResolveProgramFile(libName).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char* reason = dlerror();
        errorText = reason ? reason : "unknown error";
    }
    return lib;
}

void* LibrarySymbol(TLibHandle lib, const char* name) {
    return lib ? dlsym(lib, name) : nullptr;
}

void FreeLibraryFile(TLibHandle lib) {
    if (lib)
        dlclose(lib);
}

bool IsLibraryLoaded(const std::string& fullPath) {
    void* h = dlopen(fullPath.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!h)
        return false;
    dlclose(h);
    return true;
}

void InstallStopSignalHandlers() {
    if (wakePipe[0] < 0 && pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        wakePipe[0] = wakePipe[1] = -1;
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    // A run in progress goes on: interrupted system calls are restarted.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    // The status lines go to standard output, often a pipe to a logger: when the reader goes away,
    // the write fails instead of ending the runner without a word.
    std::signal(SIGPIPE, SIG_IGN);
}

bool StopRequested() {
    return stopFlag != 0;
}

bool WaitForStopRequest(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!StopRequested()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        if (wakePipe[0] < 0) {
            usleep(static_cast<useconds_t>(std::min<long long>(left.count(), 200) * 1000));
            continue;
        }
        pollfd p{wakePipe[0], POLLIN, 0};
        int wait = static_cast<int>(std::min<long long>(left.count(), 60'000));
        if (poll(&p, 1, wait) > 0) {
            char buffer[16];
            while (read(wakePipe[0], buffer, sizeof buffer) > 0) {
            }
        }
    }
    return true;
}

namespace {

int StartProgramBeside(const char* file, char** argv) {
    auto program = ProgramFolderFile(file);
    execv(program.c_str(), argv);
    std::fprintf(stderr, "%s: %s\n", program.c_str(), std::strerror(errno));
    return 2;
}

} // namespace

int StartWindowProgram(int, char** argv) {
    return StartProgramBeside(kWindowProgramFile, argv);
}

int StartCheckProgram(int, char** argv) {
    return StartProgramBeside(kCheckProgramFile, argv);
}

int RunInChildProcess(const std::function<int()>& work, int* killedBy) {
    if (killedBy)
        *killedBy = 0;
    // Nothing buffered may be written twice, by both processes.
    std::fflush(nullptr);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0)
        return work();
    if (child == 0) {
        // A runner killed outright takes its run along, as it would if the run were its own.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(1);
        int status = 1;
        try {
            status = work();
        } catch (...) {
        }
        std::fflush(nullptr);
        _exit(status);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return 1;
    }
    if (WIFSIGNALED(status) && killedBy)
        *killedBy = WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

std::string SignalName(int signal) {
    const char* name = strsignal(signal);
    return name ? name : "signal " + std::to_string(signal);
}

void ReleaseFreeMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

std::string RootInForeignFolderRefusal(const std::string& folder) {
    if (::geteuid() != 0)
        return std::string();
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || st.st_uid == 0)
        return std::string();
    std::string owner = "uid " + std::to_string(st.st_uid);
    if (const passwd* pw = ::getpwuid(st.st_uid))
        owner = pw->pw_name;
    return "root로 실행할 수 없습니다: 데이터 폴더 " + folder + "의 소유자는 " + owner +
           "입니다. 그 사용자로 실행하세요 (runuser -u " + owner + " -- ...)";
}

} // namespace corvane
