// kzp as a process on a real pseudo-terminal, ended while a menu waits for the caller's key:
// the caller hangs up, the line gets a SIGHUP, or the caller's time runs out.
#include <signal.h>
#include <termios.h>

#include <gtest/gtest.h>

#include <string>

#include "bbs/caller_record.h"
#include "door/testing/door_test_support.h"
#include "testsupport/caller_record_file.h"
#include "testsupport/pty_call.h"
#include "testsupport/test_support.h"

namespace kz::door {
namespace {

using kz::testing::ProcessOptions;
using kz::testing::ProcessResult;
using kz::testing::PtyCall;
using kz::testing::TempDir;

using test::kCarrierLost;
using test::kPlainOpening;

std::string caller_record(std::uint16_t minutes_left) {
    CallerRecord r;
    r.user_name = "Joe Caller";
    r.minutes_left = minutes_left;
    r.screen_lines = 24;
    return kz::testing::caller_record_bytes(r);
}

// The door's directory with the test build of kzp, which takes a faster clock.
class MenuProcessTest : public ::testing::Test {
  protected:
    MenuProcessTest() {
        kz::testing::copy_file(kz::testing::built_program("door/kzp_test"), dir_.file("kzp"));
        kz::testing::write_bytes(dir_.file("kzp.ctl"), "protocol Z :Zmodem\n");
        kz::testing::write_bytes(dir_.file("lastuser.bbs"), caller_record(30));
        kz::testing::write_bytes(dir_.file("kz_area.dat"), "");
    }
    // Starts the door on the line as -P3 and waits for the main menu's key wait.
    void start_at_main_menu(PtyCall& call, std::vector<std::string> env = {}) {
        ASSERT_EQ(::tcgetattr(call.slave(), &before_), 0);
        ProcessOptions options;
        options.cwd = dir_.path();
        options.env = std::move(env);
        ASSERT_TRUE(call.start({dir_.file("kzp"), "-P3"}, options));
        ASSERT_TRUE(call.wait_for(" Select: "));
    }
    void expect_line_restored(const PtyCall& call) {
        termios after;
        ASSERT_EQ(::tcgetattr(call.slave(), &after), 0);
        EXPECT_EQ(after.c_lflag, before_.c_lflag);
        EXPECT_EQ(after.c_iflag, before_.c_iflag);
        EXPECT_EQ(after.c_oflag, before_.c_oflag);
    }
    TempDir dir_;
    termios before_{};
};

TEST_F(MenuProcessTest, TheCallerHangsUpOrTheLineIsHungUp) {
    for (const bool by_signal : {false, true}) {
        SCOPED_TRACE(by_signal ? "SIGHUP" : "master closed");
        PtyCall call;
        start_at_main_menu(call);
        call.send("c");  // into the configuration menu, whose key wait the end meets
        ASSERT_TRUE(call.wait_for(" -= Configuration Menu =- "));
        ASSERT_TRUE(call.wait_for(" Select: "));
        if (by_signal) {
            call.signal(SIGHUP);
        } else {
            call.hang_up();
        }
        const ProcessResult r = call.wait(20);
        EXPECT_EQ(r.exit_code, 0);
        // The carrier line is the sysop's alone, and the last thing shown.
        ASSERT_GE(r.out.size(), kCarrierLost.size());
        EXPECT_EQ(r.out.substr(r.out.size() - kCarrierLost.size()), kCarrierLost);
        EXPECT_EQ(r.out.substr(0, kPlainOpening.size() + test::kPlainMainMenu.size()),
                  kPlainOpening + test::kPlainMainMenu);
        EXPECT_EQ(call.received().find("Carrier"), std::string::npos);
        // A line that has hung up cannot take its mode back, and that is no news to the sysop.
        EXPECT_EQ(r.err, "");
        // Once the master side is gone the pseudo-terminal has no mode left to read back.
        if (by_signal) expect_line_restored(call);
        EXPECT_FALSE(kz::testing::exists(dir_.file("kz.sem")));
    }
}

// Two minutes left, and a clock that runs a hundred times faster in the door's pauses: the
// belled warning comes once, then TIME LIMIT ends the call while the menu still waits.
TEST_F(MenuProcessTest, TheTimeRunsOutAtAMenu) {
    kz::testing::write_bytes(dir_.file("lastuser.bbs"), caller_record(2));
    PtyCall call;
    start_at_main_menu(call, {"KZ_TEST_CLOCK_SCALE=100"});
    const ProcessResult r = call.wait(60);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(call.received(), test::shown_text(kPlainOpening + test::kPlainMainMenu +
                                                "\r\n\a\a\a2 minutes remaining\r\n"
                                                "\r\n\a\aTIME LIMIT\r\n"));
    EXPECT_EQ(r.out, kPlainOpening + test::kPlainMainMenu +
                         "\x1b[K\r\n2 minutes remaining\x1b[K\r\n"
                         "\x1b[K\r\nTIME LIMIT\x1b[K\r\n");
    expect_line_restored(call);
    EXPECT_FALSE(kz::testing::exists(dir_.file("kz.sem")));
}

}  // namespace
}  // namespace kz::door
