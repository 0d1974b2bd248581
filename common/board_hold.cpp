#include "common/board_hold.h"

#include <string>

#include "platform/clock.h"
#include "platform/file.h"
#include "platform/file_lock.h"

namespace kz {

namespace {

constexpr int kRetryMs = 100;

// kz_user.act in the directory of the pair.
std::string hold_file_name(const ProfileFileNames& names) {
    const std::string data_name = "kz_user.dat";
    std::string directory = names.data;
    if (directory.size() >= data_name.size())
        directory.erase(directory.size() - data_name.size());
    return directory + "kz_user.act";
}

}  // namespace

BoardHoldResult hold_board_for_maintenance(const ProfileFileNames& names, int wait_seconds,
                                           std::FILE* out) {
    // The descriptor stays open, and so the lock held, until the process ends.
    const int fd = platform::open_file(hold_file_name(names), platform::Access::read,
                                       platform::Create::if_missing);
    if (fd < 0) return BoardHoldResult::failed;
    const platform::TimeSeconds give_up = platform::now_seconds() + wait_seconds;
    bool told = false;
    for (;;) {
        const platform::WholeFileLock lock = platform::lock_whole_file(fd, false);
        if (lock == platform::WholeFileLock::held) return BoardHoldResult::held;
        if (lock == platform::WholeFileLock::failed) {
            platform::close_file(fd);
            return BoardHoldResult::failed;
        }
        if (platform::now_seconds() >= give_up) {
            platform::close_file(fd);
            return BoardHoldResult::timed_out;
        }
        if (!told) {
            std::fprintf(out, "A call is active: waiting up to %d minutes for it to end.\n",
                         (wait_seconds + 59) / 60);
            std::fflush(out);
            told = true;
        }
        platform::sleep_ms(kRetryMs);
    }
}

}  // namespace kz
