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
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace corvane {
namespace {

std::vector<std::string> Candidates(const std::string& name) {
    if (name.find('/') != std::string::npos)
        return {name};
    std::vector<std::string> result{ExeFolder() + name};
    auto exeDir = std::filesystem::path(ExecutablePath()).parent_path().string();
    if (!exeDir.empty() && exeDir + "/" != ExeFolder())
        result.push_back(exeDir + "/" + name);
    return result;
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
    auto candidates = Candidates(name);
    for (const auto& c : candidates) {
        std::error_code ec;
        if (std::filesystem::exists(c, ec))
            return c;
    }
    return candidates.front();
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

int StartWindowProgram(int argc, char** argv) {
    (void)argc;
    // Beside the executable itself, never from the data folder.
    auto program = (std::filesystem::path(ExecutablePath()).parent_path() / kWindowProgramFile).string();
    execv(program.c_str(), argv);
    std::fprintf(stderr, "%s: %s\n", program.c_str(), std::strerror(errno));
    return 2;
}

void ReleaseFreeMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace corvane
