// A whole call with one of its file calls failing: for every file call of the call in turn
// (opens, reads, writes, seeks and renames with EIO, writes with ENOSPC as on a full disk, and
// removes, resizes, flushes and closes), kzp_test runs the call with that one call failing.
// After each: the door ended through one of its own ends, no other caller's profile changed,
// the index is sound unless the door ended through the index library's fatal line (the index
// defers its writes; what such an end leaves is counted, not promised), and the same caller's
// next call, with nothing failing, goes through.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "common/user_profile.h"
#include "door/testing/door_test_support.h"
#include "index/index_check.h"
#include "testsupport/fault_run.h"
#include "testsupport/index_error_line.h"
#include "testsupport/test_support.h"

namespace kz::door {
namespace {

using kz::testing::exists;
using kz::testing::FaultRun;
using kz::testing::read_bytes;
using kz::testing::write_bytes;

// Every file of the board that a call may change.
const std::vector<std::string> kChangingFiles = {"kz_user.dat", "kz_user.idx", "msg/1/LASTREAD.BBS",
                                                 "msg/2/LASTREAD.BBS", "msg/3/LASTREAD.BBS"};

class CallFaultSweep : public ::testing::Test {
  protected:
    CallFaultSweep() {
        test::make_keyboard_board(dir_, "door/kzp_test");
        // Two other callers and the returning one, each with areas chosen and mail taken.
        const char* const others[] = {"Other One", "Other Two", "Returning Caller"};
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(0, call(others[i], static_cast<std::uint16_t>(i + 1), "CA+1 2 3\rQQD  Q", "")
                             .exit_code);
        for (const std::string& name : kChangingFiles)
            baseline_[name] = read_bytes(dir_.file(name));
        others_ = {{"Other One", 0}, {"Other Two", 1}};
    }

    void restore_baseline() {
        for (const auto& [name, bytes] : baseline_) write_bytes(dir_.file(name), bytes);
        (void)std::remove(dir_.file("kz.sem").c_str());          // may well not be there
        (void)std::remove(dir_.file("out/KZ_MSG.TXT").c_str());  // may well not be there
    }

    FaultRun call(const std::string& name, std::uint16_t slot, const std::string& keys,
                  const std::string& fault) {
        write_bytes(dir_.file("lastuser.bbs"), test::keyboard_caller_record(name, slot));
        kz::testing::ProcessOptions options;
        options.cwd = dir_.path();
        options.stdin_bytes = keys;
        options.env = {"KZ_TEST_CLOCK_SCALE=1000"};
        return kz::testing::run_with_fault({dir_.file("kzp"), "-K"}, options, fault,
                                           dir_.file("count"));
    }

    // The other callers' records are as they were, at their places.
    ::testing::AssertionResult others_unchanged() {
        const std::string data = read_bytes(dir_.file("kz_user.dat"));
        const std::string& before = baseline_["kz_user.dat"];
        for (const auto& [name, record] : others_) {
            const std::size_t at = static_cast<std::size_t>(record) * kUserProfileSize;
            if (data.compare(at, kUserProfileSize, before, at, kUserProfileSize) != 0)
                return ::testing::AssertionFailure() << name << "'s profile changed";
        }
        return ::testing::AssertionSuccess();
    }

    // The index is sound and every entry names a record; the caller `name` has at most one
    // record, or with `orphan_allowed` two (a new caller's record appended by a call that then
    // failed and said so, unindexed; the next call appends the one the index names).
    ::testing::AssertionResult index_sound(const std::string& name, bool orphan_allowed = false) {
        const IndexCheck check = check_index_file(dir_.file("kz_user.idx"));
        if (!check.ok) return ::testing::AssertionFailure() << "index: " << check.problem;
        const std::string data = read_bytes(dir_.file("kz_user.dat"));
        int records_of_name = 0;
        for (std::size_t at = 0; at + kUserProfileSize <= data.size(); at += kUserProfileSize)
            records_of_name +=
                decode_user_profile(
                    ConstByteSpan(reinterpret_cast<const std::uint8_t*>(data.data()) + at,
                                  kUserProfileSize))
                            .caller_name == name
                    ? 1
                    : 0;
        if (records_of_name > (orphan_allowed ? 2 : 1))
            return ::testing::AssertionFailure() << records_of_name << " profiles of " << name;
        if (records_of_name == 2) ++orphans_;
        for (const auto& [key, position] : check.entries) {
            if (static_cast<std::size_t>(position) + kUserProfileSize > data.size())
                return ::testing::AssertionFailure() << key << " points past the data";
        }
        return ::testing::AssertionSuccess();
    }

