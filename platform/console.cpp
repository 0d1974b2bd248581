#include "platform/console.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/signals.h"
#include "platform/terminal_modes.h"

namespace kz::platform {

namespace {

int keyboard_mode_slot = -1;

void restore_keyboard_at_exit() {
    (void)restore_terminal_mode(keyboard_mode_slot);  // reported on stderr by it
}

class SystemConsole final : public Console {
  public:
    void write(const char* bytes, std::size_t n) override {
        // Console output: nowhere to report its own failure.
        if (screen_ && n > 0) (void)std::fwrite(bytes, 1, n, stdout);
    }

    void flush() override {
        if (screen_)
            (void)std::fflush(stdout);  // console output: nowhere to report its own failure
    }

    int poll_key() override {
        flush();
        if (!keyboard_) return kNoKey;
        if (ended_ || hangup_received()) {
            ended_ = true;
            return kKeyboardEnded;
        }
        if (!prepared_) prepare_keyboard();
        pollfd p{0, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0 || p.revents == 0) return kNoKey;
        if (p.revents & POLLNVAL) {
            ended_ = true;
            return kKeyboardEnded;
        }
        unsigned char byte = 0;
        const ssize_t n = ::read(0, &byte, 1);
        if (n == 1) return byte;
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return kNoKey;
        ended_ = true;  // end of input, or the terminal is gone (EIO)
        return kKeyboardEnded;
    }

    void leave_out_keyboard() override { keyboard_ = false; }
    void leave_out_screen() override { screen_ = false; }

    void lend_keyboard() override {
        if (!keyboard_ || keyboard_mode_slot < 0) return;
        (void)restore_terminal_mode(keyboard_mode_slot);  // reported on stderr by it
        keyboard_mode_slot = -1;
        lent_ = true;
    }

    void take_back_keyboard() override {
        if (!lent_) return;
        lent_ = false;
        prepare_keyboard();
    }

  private:
    // A terminal keyboard gives each key as it is pressed, unseen and untranslated: the door
    // echoes what it wants itself. Output settings are left alone, since the screen is usually
    // the same terminal and the sysop-only messages end their lines with "\n".
    void prepare_keyboard() {
        prepared_ = true;
        if (!::isatty(0)) return;
        termios mode;
        if (::tcgetattr(0, &mode) != 0) return;
        keyboard_mode_slot = remember_terminal_mode(0, mode);
        if (keyboard_mode_slot < 0) return;
        static const bool restored_at_exit = std::atexit(restore_keyboard_at_exit) == 0;
        (void)restored_at_exit;
        mode.c_lflag &= ~(ECHO | ECHONL);          // no echo
        mode.c_lflag &= ~ICANON;                   // key by key, not line by line
        mode.c_lflag &= ~ISIG;                     // Ctrl-C, Ctrl-Z, Ctrl-\ are keys like any other
        mode.c_lflag &= ~IEXTEN;                   // no Ctrl-V literal-next
        mode.c_iflag &= ~(ICRNL | INLCR | IGNCR);  // Enter stays a carriage return
        mode.c_iflag &= ~(IXON | IXOFF);           // Ctrl-S and Ctrl-Q are keys
        mode.c_iflag &= ~ISTRIP;                   // all eight bits
        mode.c_cc[VMIN] = 1;
        mode.c_cc[VTIME] = 0;
        (void)set_terminal_mode(0, mode);  // keys then come line by line, as before
    }

    bool screen_ = true;
    bool keyboard_ = true;
    bool prepared_ = false;
    bool ended_ = false;
    bool lent_ = false;  // the keyboard's own mode is back while a started program runs
};

}  // namespace

std::unique_ptr<Console> make_system_console() {
    return std::make_unique<SystemConsole>();
}

}  // namespace kz::platform
