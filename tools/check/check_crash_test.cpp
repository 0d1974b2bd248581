// kz_check --repair stopped part-way, killed before any of its file steps or with one of its
// file calls failing: what the next start of kz_check finds is the old pair, byte for byte, or
// the complete new one, never a mix.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "testsupport/fault_run.h"
#include "testsupport/index_error_line.h"
#include "tools/check/check_test_support.h"

namespace kz::check {
namespace {

using testing::exists;
using testing::read_bytes;
using testing::write_bytes;

constexpr int kCallers = 300;

// kz_check's test build alone in a directory with an empty area file, beside a damaged pair:
// a lost entry, a name in two records and a cut last record.
struct CrashBoard {
    CrashBoard() {
        testing::copy_file(testing::built_program("tools/check/kz_check_test"), program);
        write_bytes(dir.file("kz_area.dat"), "");
        test::Pair pair = test::Pair::sound(kCallers);
        pair.entries.erase(test::caller_profile(17).caller_name);
        UserProfile newer = test::caller_profile(40);
        newer.last_call += 5000;
        pair.records.push_back(newer);
        pair.records.push_back(test::caller_profile(kCallers));
        pair.cut = 200;
        pair.write(names);
        old_data = read_bytes(names.data);
        old_index = read_bytes(names.index);
        // The pair an uninterrupted repair makes of it.
        const testing::ProcessResult r = run({"--repair"});
        EXPECT_EQ(0, r.exit_code) << r.out;
        new_data = read_bytes(names.data);
        new_index = read_bytes(names.index);
        EXPECT_NE(old_index, new_index);
    }
    void install_old_pair() const {
        (void)std::remove(names.temp_data.c_str());   // may well not be there
        (void)std::remove(names.temp_index.c_str());  // may well not be there
        write_bytes(names.data, old_data);
        write_bytes(names.index, old_index);
    }
    testing::ProcessResult run(std::vector<std::string> args,
                               std::vector<std::string> env = {}) const {
        args.insert(args.begin(), program);
        testing::ProcessOptions options;
        options.cwd = dir.path();
        options.env = std::move(env);
        return testing::run_process(args, options);
    }
    // The next start of kz_check, a plain check, finishes a replacement whose commit was
    // passed; then the pair must be the old one (the check reports its damage: 1) or the new
    // one (sound: 0). Sets `found_new`.
    ::testing::AssertionResult next_start_finds_a_whole_pair(bool& found_new) const {
        const testing::ProcessResult r = run({});
        if (exists(names.temp_index) && !exists(names.temp_data))
            return ::testing::AssertionFailure() << "a lone kz_user.i$$ after the next start";
        const std::string data = read_bytes(names.data);
        const std::string index = read_bytes(names.index);
        if (data == old_data && index == old_index) {
            found_new = false;
            if (r.exit_code != 1) return ::testing::AssertionFailure() << "old pair:\n" << r.out;
            return ::testing::AssertionSuccess();
        }
        if (data == new_data && index == new_index) {
            found_new = true;
            if (r.exit_code != 0) return ::testing::AssertionFailure() << "new pair:\n" << r.out;
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "a mix: data "
                                             << (data == old_data   ? "old"
                                                 : data == new_data ? "new"
                                                                    : "other")
                                             << ", index "
                                             << (index == old_index   ? "old"
                                                 : index == new_index ? "new"
                                                                      : "other");
    }

    testing::TempDir dir;
    std::string program = dir.file("kz_check");
    ProfileFileNames names = profile_file_names(dir.path());
    std::string old_data, old_index, new_data, new_index;
};

// The test build kills itself just before the nth call that opens, flushes, closes, renames or
// removes a file, for every n of a whole repair.
TEST(CheckCrash, ARepairKilledBeforeAnyFileStepLeavesTheOldPairOrTheNewOne) {
    CrashBoard board;
    const std::string points = "open,sync,close,rename,remove";
    board.install_old_pair();
    const std::string count = board.dir.file("count");
    ASSERT_EQ(
        0,
        board.run({"--repair"}, {"KZ_TEST_KILL=" + points + ":0", "KZ_TEST_FAULT_COUNT=" + count})
            .exit_code);
    const long calls = std::stol(read_bytes(count));
    ASSERT_GT(calls, 8);

    int found_new = 0;
    for (long n = 1; n <= calls; ++n) {
        SCOPED_TRACE("killed before call " + std::to_string(n));
        board.install_old_pair();
        EXPECT_EQ(128 + 9,
                  board.run({"--repair"}, {"KZ_TEST_KILL=" + points + ":" + std::to_string(n)})
                      .exit_code);
        bool is_new = false;
        EXPECT_TRUE(board.next_start_finds_a_whole_pair(is_new));
        found_new += is_new ? 1 : 0;
    }
    // Both sides of the commit were reached.
    EXPECT_GT(found_new, 0);
    EXPECT_LT(found_new, calls);
    RecordProperty("kill_points", static_cast<int>(calls));
    RecordProperty("new_pair_after_kill", found_new);
}

// Each file call of a repair failing in turn (EIO; ENOSPC for writes): the repair ends with
// its own report (255) or the index library's error line (1), or goes through (0) when the
// failure did no harm; the pair is whole either way.
TEST(CheckCrash, ARepairWhoseFileCallFailsLeavesTheOldPairOrTheNewOne) {
    CrashBoard board;
    std::map<int, int> exit_codes;
    int faults = 0;
    for (const char* plan : {"io,remove,resize,sync,close:%ld:EIO", "write:%ld:ENOSPC"}) {
        for (long n = 1;; ++n) {
            char fault[64];
            (void)std::snprintf(fault, sizeof fault, plan, n);  // the buffer holds the whole text
            SCOPED_TRACE(fault);
            board.install_old_pair();
            testing::ProcessOptions options;
            options.cwd = board.dir.path();
            const testing::FaultRun r = testing::run_with_fault(
                {board.program, "--repair"}, options, fault, board.dir.file("count"));
            if (!r.fired) break;
            ++faults;
            ++exit_codes[r.exit_code];
            EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 1 || r.exit_code == 255)
                << r.exit_code << "\n"
                << r.out;
            if (r.exit_code == 1) {
                EXPECT_TRUE(testing::ends_with_index_error_line(r.out));
            }
            if (r.exit_code == 255) {
                EXPECT_NE(std::string::npos, r.out.find("\nError: ")) << r.out;
            }
            bool is_new = false;
            EXPECT_TRUE(board.next_start_finds_a_whole_pair(is_new)) << r.out;
        }
    }
    EXPECT_GT(faults, 10);
    RecordProperty("faults", faults);
    RecordProperty("exit_0", exit_codes[0]);
    RecordProperty("exit_1", exit_codes[1]);
    RecordProperty("exit_255", exit_codes[255]);
}

}  // namespace
}  // namespace kz::check
