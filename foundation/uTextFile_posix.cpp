// Replacing a file on POSIX systems: a temporary file beside the old one, fsync, rename, fsync of
// the folder, with the old file's owner, group and mode.

#include "uTextFile.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {
namespace {

namespace fs = std::filesystem;

std::string SystemReason() {
    return std::strerror(errno);
}

class TFd {
public:
    explicit TFd(int fd) : fd_(fd) {}
    ~TFd() { Close(); }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return fd_; }
    bool Close() {
        if (fd_ < 0)
            return true;
        const bool ok = ::close(fd_) == 0;
        fd_ = -1;
        return ok;
    }

private:
    int fd_;
};

bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// For a folder that takes no new files (but whose file may be rewritten), and for a file whose
// owner we could not hand the new content to.
void WriteInPlace(const std::string& shownName, const std::string& target, const std::string& bytes) {
    TFd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.Get() < 0)
        throw std::runtime_error("파일을 만들 수 없습니다: " + shownName + " (" + SystemReason() + ")");
    if (!WriteAll(fd.Get(), bytes) || ::fsync(fd.Get()) != 0 || !fd.Close())
        throw std::runtime_error("파일을 쓸 수 없습니다: " + shownName + " (" + SystemReason() + ")");
}

// Temporary names carry the writer's process id, so the leftovers of a writer that died can be
// told from the file another program is writing at this moment.
std::string TemporaryPrefix(const fs::path& target) {
    return target.filename().string() + ".tmp.";
}

void RemoveLeftovers(const fs::path& target) {
    const std::string prefix = TemporaryPrefix(target);
    std::error_code ec;
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string rest = name.substr(prefix.size());
        const auto dot = rest.find('.');
        const std::string digits = rest.substr(0, dot);
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos ||
            digits.size() > 9)
            continue;
        const pid_t writer = static_cast<pid_t>(std::stol(digits));
        if (writer > 0 && ::kill(writer, 0) != 0 && errno == ESRCH)
            ::unlink(it->path().c_str());
    }
}

void SyncFolder(const fs::path& target) {
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    TFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Get() >= 0)
        ::fsync(fd.Get()); // some file systems cannot sync a folder; the rename stands all the same
}

} // namespace

void AppendFileBytes(const std::string& fileName, const std::string& bytes, TNewFileAccess access) {
    const mode_t createMode = access == TNewFileAccess::OwnerOnly ? 0600 : 0666;
    TFd fd(::open(fileName.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, createMode));
    if (fd.Get() < 0)
        throw std::runtime_error("파일을 열 수 없습니다: " + fileName + " (" + SystemReason() + ")");
    if (!WriteAll(fd.Get(), bytes) || !fd.Close())
        throw std::runtime_error("파일을 쓸 수 없습니다: " + fileName + " (" + SystemReason() + ")");
}

void WriteFileBytes(const std::string& fileName, const std::string& bytes, TNewFileAccess access,
                    TFileLinks links) {
    auto notARegularFile = [&] {
        return std::runtime_error("일반 파일이 아니므로 쓰지 않습니다: " + fileName);
    };
    struct stat named {};
    const bool isLink = ::lstat(fileName.c_str(), &named) == 0 && S_ISLNK(named.st_mode);
    if (isLink && links == TFileLinks::Refuse)
        throw notARegularFile();
    std::error_code ec;
    // A link is replaced through: the file it points at gets the new content.
    fs::path target = isLink ? fs::canonical(fileName, ec) : fs::path(fileName);
    if (ec)
        target = fileName;
    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    // A device, a pipe or a folder in the file's place is never written to (as root, replacing
    // /dev/full through a link would break the machine).
    if (exists && !S_ISREG(old.st_mode))
        throw notARegularFile();
    if (exists) {
        // A file we may not write to (read-only) stays an error, as it was when the file was
        // written in place.
        TFd probe(::open(target.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        if (probe.Get() < 0)
            throw std::runtime_error("파일을 만들 수 없습니다: " + fileName + " (" + SystemReason() + ")");
    }
    RemoveLeftovers(target);

    // The new content goes into a file beside the old one and replaces it only when it was written
    // whole: a full disk or a size limit never leaves a settings file or the run log cut off.
    fs::path temporary = target;
    temporary.replace_filename(TemporaryPrefix(target) + std::to_string(::getpid()) + "." +
                               std::to_string(std::random_device{}()));
    const mode_t createMode = exists || access == TNewFileAccess::OwnerOnly ? 0600 : 0666;
    TFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode));
    if (fd.Get() < 0) {
        WriteInPlace(fileName, target.string(), bytes);
        return;
    }
    auto fail = [&](const std::string& what) {
        const std::string reason = SystemReason();
        fd.Close();
        ::unlink(temporary.c_str());
        throw std::runtime_error(what + fileName + " (" + reason + ")");
    };
    if (!WriteAll(fd.Get(), bytes))
        fail("파일을 쓸 수 없습니다: ");
    if (exists) {
        if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
            ::fchown(fd.Get(), old.st_uid, old.st_gid) != 0) {
            // Only the owner's own content may change owner; keep it by writing in place.
            fd.Close();
            ::unlink(temporary.c_str());
            WriteInPlace(fileName, target.string(), bytes);
            return;
        }
        if (::fchmod(fd.Get(), old.st_mode & 07777) != 0)
            fail("파일을 쓸 수 없습니다: ");
    } else if (access == TNewFileAccess::OwnerOnly && ::geteuid() == 0) {
        // Root creates it for the installation: the settings folder's owner reads it.
        struct stat folder {};
        const fs::path parent = target.parent_path().empty() ? fs::path(".") : target.parent_path();
        if (::stat(parent.c_str(), &folder) == 0 && ::fchown(fd.Get(), folder.st_uid, folder.st_gid) != 0)
            fail("파일을 쓸 수 없습니다: ");
    }
    if (::fsync(fd.Get()) != 0)
        fail("파일을 쓸 수 없습니다: ");
    if (!fd.Close())
        fail("파일을 쓸 수 없습니다: ");
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const std::string reason = SystemReason();
        ::unlink(temporary.c_str());
        throw std::runtime_error("파일을 쓸 수 없습니다: " + fileName + " (" + reason + ")");
    }
    SyncFolder(target);
}

} // namespace corvane
