// Advisory whole-file locks that die with their holder, and the checks a program needs to
// tell a lock file left by a dead process from one that is in use or was made by hand.
//
// A lock taken with lock_whole_file belongs to the open file (the descriptor and its copies):
// it lasts until that file is closed, and the kernel drops it when the process ends in any way
// (a kill, an out-of-memory end, a crash). It binds only programs that ask for it: a file that
// someone holds this way can still be read, written and removed by anyone.
#pragma once

#include <string_view>

namespace kz::platform {

enum class WholeFileLock {
    held,    // this open file holds the lock now
    busy,    // another open file holds it (only when not waiting)
    failed,  // the file system or the descriptor does not take such locks
};

// Takes the exclusive lock on the open file `fd`. With `wait`, waits while another holds it;
// without, returns `busy` at once.
[[nodiscard]] WholeFileLock lock_whole_file(int fd, bool wait);

// Takes the shared lock on the open file `fd` without waiting: any number of open files hold it
// together, and none of them while one holds the exclusive lock (then `busy`). A process waiting
// for the exclusive lock keeps no one from taking the shared one.
WholeFileLock share_whole_file(int fd);

// Takes the exclusive lock on `fd`, waiting at most `timeout_ms` (through the clock's
// timer_length_ms) while others hold it: the wait is the kernel's, so the lock is had at the
// first moment no one holds it, however short. `busy` when the time ran out. Uses the process's
// interval timer and SIGALRM for the wait, and puts both back as they were.
WholeFileLock lock_whole_file_within(int fd, int timeout_ms);

// Opens `name` only to hold locks on it, creating it empty when it does not exist; it must be
// a regular file (a link, a directory or a device gives kFileFailed). The descriptor is not
// inherited by programs started later. Close it with close_file.
int open_lock_file(std::string_view name);

struct CreatedLockFile {
    // >= 0 on success, else kFileExists, kFileNoSpace (a full file system), kFileMissing (no
    // such directory) or kFileFailed (the file calls' results)
    int fd = -1;
    bool locked = false;  // the exclusive lock is held on fd (false where locks are not taken)
};

// Creates the file `name` holding `contents`, with the exclusive lock already held on the
// returned descriptor, in one step: the file is made, locked and written under no name (or
// under a name of its own beside `name`) and only then given the name `name`, which fails with
// kFileExists when that name exists. So the name never leads to a file without its lock and its
// contents: a process killed at any moment leaves `name` absent or complete. Where the file
// system takes no locks the file gets its name without them and without `contents`.
CreatedLockFile create_locked_file(std::string_view name, std::string_view contents);

// Opens `name` for reading only when it is a regular file itself: a symbolic link (even to a
// regular file), a directory or a device gives kFileFailed, a missing name kFileMissing (the
// results of the file calls). Close the descriptor with close_file.
[[nodiscard]] int open_regular_file(std::string_view name);

// True when `name` names the very file that `fd` has open (the same file on the same device,
// the name itself not followed when it is a link); false when the name is gone, names another
// file, or cannot be looked at.
bool name_is_open_file(std::string_view name, int fd);

// The calling process's id.
int current_process_id();

}  // namespace kz::platform
