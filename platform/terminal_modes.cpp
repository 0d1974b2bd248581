#include "platform/terminal_modes.h"

#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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

int set_terminal_mode(int fd, const termios& mode) {
    sigset_t ttou;
    sigset_t before;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    const bool blocked = ::sigprocmask(SIG_BLOCK, &ttou, &before) == 0;
    int result;
    do {
        result = ::tcsetattr(fd, TCSANOW, &mode);
    } while (result != 0 && errno == EINTR);
    const int error = errno;
    if (blocked) ::sigprocmask(SIG_SETMASK, &before, nullptr);
    errno = error;
    return result == 0 ? 0 : -1;
}

int make_terminal_raw(int fd) {
    termios mode;
    if (::tcgetattr(fd, &mode) != 0) return -1;
    mode.c_iflag &= ~(IGNBRK | BRKINT | PARMRK);  // a break is a NUL, not a signal
    mode.c_iflag &= ~ISTRIP;                      // keep the eighth bit
    mode.c_iflag &= ~(INLCR | IGNCR | ICRNL);     // no CR/NL translation
    mode.c_iflag &= ~(IXON | IXOFF);              // Ctrl-S, Ctrl-Q are data
    mode.c_oflag &= ~OPOST;                       // output exactly as sent
    mode.c_lflag &= ~(ECHO | ECHONL);             // no echo
    mode.c_lflag &= ~(ICANON | ISIG | IEXTEN);    // no line editing, no signal keys
    mode.c_cflag &= ~(CSIZE | PARENB);            // 8 data bits, no parity
    mode.c_cflag |= CS8 | CREAD;
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    return set_terminal_mode(fd, mode);
}

int restore_terminal_mode(int slot) {
    if (slot < 0 || slot >= kSlots || !slots[slot].used) return 0;
    slots[slot].used = 0;
    if (set_terminal_mode(slots[slot].fd, slots[slot].saved) == 0) return 0;
    // EIO: the terminal has hung up (the caller's end of a pseudo-terminal closed), so there
    // is no one left whose terminal could be wrong.
    if (errno == EIO) return -1;
    // A diagnostic: nowhere to report its own failure.
    (void)std::fprintf(stderr, "Trouble restoring the mode of terminal %d: %s\n", slots[slot].fd,
                       std::strerror(errno));
    (void)std::fflush(stderr);
    return -1;
}

void restore_all_terminal_modes() {
    for (int i = 0; i < kSlots; ++i) {
        // At the end of the program: a mode that will not come back has nobody to be told to.
        if (slots[i].used) (void)set_terminal_mode(slots[i].fd, slots[i].saved);
    }
}

}  // namespace kz::platform
