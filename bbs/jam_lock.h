// The lock JAM's writers take around every change of a base: the fcntl write lock on the first
// byte of NAME.jhr. It belongs to the process and goes when the process closes ANY descriptor
// of .jhr, so a writer keeps every descriptor of .jhr open while it holds it.
#pragma once

#include <string>

namespace kz::door {

// A writer tries for the lock at once and then every kJamLockRetryMs, kJamLockTries times in
// all (five seconds of waiting), before giving up.
inline constexpr int kJamLockRetryMs = 100;
inline constexpr int kJamLockTries = 51;

// Results of take_jam_lock (besides JamBase's kJamUnreadable).
inline constexpr int kJamLocked = 1;
inline constexpr int kJamLockBusy = -3;  // another program held the lock to the bound

// Takes the lock through `fd`, NAME.jhr (named `name`) open for writing, waiting as above.
// kJamLocked; kJamLockBusy or kJamUnreadable (the file system takes no lock) with `problem` set.
[[nodiscard]] int take_jam_lock(int fd, const std::string& name, std::string& problem);

// Gives the lock up (closing the file gives it up too).
void give_up_jam_lock(int fd);

}  // namespace kz::door
