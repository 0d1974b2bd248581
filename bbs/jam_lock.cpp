/*
 * Takes and releases the lock on byte 0 of an open .jhr, polling while another process holds it
 * and giving up after a fixed number of tries.
 */
#include "bbs/jam_lock.h"

#include "bbs/jam_base.h"
#include "platform/clock.h"
#include "platform/record_lock.h"

namespace kz::door {

int take_jam_lock(int fd, const std::string& name, std::string& problem) {
    platform::RecordLock lock = platform::RecordLock::busy;
    for (int tries = 0; tries < kJamLockTries; ++tries) {
        if (tries > 0) platform::sleep_ms(kJamLockRetryMs);
        lock = platform::lock_record(fd, 0, 1);
        // Only a busy lock is worth another try, so a failure ends the loop too. 51 tries make 50
        // pauses of 100 ms, the 5 seconds named below.
        if (lock != platform::RecordLock::busy) break;
    }
    if (lock == platform::RecordLock::held) return kJamLocked;
    if (lock == platform::RecordLock::failed) {
        problem = "cannot lock " + name;
        return kJamUnreadable;
    }
    problem = name + " stayed locked by another program for " +
              std::to_string(kJamLockRetryMs * (kJamLockTries - 1) / 1000) + " seconds";
    return kJamLockBusy;
}

void give_up_jam_lock(int fd) {
    (void)platform::unlock_record(fd, 0, 1);  // the close that follows gives it up in any case
}

}  // namespace kz::door
