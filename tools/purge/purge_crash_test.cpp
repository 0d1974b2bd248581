// kz_udelp stopped for real part-way (killed, or its writes failing as on a full disk): after
// every such stop the next start of the tool must find a complete, consistent pair of profile
// files, either the old one or the new one, never a mix.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "testsupport/index_error_line.h"
#include "testsupport/interrupted_process.h"
#include "tools/purge/purge_test_support.h"

namespace kz::purge {
namespace {

using test::database_is;
using testing::exists;
using testing::read_bytes;
using testing::write_bytes;

constexpr int kProfiles = 20000;

// A large database in which every other caller is stale, and the pair an uninterrupted purge
// makes of it.
struct Databases {
    std::string old_data;
    std::string old_index;
    std::string new_data;
    double purge_seconds = 0;  // how long an uninterrupted run takes

    Databases() {
        const std::int32_t recent = static_cast<std::int32_t>(std::time(nullptr));
        std::vector<test::Profile> profiles;
        for (int i = 0; i < kProfiles; ++i)
            profiles.push_back({"Caller number " + std::to_string(i * 7919 % kProfiles),
                                i % 2 == 0 ? 86400 * 365 : recent});
        old_data = test::profile_data(profiles);
        for (int i = 1; i < kProfiles; i += 2) new_data += old_data.substr(i * 442ul, 442);
        testing::TempDir dir;
        const ProfileFileNames names = profile_file_names(dir.path());
        test::write_database(names, old_data);
        old_index = read_bytes(names.index);
    }
};

const Databases& databases() {
    static const Databases* const d = new Databases();
    return *d;
}

void install_old_pair(const ProfileFileNames& names) {
    (void)std::remove(names.temp_data.c_str());   // may well not be there
    (void)std::remove(names.temp_index.c_str());  // may well not be there
    write_bytes(names.data, databases().old_data);
    write_bytes(names.index, databases().old_index);
}

bool is_old_pair(const ProfileFileNames& names) {
    return read_bytes(names.data) == databases().old_data &&
           read_bytes(names.index) == databases().old_index;
}

// Runs the tool again as the sysop would after the interruption, with a count that removes
// nobody, and checks what it leaves: the old pair byte for byte, or the new pair, sound.
::testing::AssertionResult next_start_finds_a_whole_pair(const std::string& program,
                                                         const ProfileFileNames& names,
                                                         bool& found_new) {
    const testing::ProcessResult r = testing::run_process({program, "24855"});
    if (r.exit_code != 0) return ::testing::AssertionFailure() << "next start: " << r.out;
    if (exists(names.temp_data) || exists(names.temp_index))
        return ::testing::AssertionFailure() << "temporary files left";
    found_new = !is_old_pair(names);
    if (!found_new) return ::testing::AssertionSuccess();
    return database_is(names, databases().new_data);
}

// A run that failed writing the new files: it ended through the tool's own report (255) or
// the index library's error line (1, a write of the new index failed; its output ends with
// one of the library's messages at the header's or a block's position), the old pair is as it
// was and no temporary file is left. Counts the run under its exit code.
void expect_failure_kept_the_old_pair(const ProfileFileNames& names,
                                      const testing::InterruptedRun& run,
                                      std::map<int, int>& exit_codes) {
    EXPECT_TRUE(run.exit_code == 255 || run.exit_code == 1) << run.exit_code;
    if (run.exit_code == 1) {
        EXPECT_TRUE(testing::ends_with_index_error_line(run.out));
    }
    if (run.exit_code == 255) {
        EXPECT_NE(std::string::npos, run.out.find("\nError: Trouble ")) << run.out;
    }
    ++exit_codes[run.exit_code];
    EXPECT_TRUE(is_old_pair(names));
    EXPECT_FALSE(exists(names.temp_data));
    EXPECT_FALSE(exists(names.temp_index));
}

std::string kz_udelp_path() {
    return testing::built_program("tools/purge/kz_udelp");
}

TEST(PurgeCrash, KilledAtAnyMomentLeavesTheOldPairOrTheNewOne) {
    testing::TempDir dir;
    const std::string program = dir.file("kz_udelp");
    testing::copy_file(kz_udelp_path(), program);
    const ProfileFileNames names = profile_file_names(dir.path());

    // The kills are spread over the time of a whole run: the fastest of a few, so that one run
    // slowed by a busy machine does not put most of the kills after the end. The runs are
    // started and waited for as the killed ones are: the purge takes a few milliseconds, so a
    // way of running it that costs more would put most kills after its end.
    double seconds = 0;
    for (int run = 0; run < 3; ++run) {
        install_old_pair(names);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(0, testing::run_to_its_end({program, "90"}, "").exit_code);
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        seconds = run == 0 ? took : std::min(seconds, took);
        ASSERT_TRUE(database_is(names, databases().new_data));
    }

    // Kills spread over the whole run and a little beyond, each at a random point of its slot.
    std::mt19937 random(20261222);
    constexpr int kKills = 60;
    int killed = 0, found_new = 0;
    for (int k = 0; k < kKills; ++k) {
        install_old_pair(names);
        const double slot = seconds * 1.1 / kKills;
        const long delay_us = static_cast<long>(
            (k * slot + std::uniform_real_distribution<double>(0, slot)(random)) * 1e6);
        const testing::InterruptedRun run =
            testing::run_and_kill_after({program, "90"}, "", delay_us);
        killed += run.killed ? 1 : 0;
        if (!run.killed) {
            EXPECT_EQ(0, run.exit_code);
        }
        bool is_new = false;
        EXPECT_TRUE(next_start_finds_a_whole_pair(program, names, is_new))
            << "killed after " << delay_us << " us";
        found_new += is_new ? 1 : 0;
    }
    RecordProperty("killed", killed);
    RecordProperty("new_pair_after_kill_or_end", found_new);
    EXPECT_GT(killed, kKills / 2);
}

// The test build kills itself just before the nth call that opens, flushes, closes, renames or
// removes a file, for every n of a whole run: every step of the way to the commit and beyond
// is a point of death, chosen rather than hit by a delay.
TEST(PurgeCrash, KilledBeforeAnyFileStepLeavesTheOldPairOrTheNewOne) {
    testing::TempDir dir;
    const std::string program = dir.file("kz_udelp_test");
    testing::copy_file(testing::built_program("tools/purge/kz_udelp_test"), program);
    const ProfileFileNames names = profile_file_names(dir.path());
    const std::string points = "open,sync,close,rename,remove";

    install_old_pair(names);
    testing::ProcessOptions counting;
    counting.env = {"KZ_TEST_KILL=" + points + ":0", "KZ_TEST_FAULT_COUNT=" + dir.file("count")};
    ASSERT_EQ(0, testing::run_process({program, "90"}, counting).exit_code);
    ASSERT_TRUE(database_is(names, databases().new_data));
    const long calls = std::stol(read_bytes(dir.file("count")));
    ASSERT_GT(calls, 8);

    int found_new = 0;
    for (long n = 1; n <= calls; ++n) {
        SCOPED_TRACE("killed before call " + std::to_string(n));
        install_old_pair(names);
        testing::ProcessOptions options;
        options.env = {"KZ_TEST_KILL=" + points + ":" + std::to_string(n)};
        EXPECT_EQ(128 + 9, testing::run_process({program, "90"}, options).exit_code);
        bool is_new = false;
        EXPECT_TRUE(next_start_finds_a_whole_pair(program, names, is_new));
        found_new += is_new ? 1 : 0;
    }
    // Both sides of the commit were reached.
    EXPECT_GT(found_new, 0);
    EXPECT_LT(found_new, calls);
}

// Every file the tool writes limited to a size: writes beyond it fail for real (EFBIG).
TEST(PurgeCrash, FailingWritesLeaveTheOldPair) {
    testing::TempDir dir;
    const std::string program = dir.file("kz_udelp");
    testing::copy_file(kz_udelp_path(), program);
    const ProfileFileNames names = profile_file_names(dir.path());
    const long new_size = static_cast<long>(databases().new_data.size());

    int failed = 0;
    std::map<int, int> exit_codes;
    for (long limit = 1; limit < new_size * 2; limit += new_size / 7 + 1) {
        SCOPED_TRACE(limit);
        install_old_pair(names);
        const testing::InterruptedRun run =
            testing::run_with_file_size_limit({program, "90"}, "", limit);
        if (run.exit_code == 0) {
            EXPECT_GE(limit, new_size);
            EXPECT_TRUE(database_is(names, databases().new_data));
            continue;
        }
        ++failed;
        expect_failure_kept_the_old_pair(names, run, exit_codes);
        bool is_new = false;
        EXPECT_TRUE(next_start_finds_a_whole_pair(program, names, is_new));
        EXPECT_FALSE(is_new);
    }
    EXPECT_GT(failed, 3);
    RecordProperty("report_255", exit_codes[255]);
    RecordProperty("index_error_1", exit_codes[1]);
}

// A real full disk: a small tmpfs holding the old pair (needs the right to mount).
TEST(PurgeCrash, AFullDiskLeavesTheOldPair) {
    testing::TempDir dir;
    const std::string disk = dir.file("disk");
    testing::make_dir(disk);
    const long old_size =
        static_cast<long>(databases().old_data.size() + databases().old_index.size());
    const long new_size = static_cast<long>(databases().new_data.size());
    const auto mount_with = [&](long bytes, bool remount) {
        const std::string options = "size=" + std::to_string(bytes);
        return ::mount("tmpfs", disk.c_str(), "tmpfs", remount ? MS_REMOUNT : 0, options.c_str()) ==
               0;
    };
    // Where the process may have a mount namespace of its own, the tmpfs lives there: it goes
    // with the process however the test ends (even killed by a time-out) and is never seen
    // outside it. Elsewhere it is mounted for the whole machine and the unmount below removes it.
    if (::unshare(CLONE_NEWNS) == 0) ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    // A tmpfs counts whole pages: each of the two files may take up to one page more than its
    // bytes, and pages are 4 KiB or larger depending on the machine.
    const long page = ::sysconf(_SC_PAGESIZE) > 0 ? ::sysconf(_SC_PAGESIZE) : 65536;
    if (!mount_with(old_size + 16 * page, false)) GTEST_SKIP() << "cannot mount a tmpfs here";
    // Unmounted on every way out of the test, before the directory is removed; detached, so
    // that it goes even while something still holds it.
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{disk};

    // The program's own directory is the tmpfs; a link there costs no space.
    const std::string program = disk + "/kz_udelp";
    std::filesystem::create_symlink(kz_udelp_path(), program);
    const ProfileFileNames names = profile_file_names(disk + "/");
    int failed = 0;
    std::map<int, int> exit_codes;
    for (long room = 0; room < new_size * 3; room += new_size / 5) {
        SCOPED_TRACE(room);
        ASSERT_TRUE(mount_with(1 << 30, true));
        install_old_pair(names);
        ASSERT_TRUE(mount_with(old_size + 2 * page + room, true));
        const testing::InterruptedRun run =
            testing::run_with_file_size_limit({program, "90"}, "", 0);
        if (run.exit_code != 0) {
            ++failed;
            expect_failure_kept_the_old_pair(names, run, exit_codes);
        }
        ASSERT_TRUE(mount_with(1 << 30, true));
        bool is_new = false;
        EXPECT_TRUE(next_start_finds_a_whole_pair(program, names, is_new));
        EXPECT_EQ(run.exit_code == 0, is_new);
    }
    EXPECT_GT(failed, 2);
    RecordProperty("report_255", exit_codes[255]);
    RecordProperty("index_error_1", exit_codes[1]);
}

}  // namespace
}  // namespace kz::purge
