#pragma once

// The configuration program's operating-system services: the single-instance lock. This file is
// the POSIX side; Windows gets its own source.

#include <string>

namespace corvane {

// One configuration program per program folder, window or command line. The lock belongs to the
// process, so the system drops it when the process ends, however it ends.
class TConfigInstanceLock {
public:
    explicit TConfigInstanceLock(const std::string& name);
    ~TConfigInstanceLock();
    TConfigInstanceLock(const TConfigInstanceLock&) = delete;
    TConfigInstanceLock& operator=(const TConfigInstanceLock&) = delete;
    bool Acquired() const { return acquired_; }

private:
    int fd_ = -1;
    bool acquired_ = false;
};

} // namespace corvane
