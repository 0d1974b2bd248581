// The board's activity hold between processes: calls share it, a maintenance run waits for
// the first moment without calls, and no started program keeps a call's hold alive.
#include "common/board_hold.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/program.h"
#include "testsupport/test_support.h"

namespace kz {
namespace {

using testing::TempDir;

// The exit code of a child whose file `out` could not be opened or written: no result's.
constexpr int kOutLost = 100;

// In a child process of its own (a maintenance hold lasts as long as its process): the result
// of hold_board_for_maintenance as the exit code, what it wrote in `out_path`.
int maintenance_in_child(const ProfileFileNames& names, int wait_seconds,
                         const std::string& out_path) {
    const pid_t child = ::fork();
    if (child == 0) {
        std::FILE* out = std::fopen(out_path.c_str(), "w");
        if (out == nullptr) ::_exit(kOutLost);
        const BoardHoldResult result = hold_board_for_maintenance(names, wait_seconds, out);
        if (std::fclose(out) != 0) ::_exit(kOutLost);
        ::_exit(static_cast<int>(result));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A call that holds the board for `hold_ms`, in a child process; returns its id.
pid_t call_in_child(const ProfileFileNames& names, int hold_ms) {
    const pid_t child = ::fork();
    if (child == 0) {
        BoardCallHold hold;
        if (hold_board_for_call(names, hold) != CallHoldResult::held) ::_exit(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms));
        ::_exit(0);
    }
    return child;
}

int exit_code_of(pid_t child) {
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(BoardHold, TheHoldFileLiesBesideTheProfilePair) {
    EXPECT_EQ("/bbs/kz/kz_user.hld", board_hold_path(profile_file_names("/bbs/kz/")));
    EXPECT_EQ("c:\\kz\\kz_user.hld", board_hold_path(profile_file_names("c:\\kz\\")));
    EXPECT_EQ("kz_user.hld", board_hold_path(profile_file_names("")));
}

TEST(BoardHold, TheWaitIsToldInMinutesOrSeconds) {
    EXPECT_EQ("Callers are using KZ now; waiting up to 10 minutes for a moment when none is.\n",
              board_wait_line(600));
    EXPECT_EQ("1 minute", wait_length_text(60));
    EXPECT_EQ("90 seconds", wait_length_text(90));
    EXPECT_EQ("1 second", wait_length_text(1));
}

TEST(BoardHold, CallsShareTheHoldAndKeepMaintenanceOut) {
    TempDir dir;
    const ProfileFileNames names = profile_file_names(dir.path());
    BoardCallHold first;
    BoardCallHold second;
    ASSERT_EQ(CallHoldResult::held, hold_board_for_call(names, first));
    ASSERT_EQ(CallHoldResult::held, hold_board_for_call(names, second));
    EXPECT_EQ(static_cast<int>(BoardHoldResult::timed_out),
              maintenance_in_child(names, 0, dir.file("out")));
    EXPECT_EQ("", testing::read_bytes(dir.file("out")));  // no wait, nothing to tell
    EXPECT_EQ(static_cast<int>(BoardHoldResult::timed_out),
              maintenance_in_child(names, 1, dir.file("out")));
    EXPECT_EQ(board_wait_line(1), testing::read_bytes(dir.file("out")));
}

// Calls come and go with short gaps between them: the waiting run gets in at a gap, and a
// call that starts while it holds the board is told so and can try again.
TEST(BoardHold, MaintenanceGetsInAtTheFirstMomentWithoutCalls) {
    TempDir dir;
    const ProfileFileNames names = profile_file_names(dir.path());
    const pid_t first = call_in_child(names, 300);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the first call holds
    const auto started = std::chrono::steady_clock::now();
    const pid_t maintenance = ::fork();
    if (maintenance == 0) {
        std::FILE* out = std::fopen(dir.file("out").c_str(), "w");
        if (out == nullptr) ::_exit(kOutLost);
        const BoardHoldResult result = hold_board_for_maintenance(names, 60, out);
        if (std::fclose(out) != 0) ::_exit(kOutLost);
        if (result != BoardHoldResult::held) ::_exit(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ::_exit(0);
    }
    EXPECT_EQ(0, exit_code_of(first));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    BoardCallHold during;
    EXPECT_EQ(CallHoldResult::maintenance_running, hold_board_for_call(names, during));
    EXPECT_EQ(0, exit_code_of(maintenance));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    EXPECT_EQ(board_wait_line(60), testing::read_bytes(dir.file("out")));
    EXPECT_EQ(CallHoldResult::held, hold_board_for_call(names, during));
}

// A program a door starts (a transfer, a script's background job) never holds the board after
// the door: the hold is not inherited.
TEST(BoardHold, AStartedProgramDoesNotKeepTheCallsHold) {
    TempDir dir;
    const ProfileFileNames names = profile_file_names(dir.path());
    const pid_t door = ::fork();
    if (door == 0) {
        BoardCallHold hold;
        if (hold_board_for_call(names, hold) != CallHoldResult::held) ::_exit(1);
        // A job that outlives the door by far.
        ::execl("/bin/sh", "sh", "-c", "sleep 5 </dev/null >/dev/null 2>&1 & exit 0",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    EXPECT_EQ(0, exit_code_of(door));
    EXPECT_EQ(static_cast<int>(BoardHoldResult::held),
              maintenance_in_child(names, 0, dir.file("out")));
}

}  // namespace
}  // namespace kz