    void sweep(const std::string& name, std::uint16_t slot, const std::string& keys) {
        restore_baseline();
        const FaultRun clean = call(name, slot, keys, "io,remove,resize,sync,close:1000000000:EIO");
        ASSERT_EQ(0, clean.exit_code) << clean.out;
        ASSERT_GT(clean.calls, 10);
        struct Sweep {
            const char* points;
            const char* error;
        };
        for (const Sweep& s : {Sweep{"io", "EIO"}, Sweep{"write", "ENOSPC"},
                               Sweep{"remove,resize,sync,close", "EIO"}}) {
            for (long n = 1;; ++n) {
                const std::string fault =
                    std::string(s.points) + ":" + std::to_string(n) + ":" + s.error;
                SCOPED_TRACE(std::string(name).append(" ").append(fault));
                restore_baseline();
                const FaultRun r = call(name, slot, keys, fault);
                if (!r.fired) break;
                ++faults_;
                ++exit_codes_[r.exit_code];
                // The door's ends: the call's end, the index library's fatal line, the
                // profile file that cannot be used, the lock given up, a start-up error.
                EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 1 || r.exit_code == 253 ||
                            r.exit_code == 254 || r.exit_code == 255)
                    << r.exit_code << "\n"
                    << r.out;
                EXPECT_TRUE(others_unchanged()) << r.out;
                const bool index_end = r.exit_code == 1;
                if (index_end) {
                    EXPECT_TRUE(kz::testing::ends_with_index_error_line(r.out));
                }
                if (!index_end) {
                    EXPECT_TRUE(index_sound(name)) << r.out;
                } else if (!index_sound(name)) {
                    ++index_damaged_;
                    continue;  // counted; a damaged index is the sysop's to rebuild
                }
                // The lock is gone unless removing it was the call that failed (then reported).
                if (exists(dir_.file("kz.sem"))) {
                    EXPECT_NE(std::string(s.points).find("remove"), std::string::npos);
                    (void)std::remove(dir_.file("kz.sem").c_str());  // may well not be there
                }
                const FaultRun next = call(name, slot, keys, "");
                EXPECT_EQ(0, next.exit_code) << "next call:\n" << next.out;
                EXPECT_TRUE(index_sound(name, r.exit_code != 0))
                    << "after the failed call (" << r.exit_code << "):\n"
                    << r.out;
                ASSERT_LT(n, 100000);
            }
        }
    }

    // What the sweep counted, in the test's record.
    void record_counts() {
        RecordProperty("faults", faults_);
        RecordProperty("index_damaged", index_damaged_);
        RecordProperty("orphan_records", orphans_);
        for (const auto& [code, count] : exit_codes_)
            RecordProperty("exit_" + std::to_string(code), count);
    }

    kz::testing::TempDir dir_;
    std::map<std::string, std::string> baseline_;
    std::vector<std::pair<std::string, int>> others_;  // name, record number
    int faults_ = 0;
    int index_damaged_ = 0;
    int orphans_ = 0;  // records of a failed first call left unindexed
    std::map<int, int> exit_codes_;
};

TEST_F(CallFaultSweep, AFailingFileCallInAReturningCallersCallLosesNoProfile) {
    // Area 2 goes off (a save), then the download of areas 1 and 3.
    sweep("Returning Caller", 3, "CA+2\rQQD  Q");
    EXPECT_GT(faults_, 20);
    record_counts();
}

TEST_F(CallFaultSweep, AFailingFileCallInANewCallersCallLosesNoProfile) {
    sweep("New Caller", 4, "CA+1 2 3\rQQD  Q");
    EXPECT_GT(faults_, 20);
    record_counts();
}

}  // namespace
}  // namespace kz::door
