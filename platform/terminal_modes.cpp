#include "platform/terminal_modes.h"

#include <signal.h>

namespace kz::platform {

namespace {

// A handful is enough: the keyboard and one line.
constexpr int kSlots = 4;

struct Slot {
    volatile sig_atomic_t used = 0;
    int fd = -1;
    termios saved{};
};

Slot slots[kSlots];

}  // namespace

int remember_terminal_mode(int fd, const termios& saved) {
    for (int i = 0; i < kSlots; ++i) {
        if (slots[i].used) continue;
        slots[i].fd = fd;
        slots[i].saved = saved;
        slots[i].used = 1;
        return i;
    }
    return -1;
}

void restore_terminal_mode(int slot) {
    if (slot < 0 || slot >= kSlots || !slots[slot].used) return;
    slots[slot].used = 0;
    // At once: waiting for the output to drain could hang on a line that is stuck.
    ::tcsetattr(slots[slot].fd, TCSANOW, &slots[slot].saved);
}

void restore_all_terminal_modes() {
    for (int i = 0; i < kSlots; ++i) {
        if (slots[i].used) ::tcsetattr(slots[i].fd, TCSANOW, &slots[i].saved);
    }
}

}  // namespace kz::platform
