// kz_udelp with one of its file calls failing: for every call of a whole run in turn, the
// call fails (EIO, or ENOSPC for a write as on a full disk) and the run must end through one
// of the tool's own ends, leaving the old pair of profile files or the new one, sound, and a
// next start that finds a whole pair.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "testsupport/fault_run.h"
#include "testsupport/index_error_line.h"
#include "tools/purge/purge_test_support.h"

namespace kz::purge {
namespace {

using test::database_is;
using testing::exists;
using testing::FaultRun;
using testing::read_bytes;
using testing::write_bytes;

struct SweptDatabase {
    std::string old_data, old_index, new_data;
    SweptDatabase() {
        const std::int32_t recent = static_cast<std::int32_t>(std::time(nullptr));
        std::vector<test::Profile> profiles;
        for (int i = 0; i < 24; ++i)
            profiles.push_back(
                {"Swept caller " + std::to_string(i * 7 % 24), i % 3 == 0 ? 86400 * 365 : recent});
        old_data = test::profile_data(profiles);
        for (int i = 0; i < 24; ++i)
            if (i % 3 != 0) new_data += old_data.substr(i * kUserProfileSize, kUserProfileSize);
        testing::TempDir dir;
        const ProfileFileNames names = profile_file_names(dir.path());
        test::write_database(names, old_data);
        old_index = read_bytes(names.index);
    }
};

class PurgeFaultSweep : public ::testing::Test {
  protected:
    PurgeFaultSweep() {
        testing::copy_file(testing::built_program("tools/purge/kz_udelp_test"), program_);
    }
    void install_old_pair() {
        (void)std::remove(names_.temp_data.c_str());   // may well not be there
        (void)std::remove(names_.temp_index.c_str());  // may well not be there
        write_bytes(names_.data, db_.old_data);
        write_bytes(names_.index, db_.old_index);
    }
    FaultRun run(const std::string& fault) {
        testing::ProcessOptions options;
        options.cwd = dir_.path();
        return testing::run_with_fault({program_, "90"}, options, fault, dir_.file("count"));
    }
    bool is_old_pair() {
        return read_bytes(names_.data) == db_.old_data && read_bytes(names_.index) == db_.old_index;
    }
    // What the sysop's next run (removing nobody) finds after the failure.
    ::testing::AssertionResult next_start_finds_a_whole_pair() {
        testing::ProcessOptions options;
        options.cwd = dir_.path();
        const testing::ProcessResult r = testing::run_process({program_, "24855"}, options);
        if (r.exit_code != 0) return ::testing::AssertionFailure() << "next start: " << r.out;
        if (exists(names_.temp_data) || exists(names_.temp_index))
            return ::testing::AssertionFailure() << "temporary files left";
        if (is_old_pair()) return ::testing::AssertionSuccess();
        return database_is(names_, db_.new_data);
    }

    testing::TempDir dir_;
    std::string program_ = dir_.file("kz_udelp_test");
    ProfileFileNames names_ = profile_file_names(dir_.path());
    SweptDatabase db_;
};

TEST_F(PurgeFaultSweep, EveryFailingCallLeavesAWholePair) {
    install_old_pair();
    const FaultRun clean = run("io,remove,resize,sync,close:1000000000:EIO");
    ASSERT_EQ(0, clean.exit_code) << clean.out;
    ASSERT_FALSE(clean.fired);
    ASSERT_TRUE(database_is(names_, db_.new_data));

    struct Sweep {
        const char* points;
        const char* error;
    };
    std::map<int, int> exit_codes;
    int swept = 0;
    std::string ended_0_faults;  // failures the run rode out (recorded, not judged)
    for (const Sweep& sweep :
         {Sweep{"io", "EIO"}, Sweep{"write", "ENOSPC"}, Sweep{"remove,resize,sync,close", "EIO"}}) {
        for (long n = 1;; ++n) {
            SCOPED_TRACE(std::string(sweep.points) + ":" + std::to_string(n) + ":" + sweep.error);
            install_old_pair();
            const FaultRun r =
                run(std::string(sweep.points) + ":" + std::to_string(n) + ":" + sweep.error);
            if (!r.fired) {
                EXPECT_EQ(0, r.exit_code) << r.out;
                break;
            }
            ++swept;
            ++exit_codes[r.exit_code];
            if (r.exit_code == 0)
                ended_0_faults += std::string(sweep.points) + ":" + std::to_string(n) + " ";
            // The tool's ends: done, its own report, the index library's error line.
            EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 255 || r.exit_code == 1)
                << r.exit_code << "\n"
                << r.out;
            if (r.exit_code == 1) {
                EXPECT_TRUE(testing::ends_with_index_error_line(r.out));
            }
            // A failure before the new files are put in place leaves the old pair as it was;
            // one between the two renames says that the next run finishes the job.
            const bool finished_next_run =
                r.out.find("the next run of this tool finishes it") != std::string::npos;
            // One after both says so, with the new pair in place.
            const bool new_in_place = r.out.find("the new files are in place") != std::string::npos;
            if (new_in_place) {
                EXPECT_TRUE(database_is(names_, db_.new_data)) << r.out;
            } else if (r.exit_code != 0 && !finished_next_run) {
                EXPECT_TRUE(is_old_pair()) << r.out;
            }
            // A run that says it is done has done it. An index that will not open at all is
            // taken for a missing one ("nothing to do"), and the pair is left alone.
            if (r.exit_code == 0) {
                if (r.out.find("nothing to do") != std::string::npos)
                    EXPECT_TRUE(is_old_pair()) << r.out;
                else
                    EXPECT_TRUE(database_is(names_, db_.new_data)) << r.out;
            }
            EXPECT_TRUE(next_start_finds_a_whole_pair());
            ASSERT_LT(n, 100000) << "the sweep does not end";
        }
    }
    EXPECT_GT(swept, 20);
    RecordProperty("faults", swept);
    RecordProperty("ended_0", exit_codes[0]);
    RecordProperty("report_255", exit_codes[255]);
    RecordProperty("index_error_1", exit_codes[1]);
    RecordProperty("ended_0_faults", ended_0_faults);
}

}  // namespace
}  // namespace kz::purge
