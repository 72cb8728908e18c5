#include "uAppPath.h"
#include "uSingleInstance.h"

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace corvane {

TSingleInstance::TSingleInstance(const std::string& name) {
    // The lock file lives in the program folder, so side-by-side installations do not exclude each
    // other; a folder we cannot write to falls back to a per-folder name in the temporary folder.
    std::string folder = ExeFolder();
    std::vector<std::string> places{folder + name + ".lock"};
    places.push_back((std::filesystem::temp_directory_path() /
                      (name + "-" + std::to_string(getuid()) + "-" +
                       std::to_string(std::hash<std::string>{}(folder)) + ".lock"))
                         .string());
    for (const auto& place : places) {
        // O_CLOEXEC: a program started from here must not inherit (and keep) the lock.
        fd_ = open(place.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ >= 0)
            break;
    }
    if (fd_ < 0) {
        // Nowhere to put a lock: better to run than to refuse to start.
        acquired_ = true;
        return;
    }
    acquired_ = flock(fd_, LOCK_EX | LOCK_NB) == 0;
}

TSingleInstance::~TSingleInstance() {
    if (fd_ >= 0)
        close(fd_);
}

} // namespace corvane
