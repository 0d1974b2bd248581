// The lock file kz.sem: its presence means that a copy of the door is finding or creating a
// profile. Testing for it and taking it are one step (an exclusive create), so two nodes never
// both find it free.
//
// The door that creates kz.sem marks it as its own: it holds an advisory lock on the file
// (the platform's file lock) for as long as the file is its, and the file holds its process id as
// decimal digits and a line feed. Both are on the file before it gets the name kz.sem (the
// file is made under no name and then linked to kz.sem, which fails when kz.sem exists), so a
// door killed at any moment leaves no kz.sem or a marked one. The kernel drops that lock when the
// door dies, so a kz.sem that carries a process id while no one holds its lock was left by a door
// that is gone (killed, or before a reboot): the next door removes it at once and takes the lock,
// instead of waiting and turning the caller away. A kz.sem that no door marked (empty, written by
// hand, a directory, a link) is a holder like any other, waited for: that is how a sysop closes the
// door by hand.
//
// While a door holds the lock, every exit of the program removes it (std::exit runs the
// handler: the index library's fatal exit, the door's own error exits, the watchdogs).
#pragma once

#include <string_view>

namespace kz::door {

enum class LockResult {
    taken,      // created: this door holds the lock
    present,    // another holder's lock file is there
    disk_full,  // the lock file cannot be made: the file system has no space left
    failed,     // the lock file cannot be created for any other reason
};

// While another node holds the lock the door waits at most five times 2000 ms, about ten
// seconds, before it gives up. It tries for the lock every kLockPollMs within those waits: nodes
// that met the lock together and all waited whole 2000 ms would try again together, again and
// again, and a node could be turned away from a lock that was free nearly all the time.
inline constexpr int kLockWaitMs = 2000;
inline constexpr int kLockWaits = 5;
inline constexpr int kLockPollMs = 100;

// Creates `lock_path` unless it exists and marks it as this door's. A kz.sem that a dead door
// left is removed first (see above); one that is in use or unmarked gives `present`. On `taken`
// the lock is removed at every later exit of the program until release_lock.
// REQUIRES: the lock is not held.
[[nodiscard]] LockResult take_lock(std::string_view lock_path);

// Removes the lock file this door holds and lets go of its mark; from here on exits leave the
// lock files alone. Returns false when the file could not be removed (it then stays, marked
// by a door that no longer holds it, so that the next door takes it for a dead door's).
// REQUIRES: take_lock returned `taken`.
[[nodiscard]] bool release_lock();

// True between a successful take_lock and release_lock.
bool lock_held();

// The process id text a door writes in the kz.sem it holds, and its test: decimal digits of
// a number above 0 and one line feed, nothing else.
bool is_lock_mark(std::string_view contents);

}  // namespace kz::door
