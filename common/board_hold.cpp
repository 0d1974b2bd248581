/*
 * Keeps calls and maintenance off a board at the same time through one lock file beside the
 * profile pair, which calls lock shared and maintenance exclusively. A hold lasts as long as its
 * descriptor stays open, in g_maintenance_fd or in the call's own BoardCallHold. Both ways in
 * report a busy board apart from a failure, so the program can tell when trying again makes sense.
 */
#include "common/board_hold.h"

#include <climits>

#include "platform/file.h"
#include "platform/file_lock.h"

namespace kz {

namespace {

int g_maintenance_fd = -1;  // the held exclusive hold, kept open until the process ends

}  // namespace

std::string board_hold_path(const ProfileFileNames& names) {
    // The last separator of either kind stays in the directory; a bare file name leaves it empty,
    // which means the current directory.
    const std::size_t separator = names.data.find_last_of("/\\");
    const std::string directory =
        separator == std::string::npos ? std::string() : names.data.substr(0, separator + 1);
    return directory + "kz_user.hld";
}

std::string wait_length_text(int wait_seconds) {
    // Minutes appear only when they are exact: 120 gives "2 minutes", 90 stays "90 seconds".
    if (wait_seconds % 60 == 0) {
        const int minutes = wait_seconds / 60;
        return std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
    }
    return std::to_string(wait_seconds) + (wait_seconds == 1 ? " second" : " seconds");
}

std::string board_wait_line(int wait_seconds) {
    return "Callers are using KZ now; waiting up to " + wait_length_text(wait_seconds) +
           " for a moment when none is.\n";
}

BoardHoldResult hold_board_for_maintenance(const ProfileFileNames& names, int wait_seconds,
                                           std::FILE* out) {
    // A repeated request in this process succeeds without a second descriptor.
    if (g_maintenance_fd >= 0) return BoardHoldResult::held;
    const int fd = platform::open_lock_file(board_hold_path(names));
    if (fd < 0) return BoardHoldResult::failed;
    // Tried without waiting first, so the line below is written only when the board is busy; with
    // no wait allowed, busy ends as timed_out.
    platform::WholeFileLock lock = platform::lock_whole_file(fd, false);
    if (lock == platform::WholeFileLock::busy && wait_seconds > 0) {
        const std::string line = board_wait_line(wait_seconds);
        if (out != nullptr) {
            // A line to the sysop while the tool waits: the wait goes on whether it shows or not.
            (void)std::fwrite(line.data(), 1, line.size(), out);
            (void)std::fflush(out);
        }
        // Past 2147483 seconds, with a 32-bit int, the product would overflow, so the wait is
        // capped.
        const int wait_ms = wait_seconds > INT_MAX / 1000 ? INT_MAX : wait_seconds * 1000;
        lock = platform::lock_whole_file_within(fd, wait_ms);
    }
    if (lock != platform::WholeFileLock::held) {
        (void)platform::close_file(fd);  // the hold was not taken: nothing rides on this descriptor
        return lock == platform::WholeFileLock::busy ? BoardHoldResult::timed_out
                                                     : BoardHoldResult::failed;
    }
    g_maintenance_fd = fd;
    return BoardHoldResult::held;
}

CallHoldResult hold_board_for_call(const ProfileFileNames& names, BoardCallHold& hold) {
    if (hold.held) return CallHoldResult::held;
    // After a busy answer the descriptor stays open in `hold`, and the next try reuses it.
    if (hold.fd < 0) hold.fd = platform::open_lock_file(board_hold_path(names));
    if (hold.fd < 0) return CallHoldResult::failed;
    switch (platform::share_whole_file(hold.fd)) {
        case platform::WholeFileLock::held:
            hold.held = true;
            return CallHoldResult::held;
        case platform::WholeFileLock::busy:
            return CallHoldResult::maintenance_running;
        case platform::WholeFileLock::failed:
            break;
    }
    (void)platform::close_file(hold.fd);  // only a lock rode on it
    // Makes the next try open the file anew instead of using a closed descriptor.
    hold.fd = -1;
    return CallHoldResult::failed;
}

}  // namespace kz
