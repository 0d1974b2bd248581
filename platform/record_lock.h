// Record locks: the fcntl write lock on a range of bytes of a file, the lock that other
// programs sharing a file by ranges take (a message base's writers lock its first byte).
//
// Unlike the whole-file locks, a record lock belongs to the process, not the open file: it goes
// when the process closes ANY descriptor of that file, not only the one that took it, and a
// process never conflicts with its own locks. The kernel drops it when the process ends.
#pragma once

#include <cstdint>

namespace kz::platform {

enum class RecordLock {
    held,    // this process holds the write lock on the range now
    busy,    // another process holds a lock on some byte of it
    failed,  // the descriptor is not open for writing, or the file system takes no locks
};

// Takes the write lock on `length` bytes at `offset` of the open file `fd`, never waiting.
// REQUIRES: fd open for writing, offset >= 0, length > 0.
[[nodiscard]] RecordLock lock_record(int fd, std::int64_t offset, std::int64_t length);

// Gives the lock on that range up; 0 on success, -1 on failure (closing the file gives it up
// too).
[[nodiscard]] int unlock_record(int fd, std::int64_t offset, std::int64_t length);

}  // namespace kz::platform
