// The local console on the test's own standard input and output; each case runs in a child
// process (a death test) so that it can put a terminal or a pipe there.
#include "platform/console.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/signals.h"

namespace kz::platform {
namespace {

class TerminalKeyboard : public ::testing::Test {
  protected:
    TerminalKeyboard() {
        if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) std::abort();
        ::tcgetattr(slave_, &before_);
    }
    ~TerminalKeyboard() override {
        ::close(master_);
        ::close(slave_);
    }
    // In the child: the terminal becomes standard input, the console switches it to raw on
    // its first poll, and the keys typed at the other end come one per poll, unseen.
    void type_and_read() {
        ::dup2(slave_, 0);
        auto console = make_system_console();
        if (console->poll_key() != kNoKey) std::exit(2);
        termios raw;
        ::tcgetattr(0, &raw);
        if (raw.c_lflag & (ECHO | ICANON | ISIG)) std::exit(3);
        if (raw.c_iflag & ICRNL) std::exit(4);
        if (::write(master_, "a\r", 2) != 2) std::exit(5);
        pollfd p{0, POLLIN, 0};
        ::poll(&p, 1, 2000);
        if (console->poll_key() != 'a') std::exit(6);
        if (console->poll_key() != '\r') std::exit(7);  // Enter stays a carriage return
        if (console->poll_key() != kNoKey) std::exit(8);
    }
    void expect_mode_restored() {
        termios after;
        ASSERT_EQ(::tcgetattr(slave_, &after), 0);
        EXPECT_EQ(after.c_lflag, before_.c_lflag);
        EXPECT_EQ(after.c_iflag, before_.c_iflag);
        // Nothing was echoed back to the typist.
        pollfd p{master_, POLLIN, 0};
        EXPECT_EQ(::poll(&p, 1, 0), 0);
    }
    int master_ = -1, slave_ = -1;
    termios before_{};
};

TEST_F(TerminalKeyboard, RawWithoutEchoAndRestoredAtExit) {
    EXPECT_EXIT(
        {
            type_and_read();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    expect_mode_restored();
}

TEST_F(TerminalKeyboard, RestoredWhenKilled) {
    EXPECT_EXIT(
        {
            install_hangup_handling();
            type_and_read();
            (void)::raise(SIGTERM);  // ends this process; it fails only for a bad signal number
            std::exit(9);
        },
        ::testing::KilledBySignal(SIGTERM), "");
    expect_mode_restored();
}

// While a started program runs the keyboard is as it was before the door (echo, lines,
// Ctrl-C); afterwards raw again; at exit as before.
TEST_F(TerminalKeyboard, LentToAProgramAndTakenBack) {
    EXPECT_EXIT(
        {
            ::dup2(slave_, 0);
            auto console = make_system_console();
            console->poll_key();
            console->lend_keyboard();
            termios lent;
            ::tcgetattr(0, &lent);
            if (lent.c_lflag != before_.c_lflag || lent.c_iflag != before_.c_iflag) std::exit(10);
            console->take_back_keyboard();
            termios back;
            ::tcgetattr(0, &back);
            if (back.c_lflag & (ECHO | ICANON | ISIG)) std::exit(11);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    expect_mode_restored();
}

TEST(PipedKeyboard, BytesAreKeysUntilTheEnd) {
    EXPECT_EXIT(
        {
            int p[2];
            if (::pipe(p) != 0 || ::write(p[1], "x\x1b", 2) != 2) std::exit(2);
            ::close(p[1]);
            ::dup2(p[0], 0);
            auto console = make_system_console();
            if (console->poll_key() != 'x') std::exit(3);
            if (console->poll_key() != 0x1b) std::exit(4);
            if (console->poll_key() != kKeyboardEnded) std::exit(5);
            if (console->poll_key() != kKeyboardEnded) std::exit(6);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Console, LeftOutSides) {
    EXPECT_EXIT(
        {
            int in[2];
            int out[2];
            if (::pipe(in) != 0 || ::pipe(out) != 0 || ::write(in[1], "k", 1) != 1) std::exit(2);
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            auto console = make_system_console();
            console->write("seen", 4);
            console->leave_out_screen();
            console->write("unseen", 6);
            console->flush();
            console->leave_out_keyboard();
            if (console->poll_key() != kNoKey) std::exit(3);
            (void)std::fflush(stdout);  // console output: nowhere to report its own failure
            char buf[16] = {};
            const ssize_t n = ::read(out[0], buf, sizeof buf);
            std::exit(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0) == "seen" ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kz::platform
