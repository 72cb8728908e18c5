#include "uAppPath.h"
#include "uSingleInstance.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

TSingleInstance::TSingleInstance(const std::string& name) {
    // The lock file lives in the program folder, so side-by-side installations do not exclude each
    // other. There is no second place: a lock elsewhere (a private temporary folder) would not keep
    // out a runner of another user or another service sandbox on the same data.
    fileName_ = ExeFolder() + name + ".lock";
    // O_NOFOLLOW: a link put there must not make root create or open another file.
    // O_CLOEXEC: a program started from here must not inherit (and keep) the lock.
    fd_ = ::open(fileName_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd_ < 0) {
        error_ = "잠금 파일을 열 수 없습니다: " + fileName_ + " (" + std::strerror(errno) + ")";
        return;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        error_ = "잠금 파일이 일반 파일이 아닙니다: " + fileName_;
        ::close(fd_);
        fd_ = -1;
        return;
    }
    acquired_ = flock(fd_, LOCK_EX | LOCK_NB) == 0;
}

TSingleInstance::~TSingleInstance() {
    if (fd_ >= 0)
        close(fd_);
}

} // namespace corvane
