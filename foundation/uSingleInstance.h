#pragma once

// One process of a program per program folder (the runner, the configuration program). The lock
// belongs to the process: the system drops it when the process ends, however it ends, so a crash
// never leaves a stale lock behind. This is the POSIX side (a flock lock file); Windows gets its
// own source.

#include <string>

namespace corvane {

class TSingleInstance {
public:
    // Takes the lock "<name>.lock" in the program folder (created for the owner only).
    explicit TSingleInstance(const std::string& name);
    ~TSingleInstance();
    TSingleInstance(const TSingleInstance&) = delete;
    TSingleInstance& operator=(const TSingleInstance&) = delete;
    // False when another process of this folder holds the lock, or when the lock file could not
    // be opened (Error() then says why).
    bool Acquired() const { return acquired_; }
    // Empty, or why the lock file could not be opened, with its full name: the program must not
    // start then, since it cannot know whether another one works on the same folder.
    const std::string& Error() const { return error_; }
    const std::string& FileName() const { return fileName_; }

private:
    int fd_ = -1;
    bool acquired_ = false;
    std::string fileName_;
    std::string error_;
};

} // namespace corvane
