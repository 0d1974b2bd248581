#include "door/profiles/profile_lock.h"

#include <array>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/file.h"
#include "platform/file_lock.h"

namespace kz::door {

namespace {

// The exit handler runs after main's locals are gone and while static objects may be in
// destruction, so the name it removes lives in a plain buffer.
std::array<char, 4096> g_held_lock_path{};
int g_held_lock_fd = -1;  // the open kz.sem whose advisory lock marks it as ours; -1 unmarked
bool g_lock_held = false;
bool g_handler_registered = false;

// Removing before closing: the advisory lock ends only once the name no longer leads to the
// file, so a waiter that gets the lock finds the name gone or naming a newer holder's file.
bool remove_and_unmark() {
    g_lock_held = false;
    const bool removed = platform::remove_file(g_held_lock_path.data()) == 0;
    // Nothing has been written since the mark: a failed close loses nothing.
    if (g_held_lock_fd >= 0) (void)platform::close_file(g_held_lock_fd);
    g_held_lock_fd = -1;
    return removed;
}

void remove_held_lock_at_exit() {
    if (g_lock_held) remove_and_unmark();
}

enum class Leftover { gone, in_use };

// Looks at the kz.sem that is there. `gone` when it vanished or was a dead door's and is now
// removed (the create can be tried again at once); `in_use` when it is held, unmarked, or
// cannot be looked at. The advisory lock taken here keeps a second waiter from judging the same
// file at the same time; the name is checked to still lead to the judged file right before it
// is removed, so a file that a newer holder has just created is never removed.
Leftover remove_if_left_by_dead_door(std::string_view lock_path) {
    const int fd = platform::open_regular_file(lock_path);
    if (fd == platform::kFileMissing) return Leftover::gone;
    if (fd < 0) return Leftover::in_use;  // a directory, a link, a device: the sysop's
    Leftover result = Leftover::in_use;
    if (platform::lock_whole_file(fd, false) == platform::WholeFileLock::held) {
        std::array<char, 24> contents{};
        const long count = platform::read_file(fd, contents.data(), contents.size());
        if (count > 0 &&
            is_lock_mark(std::string_view(contents.data(), static_cast<std::size_t>(count)))) {
            if (!platform::name_is_open_file(lock_path, fd) ||
                platform::remove_file(lock_path) == 0)
                result = Leftover::gone;
        }
    }
    (void)platform::close_file(fd);  // read only: a failed close loses nothing
    return result;
}

// How often one take_lock removes a dead door's kz.sem and tries again before it counts the
// lock as present (other doors may take it first; each of them then holds it for real).
constexpr int kCreateTries = 3;

}  // namespace

bool is_lock_mark(std::string_view contents) {
    if (contents.size() < 2 || contents.size() > 11 || contents.back() != '\n') return false;
    const std::string_view digits = contents.substr(0, contents.size() - 1);
    for (char c : digits)
        if (c < '0' || c > '9') return false;
    return digits.find_first_not_of('0') != std::string_view::npos;
}

LockResult take_lock(std::string_view lock_path) {
    assert(!g_lock_held);
    // A name the buffer cannot hold could not be removed at exit: no system takes one anyway.
    if (lock_path.size() >= g_held_lock_path.size()) return LockResult::failed;
    if (!g_handler_registered) {
        if (std::atexit(remove_held_lock_at_exit) != 0) return LockResult::failed;
        g_handler_registered = true;
    }
    for (int attempt = 0; attempt < kCreateTries; ++attempt) {
        // The mark and the advisory lock are on the file before it has the name kz.sem, so
        // an unmarked kz.sem never comes from a door, however it ends.
        const std::string mark = std::to_string(platform::current_process_id()) + "\n";
        const platform::CreatedLockFile created = platform::create_locked_file(lock_path, mark);
        if (created.fd == platform::kFileExists) {
            if (remove_if_left_by_dead_door(lock_path) == Leftover::gone) continue;
            return LockResult::present;
        }
        if (created.fd == platform::kFileNoSpace) return LockResult::disk_full;
        if (created.fd < 0) return LockResult::failed;
        std::memcpy(g_held_lock_path.data(), lock_path.data(), lock_path.size());
        g_held_lock_path[lock_path.size()] = '\0';
        g_lock_held = true;
        // Where the file system takes no advisory locks the file has no mark either, and
        // others wait for it as for any holder's.
        if (created.locked) {
            g_held_lock_fd = created.fd;
        } else {
            (void)platform::close_file(created.fd);  // never linked as kz.sem: nothing rides on it
        }
        return LockResult::taken;
    }
    return LockResult::present;
}

bool release_lock() {
    assert(g_lock_held);
    return remove_and_unmark();
}

bool lock_held() {
    return g_lock_held;
}

}  // namespace kz::door
