// kz_check --repair started while a caller is in the door: it waits for a moment when no call
// is active, or, given no time to wait, refuses and changes nothing.

#include <gtest/gtest.h>

#include <string>

#include "common/board_hold.h"
#include "testsupport/pty_call.h"
#include "tools/check/check_test_support.h"

namespace kz::check {
namespace {

using testing::exists;
using testing::read_bytes;

// A board with a damaged pair (a caller's entry lost) and a caller at the door's main menu;
// the door holds the board's activity file shared for as long as the call lasts.
class RepairDuringACall : public ::testing::Test {
  protected:
    RepairDuringACall() {
        test::Pair pair = test::Pair::sound(12);
        pair.entries.erase(test::caller_profile(7).caller_name);
        pair.write(board_.names);
    }
    void start_call() {
        testing::write_bytes(
            board_.dir.file("lastuser.bbs"),
            door::test::keyboard_caller_record(test::caller_profile(0).caller_name, 1));
        testing::ProcessOptions options;
        options.cwd = board_.dir.path();
        ASSERT_TRUE(door_.start({board_.dir.file("kzp"), "-P3"}, options));
        ASSERT_TRUE(door_.wait_for(" Select: ", 30));
        // As the door left them once it stamped the call's start.
        old_data_ = read_bytes(board_.names.data);
        old_index_ = read_bytes(board_.names.index);
    }
    void end_call() {
        door_.send("Q");
        EXPECT_EQ(0, door_.wait(30).exit_code);
    }
    bool pair_untouched() const {
        return read_bytes(board_.names.data) == old_data_ &&
               read_bytes(board_.names.index) == old_index_ && !exists(board_.names.temp_data) &&
               !exists(board_.names.temp_index);
    }

    test::Board board_;
    testing::PtyCall door_;
    std::string old_data_, old_index_;
};

TEST_F(RepairDuringACall, GivenNoTimeToWaitItRefusesAndChangesNothing) {
    start_call();
    // The title once, the refusal below it, no usage text; a wait that runs out is told with
    // its length.
    const std::string title = "\nKZ_CHECK v0.01a - KZ Database Check and Repair Util\n\n";
    const testing::ProcessResult refused = board_.kz_check({"--repair", "0"});
    EXPECT_EQ(255, refused.exit_code) << refused.out;
    EXPECT_EQ(title +
                  "Error: Calls are active and no wait was given; nothing was repaired. Try "
                  "again when the board is quiet!\n\n",
              refused.out);
    EXPECT_TRUE(pair_untouched());
    // The test build, whose clock lets the minute pass at once.
    testing::copy_file(testing::built_program("tools/check/kz_check_test"),
                       board_.dir.file("kz_check_fast"));
    testing::ProcessOptions fast;
    fast.cwd = board_.dir.path();
    fast.env = {"KZ_TEST_CLOCK_SCALE=600"};
    const testing::ProcessResult timed_out =
        testing::run_process({board_.dir.file("kz_check_fast"), "--repair", "1"}, fast);
    EXPECT_EQ(255, timed_out.exit_code) << timed_out.out;
    EXPECT_EQ(title + board_wait_line(60) +
                  "Error: Calls stayed active for the whole 1 minute; nothing was repaired. Try "
                  "again when the board is quiet!\n\n",
              timed_out.out);
    EXPECT_TRUE(pair_untouched());

    end_call();
    const testing::ProcessResult repaired = board_.kz_check({"--repair", "0"});
    EXPECT_EQ(0, repaired.exit_code) << repaired.out;
    EXPECT_EQ(0, board_.kz_check({}).exit_code);
}

TEST_F(RepairDuringACall, ItWaitsForTheCallToEndAndThenRepairs) {
    start_call();
    testing::PtyCall repair;
    testing::ProcessOptions options;
    options.cwd = board_.dir.path();
    ASSERT_TRUE(repair.start({board_.dir.file("kz_check"), "--repair"}, options, -1));
    // However slow the machine, nothing is read or written while the call lasts.
    repair.read_for(2000);
    EXPECT_TRUE(pair_untouched());

    end_call();
    const testing::ProcessResult repaired = repair.wait(120);
    EXPECT_EQ(0, repaired.exit_code) << repaired.out;
    // It said that it waited, then did the work.
    const std::string title = "\nKZ_CHECK v0.01a - KZ Database Check and Repair Util\n\n";
    const std::size_t rebuilding = repaired.out.find("\nRebuilding ");
    ASSERT_EQ(0u, repaired.out.find(title)) << repaired.out;
    ASSERT_NE(std::string::npos, rebuilding) << repaired.out;
    EXPECT_GT(rebuilding, title.size()) << repaired.out;
    EXPECT_NE(std::string::npos, repaired.out.find("\nDone! 12 entries written")) << repaired.out;
    EXPECT_EQ(0, board_.kz_check({}).exit_code);
}

}  // namespace
}  // namespace kz::check
