#pragma once

// One process of a program per program folder (the runner, the configuration program). The lock
// belongs to the process: the system drops it when the process ends, however it ends, so a crash
// never leaves a stale lock behind. This is the POSIX side (a flock lock file); Windows gets its
// own source.

#include <string>

namespace corvane {

class TSingleInstance {
public:
    // Takes the lock "<name>.lock" in the program folder.
    explicit TSingleInstance(const std::string& name);
    ~TSingleInstance();
    TSingleInstance(const TSingleInstance&) = delete;
    TSingleInstance& operator=(const TSingleInstance&) = delete;
    // False when another process of this folder holds the lock.
    bool Acquired() const { return acquired_; }

private:
    int fd_ = -1;
    bool acquired_ = false;
};

} // namespace corvane
