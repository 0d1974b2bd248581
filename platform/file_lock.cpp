#include "platform/file_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/clock.h"

#include "platform/file.h"

namespace kz::platform {

WholeFileLock lock_whole_file(int fd, bool wait) {
    const int operation = wait ? LOCK_EX : (LOCK_EX | LOCK_NB);
    for (;;) {
        if (::flock(fd, operation) == 0) return WholeFileLock::held;
        if (errno == EINTR) continue;
        return errno == EWOULDBLOCK ? WholeFileLock::busy : WholeFileLock::failed;
    }
}

WholeFileLock share_whole_file(int fd) {
    for (;;) {
        if (::flock(fd, LOCK_SH | LOCK_NB) == 0) return WholeFileLock::held;
        if (errno == EINTR) continue;
        return errno == EWOULDBLOCK ? WholeFileLock::busy : WholeFileLock::failed;
    }
}

namespace {

volatile sig_atomic_t g_timer_rang = 0;

void note_timer(int) {
    g_timer_rang = 1;
}

}  // namespace

WholeFileLock lock_whole_file_within(int fd, int timeout_ms) {
    const WholeFileLock at_once = lock_whole_file(fd, false);
    if (at_once != WholeFileLock::busy) return at_once;
    const int real_ms = timer_length_ms(timeout_ms);
    if (real_ms <= 0) return WholeFileLock::busy;

    // The handler only notes the ring; without SA_RESTART the ring ends the blocking flock
    // with EINTR. The timer rings again every 100 ms after the first time, for a ring that
    // comes just before flock begins to wait.
    struct sigaction ring {};
    ring.sa_handler = note_timer;
    sigemptyset(&ring.sa_mask);
    struct sigaction old_action {};
    if (::sigaction(SIGALRM, &ring, &old_action) != 0) return WholeFileLock::failed;
    sigset_t alarm_only;
    sigemptyset(&alarm_only);
    sigaddset(&alarm_only, SIGALRM);
    sigset_t old_mask;
    ::sigprocmask(SIG_UNBLOCK, &alarm_only, &old_mask);
    g_timer_rang = 0;
    itimerval timer{};
    timer.it_value.tv_sec = real_ms / 1000;
    timer.it_value.tv_usec = static_cast<suseconds_t>(real_ms % 1000) * 1000;
    timer.it_interval.tv_usec = 100'000;
    itimerval old_timer{};
    WholeFileLock result = WholeFileLock::failed;
    if (::setitimer(ITIMER_REAL, &timer, &old_timer) == 0) {
        for (;;) {
            if (g_timer_rang != 0) {
                result = WholeFileLock::busy;
                break;
            }
            if (::flock(fd, LOCK_EX) == 0) {
                result = WholeFileLock::held;
                break;
            }
            if (errno != EINTR) break;
        }
        const itimerval off{};
        ::setitimer(ITIMER_REAL, &off, nullptr);
        ::setitimer(ITIMER_REAL, &old_timer, nullptr);
    }
    ::sigaction(SIGALRM, &old_action, nullptr);
    ::sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    return result;
}

namespace {

// Opens `name` for reading, with `create` (0 or O_CREAT) added to the flags, and keeps it only
// when it is a plain file: never through a link at its end, and O_NONBLOCK so that a FIFO
// someone put there does not wait for a writer.
int open_plain_file(std::string_view name, int create) {
    const std::string path = host_path(name);
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDONLY | create | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return (errno == ENOENT || errno == ENOTDIR) ? kFileMissing : kFileFailed;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return kFileFailed;
    }
    return fd;
}

}  // namespace

int open_lock_file(std::string_view name) {
    return open_plain_file(name, O_CREAT);
}

namespace {

std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool write_whole(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Locks and writes the new file on `fd` before it has its name. False when the contents could
// not be written; `locked` tells whether the lock is held.
bool prepare_locked_file(int fd, std::string_view contents, bool& locked) {
    locked = lock_whole_file(fd, false) == WholeFileLock::held;
    // Unlocked, the file goes out empty: contents are the mark of a holder, and a holder
    // without the lock would be taken for a dead one.
    return !locked || write_whole(fd, contents);
}

bool is_full_disk(int error) {
    return error == ENOSPC || error == EDQUOT;
}

int link_result(int error) {
    if (is_full_disk(error)) return kFileNoSpace;
    return error == EEXIST ? kFileExists : kFileFailed;
}

// The result of a failed open or write of the new file, from its errno.
int make_result(int error) {
    if (is_full_disk(error)) return kFileNoSpace;
    return error == ENOENT || error == ENOTDIR ? kFileMissing : kFileFailed;
}

}  // namespace

CreatedLockFile create_locked_file(std::string_view name, std::string_view contents) {
    const std::string path = host_path(name);
    CreatedLockFile created;

    // First choice: a file with no name at all until it is complete; killed before the link, it
    // is gone with the process.
    int fd = -1;
    do {
        fd = ::open(directory_of(path).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
        if (!prepare_locked_file(fd, contents, created.locked)) {
            const int error = errno;
            ::close(fd);
            return CreatedLockFile{is_full_disk(error) ? kFileNoSpace : kFileFailed, false};
        }
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            created.fd = fd;
            return created;
        }
        const int error = errno;
        ::close(fd);
        // Without /proc the unnamed file cannot be given a name: the named way below.
        if (error != ENOENT) return CreatedLockFile{link_result(error), false};
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        return CreatedLockFile{make_result(errno), false};
    }

    // Second choice, for file systems without unnamed files: a name of this process's own,
    // then a second name for the same file. Killed in between, the process leaves only its
    // own name behind, which its id's next use overwrites.
    const std::string own = path + "." + std::to_string(::getpid());
    do {
        fd = ::open(own.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return CreatedLockFile{is_full_disk(errno) ? kFileNoSpace : kFileFailed, false};
    const bool prepared = prepare_locked_file(fd, contents, created.locked);
    const int linked = prepared ? ::link(own.c_str(), path.c_str()) : -1;
    const int error = errno;
    ::unlink(own.c_str());
    if (linked != 0) {
        ::close(fd);
        return CreatedLockFile{
            prepared ? link_result(error) : (is_full_disk(error) ? kFileNoSpace : kFileFailed),
            false};
    }
    created.fd = fd;
    return created;
}

int open_regular_file(std::string_view name) {
    return open_plain_file(name, 0);
}

bool name_is_open_file(std::string_view name, int fd) {
    const std::string path = host_path(name);
    struct stat named;
    struct stat opened;
    if (::lstat(path.c_str(), &named) != 0 || ::fstat(fd, &opened) != 0) return false;
    return named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

int current_process_id() {
    return static_cast<int>(::getpid());
}

}  // namespace kz::platform
