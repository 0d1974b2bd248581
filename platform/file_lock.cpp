#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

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

int open_regular_file(std::string_view name) {
    const std::string path = host_path(name);
    int fd = -1;
    do {
        // O_NONBLOCK: opening a FIFO someone put there must not wait for a writer.
        fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return (errno == ENOENT || errno == ENOTDIR) ? kFileMissing : kFileFailed;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return kFileFailed;
    }
    return fd;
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
