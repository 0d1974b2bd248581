// Putting a terminal's mode back: a descriptor that is gone is reported, a terminal that has
// hung up is not, and a program in the background of its terminal is never stopped by it.
#include "platform/terminal_modes.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace kz::platform {
namespace {

TEST(TerminalModes, AModeThatCannotBePutBackIsReported) {
    int master = -1;
    int slave = -1;
    ASSERT_EQ(0, ::openpty(&master, &slave, nullptr, nullptr, nullptr));
    termios saved{};
    ASSERT_EQ(0, ::tcgetattr(slave, &saved));
    const int copy = ::dup(slave);
    const int slot = remember_terminal_mode(copy, saved);
    ASSERT_GE(slot, 0);
    ::close(copy);  // a descriptor closed under the program: something is wrong
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(-1, restore_terminal_mode(slot));
    const std::string reported = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(
        0u, reported.find("Trouble restoring the mode of terminal " + std::to_string(copy) + ": "))
        << reported;
    EXPECT_EQ(0, restore_terminal_mode(slot));  // forgotten: nothing more to put back
    ::close(slave);
    ::close(master);
}

// A caller's line that has hung up (its master side closed) cannot take its mode back: that
// is how a call ends, and nothing is said.
TEST(TerminalModes, AHungUpTerminalIsPassedOverInSilence) {
    int master = -1;
    int slave = -1;
    ASSERT_EQ(0, ::openpty(&master, &slave, nullptr, nullptr, nullptr));
    termios saved{};
    ASSERT_EQ(0, ::tcgetattr(slave, &saved));
    const int slot = remember_terminal_mode(slave, saved);
    ASSERT_GE(slot, 0);
    ::close(master);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(-1, restore_terminal_mode(slot));
    EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
    EXPECT_EQ(0, restore_terminal_mode(slot));
    ::close(slave);
}

// A process group in the background of its controlling terminal puts a mode back. Without
// care the kernel stops it with SIGTTOU, and a door would hang there for good; the stop is
// seen by waitpid, not by a timer.
TEST(TerminalModes, PuttingAModeBackNeverStopsABackgroundProgram) {
    int master = -1;
    int slave = -1;
    ASSERT_EQ(0, ::openpty(&master, &slave, nullptr, nullptr, nullptr));
    const std::string slave_name = ::ttyname(slave);
    const pid_t session = ::fork();
    ASSERT_GE(session, 0);
    if (session == 0) {
        // A new session whose controlling terminal is the pty, its own group in the foreground.
        ::setsid();
        const int tty = ::open(slave_name.c_str(), O_RDWR);
        if (tty < 0 || ::tcsetpgrp(tty, ::getpgrp()) != 0) ::_exit(3);
        (void)::signal(SIGTTOU, SIG_DFL);  // fails only for a bad signal number
        const pid_t background = ::fork();
        if (background == 0) {
            ::setpgid(0, 0);  // a group of its own: in the background
            termios mode{};
            if (::tcgetattr(tty, &mode) != 0) ::_exit(4);
            const int slot = remember_terminal_mode(tty, mode);
            ::_exit(restore_terminal_mode(slot) == 0 ? 0 : 5);
        }
        int status = 0;
        if (::waitpid(background, &status, WUNTRACED) != background) ::_exit(6);
        if (WIFSTOPPED(status)) {
            ::kill(background, SIGKILL);
            ::waitpid(background, &status, 0);
            ::_exit(7);  // stopped by the terminal
        }
        ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 8);
    }
    int status = 0;
    ASSERT_EQ(session, ::waitpid(session, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status)) << "7: stopped by SIGTTOU";
    ::close(slave);
    ::close(master);
}

}  // namespace
}  // namespace kz::platform
