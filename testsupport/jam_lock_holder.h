// Another process holding a JAM base's lock, as a tosser or another node writing the base holds
// it: the fcntl write lock on the first byte of NAME.jhr, taken in a forked child that says so
// on a pipe before the constructor returns, and kept until the child is stopped (or `hold_ms`
// has passed).
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/file.h"
#include "platform/record_lock.h"

namespace kz::testing {

class JamLockHolder {
  public:
    // Takes the lock of the base `base` (its name without extension). pid() is -1 when the
    // child could not take it.
    explicit JamLockHolder(const std::string& base, int hold_ms = 600'000) {
        int ready[2];
        if (::pipe(ready) != 0) return;
        const std::string name = base + ".jhr";
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            const int fd =
                platform::open_file(name, platform::Access::read_write, platform::Create::never);
            if (fd < 0 || platform::lock_record(fd, 0, 1) != platform::RecordLock::held) ::_exit(2);
            if (::write(ready[1], "L", 1) != 1) ::_exit(3);
            ::usleep(static_cast<useconds_t>(hold_ms) * 1000);
            ::_exit(0);
        }
        ::close(ready[1]);
        char said = 0;
        if (pid_ > 0 && ::read(ready[0], &said, 1) != 1) {
            stop();
            pid_ = -1;
        }
        ::close(ready[0]);
    }
    ~JamLockHolder() { stop(); }
    JamLockHolder(const JamLockHolder&) = delete;
    JamLockHolder& operator=(const JamLockHolder&) = delete;

    pid_t pid() const { return pid_; }

    // Ends the child, so the lock goes; waits for it.
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        (void)::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
};

}  // namespace kz::testing
