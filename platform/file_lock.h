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

// Opens `name` for reading only when it is a regular file itself: a symbolic link (even to a
// regular file), a directory or a device gives kFileFailed, a missing name kFileMissing (the
// results of platform/file.h). Close the descriptor with close_file.
[[nodiscard]] int open_regular_file(std::string_view name);

// True when `name` names the very file that `fd` has open (the same file on the same device,
// the name itself not followed when it is a link); false when the name is gone, names another
// file, or cannot be looked at.
bool name_is_open_file(std::string_view name, int fd);

// The calling process's id.
int current_process_id();

}  // namespace kz::platform
