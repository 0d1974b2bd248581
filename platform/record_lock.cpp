/*
 * Both calls go through one fcntl helper that does not wait and leaves errno set on failure, from
 * which lock_record tells a busy range from a failed call.
 */
#include "platform/record_lock.h"

#include <fcntl.h>

#include <cassert>
#include <cerrno>

namespace kz::platform {

namespace {

int set_lock(int fd, short type, std::int64_t offset, std::int64_t length) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(offset);
    range.l_len = static_cast<off_t>(length);
    for (;;) {
        if (::fcntl(fd, F_SETLK, &range) == 0) return 0;
        if (errno != EINTR) return -1;
    }
}

}  // namespace

RecordLock lock_record(int fd, std::int64_t offset, std::int64_t length) {
    assert(offset >= 0 && length > 0);
    if (set_lock(fd, F_WRLCK, offset, length) == 0) return RecordLock::held;
    // POSIX lets a conflicting lock give either EACCES or EAGAIN, so both mean busy.
    return errno == EACCES || errno == EAGAIN ? RecordLock::busy : RecordLock::failed;
}

int unlock_record(int fd, std::int64_t offset, std::int64_t length) {
    return set_lock(fd, F_UNLCK, offset, length);
}

}  // namespace kz::platform
