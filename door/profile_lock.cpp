#include "door/profile_lock.h"

#include <array>
#include <cassert>
#include <cstdlib>
#include <cstring>

#include "platform/file.h"

namespace kz::door {

namespace {

// The exit handler runs after main's locals are gone and while static objects may be in
// destruction, so the name it removes lives in a plain buffer.
std::array<char, 4096> g_held_lock_path{};
bool g_lock_held = false;
bool g_handler_registered = false;

void remove_held_lock_at_exit() {
    if (!g_lock_held) return;
    g_lock_held = false;
    platform::remove_file(g_held_lock_path.data());
}

}  // namespace

LockResult take_lock(std::string_view lock_path) {
    assert(!g_lock_held);
    // A name the buffer cannot hold could not be removed at exit: no system takes one anyway.
    if (lock_path.size() >= g_held_lock_path.size()) return LockResult::failed;
    if (!g_handler_registered) {
        if (std::atexit(remove_held_lock_at_exit) != 0) return LockResult::failed;
        g_handler_registered = true;
    }
    const int fd =
        platform::open_file(lock_path, platform::Access::write, platform::Create::exclusive);
    if (fd == platform::kFileExists) return LockResult::present;
    if (fd < 0) return LockResult::failed;
    std::memcpy(g_held_lock_path.data(), lock_path.data(), lock_path.size());
    g_held_lock_path[lock_path.size()] = '\0';
    g_lock_held = true;
    platform::close_file(fd);
    return LockResult::taken;
}

void release_lock() {
    assert(g_lock_held);
    g_lock_held = false;
    platform::remove_file(g_held_lock_path.data());
}

bool lock_held() {
    return g_lock_held;
}

}  // namespace kz::door
