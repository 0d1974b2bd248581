// The purge and the doors on one board at once, as real processes: a purge never rewrites the
// profile files under a call, a call never starts under a purge, and a purge killed at any
// moment blocks no door.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/board_hold.h"
#include "common/profile_files.h"
#include "common/user_profile.h"
#include "door/profiles/profile_store.h"
#include "door/run/door_options.h"
#include "door/screens/menus.h"
#include "door/testing/door_test_support.h"
#include "index/index_check.h"
#include "testsupport/call_steps.h"
#include "testsupport/pty_call.h"
#include "testsupport/test_support.h"
#include "tools/purge/purge_test_support.h"

namespace kz::door {
namespace {

using kz::purge::test::profile_data;
using kz::purge::test::profile_record;
using kz::purge::test::write_database;
using kz::testing::exists;
using kz::testing::ProcessOptions;
using kz::testing::ProcessResult;
using kz::testing::PtyCall;
using kz::testing::read_bytes;
using kz::testing::TempDir;
using kz::testing::write_bytes;

const std::string kPurgeTitle = "KZ_UDEL v0.01a.OS/2 - KZ User Database Maintenance Util";
const std::int32_t kRecently = static_cast<std::int32_t>(std::time(nullptr)) - 86400;

// A program started in the background with its output in a file; killed when the object goes
// while it still runs.
class Background {
  public:
    Background(const std::vector<std::string>& argv, const std::string& cwd,
               const std::vector<std::string>& env, const std::string& out_path,
               const std::string& stdin_path = "/dev/null") {
        pid_ = ::fork();
        if (pid_ != 0) return;
        if (std::freopen(stdin_path.c_str(), "r", stdin) == nullptr ||
            std::freopen(out_path.c_str(), "w", stdout) == nullptr ||
            ::dup2(::fileno(stdout), 2) < 0 || ::chdir(cwd.c_str()) != 0)
            ::_exit(126);
        for (const std::string& setting : env) ::putenv(const_cast<char*>(setting.c_str()));
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ~Background() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    pid_t pid() const { return pid_; }
    // True while the program runs (neither ended nor stopped).
    bool running() {
        if (reaped_) return false;
        if (::waitpid(pid_, &status_, WNOHANG) == 0) return true;
        reaped_ = true;  // its end is kept for wait()
        return false;
    }
    // Waits until the program stops itself (SIGSTOP); false when it ended instead.
    bool wait_stopped() {
        int status = 0;
        if (::waitpid(pid_, &status, WUNTRACED) != pid_) return false;
        if (WIFSTOPPED(status)) return true;
        status_ = status;
        reaped_ = true;
        return false;
    }
    // Waits up to `timeout_seconds` for the end; the exit code, 128 + signal when killed.
    int wait(int timeout_seconds = 60) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
        while (!reaped_ && ::waitpid(pid_, &status_, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status_, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        reaped_ = true;
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
    }

  private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;  // the wait status once reaped
};

// Waits up to `seconds` until the file at `path` holds `text`.
bool file_comes_to_hold(const std::string& path, const std::string& text, int seconds = 20) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (exists(path) && read_bytes(path).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::size_t count_of(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos;
         at = text.find(piece, at + piece.size()))
        ++count;
    return count;
}

// From the main menu, the protocol changed to `key` and the configuration menu left, which
// saves the profile; then back at the main menu. `told`: what the save says, with its key
// prompt (none: nothing is told).
std::vector<kz::testing::CallStep> protocol_change(const std::string& key,
                                                   const char* told = nullptr) {
    using kz::testing::kMenuWait;
    std::vector<kz::testing::CallStep> steps = {
        {"c", {kMenuWait}}, {"p", {"[X] Xmodem"}}, {key, {kMenuWait}}};
    if (told == nullptr) {
        steps.push_back({"q", {" -= Main Menu =- ", kMenuWait}});
    } else {
        steps.push_back({"q", {std::string(told) + "!", "Press a key"}});
        steps.push_back({" ", {" -= Main Menu =- ", kMenuWait}});
    }
    return steps;
}

UserProfile record_at(const std::string& data, std::size_t position) {
    return decode_user_profile(ConstByteSpan(
        reinterpret_cast<const std::uint8_t*>(data.data()) + position, kUserProfileSize));
}

// The caller Ann on a pseudo-terminal, with a stale caller in front of her and Bob behind her
// in the profile file, and the purge installed beside the door.
class PurgeDuringCall : public ::testing::Test {
  protected:
    PurgeDuringCall() {
        kz::testing::copy_file(kz::testing::built_program("door/kzp_test"), dir_.file("kzp"));
        kz::testing::copy_file(kz::testing::built_program("tools/purge/kz_udelp_test"),
                               dir_.file("kz_udelp"));
        write_bytes(dir_.file("kzp.ctl"), "protocol Z :Zmodem\nprotocol X :Xmodem\n");
        write_bytes(dir_.file("kz_area.dat"), "");
        write_bytes(dir_.file("lastuser.bbs"), test::keyboard_caller_record("Ann Caller", 1));
        write_database(names_, profile_data({{"Gone Long Ago", 631152000},
                                             {"Ann Caller", kRecently},
                                             {"Bob Caller", kRecently}}));
        bob_ = profile_record("Bob Caller", kRecently);
    }
    void start_ann(PtyCall& call) {
        ProcessOptions options;
        options.cwd = dir_.path();
        ASSERT_TRUE(call.start({dir_.file("kzp"), "-P3"}, options));
        ASSERT_TRUE(call.wait_for(" Select: "));
    }
    ProcessResult purge(std::vector<std::string> args, std::vector<std::string> env = {}) {
        args.insert(args.begin(), dir_.file("kz_udelp"));
        ProcessOptions options;
        options.env = std::move(env);
        return kz::testing::run_process(args, options);
    }
    TempDir dir_;
    ProfileFileNames names_ = profile_file_names(dir_.path());
    std::string bob_;
};

TEST_F(PurgeDuringCall, APurgeWaitsForTheCallToEndAndNoOtherCallersRecordChanges) {
    PtyCall ann;
    start_ann(ann);
    const std::string before = read_bytes(names_.data);

    // Without a wait the purge refuses at once; with one that runs out it refuses after it.
    const std::string title = "\n" + kPurgeTitle + "\n\n";
    const ProcessResult now = purge({"90", "0"});
    EXPECT_EQ(255, now.exit_code);
    // The title once, above the refusal.
    EXPECT_EQ(title + "Error: Callers are using KZ, nothing was changed!\n\n", now.out);
    const ProcessResult later = purge({"90", "1"}, {"KZ_TEST_CLOCK_SCALE=600"});
    EXPECT_EQ(255, later.exit_code);
    EXPECT_EQ(title + board_wait_line(60) +
                  "Error: Callers were using KZ for the whole 1 minute, nothing was changed!\n\n",
              later.out);
    EXPECT_EQ(before, read_bytes(names_.data));
    EXPECT_FALSE(exists(names_.temp_data));
    EXPECT_FALSE(exists(names_.temp_index));

    // With the default wait it waits, and says so once.
    Background waiting({dir_.file("kz_udelp"), "90"}, dir_.path(), {}, dir_.file("purge.out"));
    ASSERT_TRUE(file_comes_to_hold(dir_.file("purge.out"), board_wait_line(600)));

    // Ann changes her protocol: the save goes to her own record, where it still is.
    ASSERT_TRUE(kz::testing::drive_call(ann, protocol_change("x")));
    const std::string saved = read_bytes(names_.data);
    ASSERT_EQ(3 * kUserProfileSize, saved.size());
    EXPECT_EQ(before.substr(0, kUserProfileSize), saved.substr(0, kUserProfileSize));
    EXPECT_EQ("Ann Caller", record_at(saved, kUserProfileSize).caller_name);
    EXPECT_EQ(1, record_at(saved, kUserProfileSize).protocol_index);
    EXPECT_EQ(bob_, saved.substr(2 * kUserProfileSize));
    EXPECT_TRUE(waiting.running());

    // Once the call ends the purge runs.
    ann.send("q");
    EXPECT_EQ(0, ann.wait(20).exit_code);
    EXPECT_EQ(0, waiting.wait(30));
    EXPECT_EQ(title + board_wait_line(600) +
                  "Removing accounts older than 90 days.\n\n"
                  "Removing 'Gone Long Ago', from KZ user database.\n"
                  "\nDone!\n",
              read_bytes(dir_.file("purge.out")));
    EXPECT_TRUE(kz::purge::test::database_is(
        names_, saved.substr(kUserProfileSize, kUserProfileSize) + bob_));
}

// Whether the pair is sound: the index is, every entry leads to a record holding its name,
// and each of `names` has an entry. Sets `stale_kept` when the stale caller is still there.
::testing::AssertionResult pair_is_sound(const ProfileFileNames& files,
                                         const std::vector<std::string>& names, bool& stale_kept) {
    const IndexCheck check = check_index_file(files.index);
    if (!check.ok) return ::testing::AssertionFailure() << "index: " << check.problem;
    const std::string data = read_bytes(files.data);
    std::vector<std::string> found;
    for (const auto& [name, position] : check.entries) {
        if (position < 0 || static_cast<std::size_t>(position) + kUserProfileSize > data.size() ||
            record_at(data, static_cast<std::size_t>(position)).caller_name != name)
            return ::testing::AssertionFailure() << name << " leads to " << position;
        found.push_back(name);
    }
    for (const std::string& name : names)
        if (std::find(found.begin(), found.end(), name) == found.end())
            return ::testing::AssertionFailure() << name << " has no profile";
    stale_kept = std::find(found.begin(), found.end(), "Gone Long Ago") != found.end();
    if (stale_kept && record_at(data, 0).caller_name != "Gone Long Ago")
        return ::testing::AssertionFailure() << "the old pair with its records moved";
    return ::testing::AssertionSuccess();
}

// The purge stops itself before each of its file calls in turn, with doors started meanwhile
// waiting for it, and is killed there: the doors go on at once (no sign of the dead purge is
// left to wait for) and find the old pair or the new one, never a mixture.
TEST_F(PurgeDuringCall, APurgeKilledAtAnyMomentWhileDoorsWaitBlocksNoDoor) {
    const std::string old_data = read_bytes(names_.data);
    const std::string old_index = read_bytes(names_.index);
    write_bytes(dir_.file("lastus" + task_name_piece(1) + ".bbs"),
                test::keyboard_caller_record("Ann Caller", 1));
    write_bytes(dir_.file("lastus" + task_name_piece(2) + ".bbs"),
                test::keyboard_caller_record("Cat Newcomer", 2));
    write_bytes(dir_.file("keys"), "Q");
    const std::string points = "open,read,write,seek,rename,remove,resize,sync,close";
    const ProcessResult whole = purge({"90", "0"}, {"KZ_TEST_STOP=" + points + ":1000000",
                                                    "KZ_TEST_FAULT_COUNT=" + dir_.file("count")});
    ASSERT_EQ(0, whole.exit_code) << whole.out;
    const long calls = std::atol(read_bytes(dir_.file("count")).c_str());
    ASSERT_GT(calls, 10);

    int old_pairs = 0;
    for (long n = 1; n <= calls; ++n) {
        SCOPED_TRACE("killed before file call " + std::to_string(n));
        write_bytes(names_.data, old_data);
        write_bytes(names_.index, old_index);
        (void)std::remove(names_.temp_data.c_str());   // may well not be there
        (void)std::remove(names_.temp_index.c_str());  // may well not be there
        Background kz_udelp({dir_.file("kz_udelp"), "90", "0"}, dir_.path(),
                            {"KZ_TEST_STOP=" + points + ":" + std::to_string(n)},
                            dir_.file("purge.out"));
        ASSERT_TRUE(kz_udelp.wait_stopped()) << read_bytes(dir_.file("purge.out"));
        Background ann({dir_.file("kzp"), "-K", "-T1"}, dir_.path(), {}, dir_.file("ann.out"),
                       dir_.file("keys"));
        Background cat({dir_.file("kzp"), "-K", "-T2"}, dir_.path(), {}, dir_.file("cat.out"),
                       dir_.file("keys"));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(ann.running()) << read_bytes(dir_.file("ann.out"));
        EXPECT_TRUE(cat.running()) << read_bytes(dir_.file("cat.out"));
        ::kill(kz_udelp.pid(), SIGKILL);
        kz_udelp.wait();
        EXPECT_EQ(0, ann.wait(30)) << read_bytes(dir_.file("ann.out"));
        EXPECT_EQ(0, cat.wait(30)) << read_bytes(dir_.file("cat.out"));
        bool stale_kept = false;
        EXPECT_TRUE(
            pair_is_sound(names_, {"Ann Caller", "Bob Caller", "Cat Newcomer"}, stale_kept));
        old_pairs += stale_kept ? 1 : 0;
        EXPECT_FALSE(exists(dir_.file("kz.sem")));
    }
    std::printf("purge killed before each of %ld file calls: old pair %d, new pair %ld\n", calls,
                old_pairs, calls - old_pairs);
    // Both outcomes came up: a kill before the new data file took the old one's name, and after.
    EXPECT_GT(old_pairs, 0);
    EXPECT_LT(old_pairs, calls);
}

// The name check of every save, against a hand that moves records while the door runs (a
// file put back from a backup, an editor): Ann's record now holds Bob.
TEST_F(PurgeDuringCall, ASaveOverAnotherCallersRecordIsRefusedAndTheCallGoesOn) {
    PtyCall ann;
    start_ann(ann);
    const std::string moved = profile_data({{"Bob Caller", kRecently}, {"Gone Long Ago", 0}});
    write_bytes(names_.data, moved);

    ASSERT_TRUE(kz::testing::drive_call(ann, protocol_change("x", kRecordMovedText)));
    EXPECT_EQ(moved, read_bytes(names_.data));

    // No later save of the call writes; a change is told as not kept, as for any profile
    // without a record.
    ASSERT_TRUE(kz::testing::drive_call(ann, protocol_change("z", kSaveFailedText)));
    ann.send("q");
    const ProcessResult r = ann.wait(20);
    EXPECT_EQ(0, r.exit_code);
    EXPECT_EQ(moved, read_bytes(names_.data));
    EXPECT_EQ(1u, count_of(r.out, kRecordMovedText));
    EXPECT_NE(std::string::npos,
              r.out.find(record_moved_console_text("Ann Caller", kUserProfileSize)));
}

}  // namespace
}  // namespace kz::door
