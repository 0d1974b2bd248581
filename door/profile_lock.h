// The lock file kz.sem: an empty file whose presence means that a copy of the door is finding
// or creating a profile. Testing for it and taking it are one step (an exclusive create), so
// two nodes never both find it free.
//
// While a door holds the lock, every exit of the program removes it (std::exit runs the
// handler: the index library's fatal exit, the door's own error exits, the watchdogs). Only a
// door killed outright leaves it behind.
#pragma once

#include <string_view>

namespace kz::door {

enum class LockResult {
    taken,    // created: this door holds the lock
    present,  // another holder's lock file is there
    failed,   // the lock file cannot be created for any other reason
};

// Creates `lock_path` as an empty file unless it exists. On `taken` the lock is removed at
// every later exit of the program until release_lock. REQUIRES: the lock is not held.
LockResult take_lock(std::string_view lock_path);

// Removes the lock file this door holds; from here on exits leave the lock files alone.
// REQUIRES: take_lock returned `taken`.
void release_lock();

// True between a successful take_lock and release_lock.
bool lock_held();

}  // namespace kz::door
