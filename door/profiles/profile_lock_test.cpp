// kz.sem left behind by a door that died, and every kz.sem that must still be waited for.
#include "door/profiles/profile_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bbs/caller_record.h"
#include "common/user_profile.h"
#include "door/call/door_run.h"
#include "door/profiles/profile_store.h"
#include "index/index_check.h"
#include "platform/faults.h"
#include "testsupport/caller_record_file.h"
#include "testsupport/fake_line.h"
#include "testsupport/test_support.h"

namespace kz::door {
namespace {

using kz::testing::exists;
using kz::testing::read_bytes;
using kz::testing::TempDir;
using kz::testing::write_bytes;

TEST(LockMark, OnlyAProcessIdAndALineFeedMarkTheFile) {
    for (const char* mark : {"1\n", "4242\n", "4294967295\n"})
        EXPECT_TRUE(is_lock_mark(mark)) << mark;
    for (const char* other : {"", "\n", "0\n", "00\n", "12", "12\n\n", "-5\n", " 5\n", "5 \n",
                              "12345678901\n", "closed for the night\n"})
        EXPECT_FALSE(is_lock_mark(other)) << other;
}

// One caller's door in local mode on the files of `dir`, with a test clock that records every
// pause (so a wait for the lock shows) and a console that records what the sysop sees.
struct LockedRun {
    LockedRun(const TempDir& dir, const std::string& user_name) {
        run.line.local_mode = true;
        run.line.console = &console;
        console.ends = true;
        run.paths.program_directory = dir.path();
        run.paths.user_data_path = dir.file("kz_user.dat");
        run.paths.user_index_path = dir.file("kz_user.idx");
        run.paths.lock_path = dir.file("kz.sem");
        run.caller.record.user_name = user_name;
    }
    kz::testing::ScopedFakeClock clock;
    kz::testing::FakeConsole console;
    DoorRun run;
};

// A door's mark with no door holding it (the door was killed, or the machine restarted) is
// removed at the first try: no pause at all.
TEST(StaleLock, AMarkNoOneHoldsIsRemovedWithoutWaiting) {
    TempDir dir;
    write_bytes(dir.file("kz.sem"), "31337\n");
    LockedRun ann(dir, "Ann Caller");
    open_profile(ann.run.profile, ann.run.paths, ann.run.caller.record.user_name, ann.run.line);
    EXPECT_TRUE(ann.run.profile.has_record);
    EXPECT_TRUE(ann.clock.clock.sleeps.empty());
    EXPECT_FALSE(exists(dir.file("kz.sem")));
    EXPECT_EQ("", ann.console.screen);
}

// A kz.sem that cannot be removed is told on the console, and the call goes on. It still
// carries this door's mark, which no one holds once the door let go of it: the next door
// removes it without waiting.
TEST(StaleLock, ALockThatCannotBeRemovedIsReportedAndTheNextDoorClearsIt) {
    TempDir dir;
    {
        LockedRun ann(dir, "Ann Caller");
        platform::FailCallsOn refused(platform::kFaultRemove, "kz.sem", EIO);
        platform::ScopedFaultPlan plan(refused);
        open_profile(ann.run.profile, ann.run.paths, ann.run.caller.record.user_name, ann.run.line);
        EXPECT_TRUE(ann.run.profile.has_record);
        EXPECT_EQ("! Trouble removing the lock file " + dir.file("kz.sem") + ".\n",
                  ann.console.screen);
    }
    ASSERT_TRUE(exists(dir.file("kz.sem")));
    EXPECT_TRUE(is_lock_mark(read_bytes(dir.file("kz.sem"))));
    LockedRun bob(dir, "Bob Other");
    open_profile(bob.run.profile, bob.run.paths, bob.run.caller.record.user_name, bob.run.line);
    EXPECT_TRUE(bob.run.profile.has_record);
    EXPECT_TRUE(bob.clock.clock.sleeps.empty());
    EXPECT_FALSE(exists(dir.file("kz.sem")));
}

// Many doors take the lock again and again; half of the holders are killed while they hold
// it. At no moment do two hold it at once (each holder creates a file that only one may have),
// and every dead holder's lock is taken over without anyone waiting for it to go.
TEST(StaleLock, HoldersKilledWhileOthersRaceForTheLockNeverLetTwoIn) {
    TempDir dir;
    const std::string lock = dir.file("kz.sem");
    const std::string inside = dir.file("inside");
    constexpr int kWorkers = 8;
    constexpr int kRounds = 40;
    std::vector<pid_t> workers;
    for (int w = 0; w < kWorkers; ++w) {
        const pid_t worker = ::fork();
        ASSERT_GE(worker, 0);
        if (worker != 0) {
            workers.push_back(worker);
            continue;
        }
        for (int round = 0; round < kRounds; ++round) {
            const pid_t holder = ::fork();
            if (holder < 0) ::_exit(2);
            if (holder == 0) {
                // A living holder gives up its lock within moments: waiting it out is polling.
                while (take_lock(lock) != LockResult::taken) ::sched_yield();
                const int only_one = ::open(inside.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644);
                if (only_one < 0) ::_exit(3);
                ::close(only_one);
                ::unlink(inside.c_str());
                // Ends this process; it fails only for a bad signal number.
                if (round % 2 == 1) (void)::raise(SIGKILL);  // dies holding the lock
                (void)release_lock();  // a child's end: the parent judges the lock file
                ::_exit(0);
            }
            int status = 0;
            ::waitpid(holder, &status, 0);
            const bool ended_well = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
            if (!ended_well && !killed) ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 4);
        }
        ::_exit(0);
    }
    for (pid_t worker : workers) {
        int status = 0;
        ASSERT_EQ(worker, ::waitpid(worker, &status, 0));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "worker status " << status << " (3: two holders at once)";
    }
    // Whatever the last holder left, the next door takes it at once.
    ASSERT_EQ(LockResult::taken, take_lock(lock));
    EXPECT_TRUE(release_lock());
    EXPECT_FALSE(exists(lock));
}

// The door itself, as a process: killed while it holds kz.sem, with a living holder waited
// for, and kz.sem files that no door marked.
class StaleLockProcessTest : public ::testing::Test {
  protected:
    StaleLockProcessTest() {
        kz::testing::copy_file(kz::testing::built_program("door/kzp_test"), dir_.file("kzp"));
        write_bytes(dir_.file("kzp.ctl"), "multitasker none\n");
        write_bytes(dir_.file("kz_area.dat"), "");
        CallerRecord caller;
        caller.user_name = "Joe Caller";
        caller.minutes_left = 30;
        caller.screen_lines = 24;
        write_bytes(dir_.file("lastuser.bbs"), kz::testing::caller_record_bytes(caller));
    }

    // A door in local mode whose waits pass a thousand times faster than the clock says.
    kz::testing::ProcessResult door() {
        kz::testing::ProcessOptions options;
        options.cwd = dir_.path();
        options.env = {"KZ_TEST_CLOCK_SCALE=1000"};
        options.timeout_seconds = 60;
        return kz::testing::run_process({dir_.file("kzp"), "-K"}, options);
    }

    // Starts a door in the background with nothing on its input; returns its pid.
    pid_t start_door() {
        const std::string program = dir_.file("kzp");
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::chdir(dir_.path().c_str()) != 0) ::_exit(126);
            const int null_fd = ::open("/dev/null", O_RDWR);
            ::dup2(null_fd, 0);
            ::dup2(null_fd, 1);
            ::dup2(null_fd, 2);
            ::execl(program.c_str(), program.c_str(), "-K", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return pid;
    }

    // Waits until kz.sem carries `pid`'s mark (the door holds the lock and is past marking it).
    bool wait_for_mark(pid_t pid) {
        const std::string mark = std::to_string(pid) + "\n";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            if (exists(dir_.file("kz.sem")) && read_bytes(dir_.file("kz.sem")) == mark) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    TempDir dir_;
};

TEST_F(StaleLockProcessTest, ADoorKilledHoldingTheLockHoldsNoOneUp) {
    // The index is a FIFO with no writer: the door that holds the lock stops in its open, so
    // the test can meet it there, alive, and then kill it.
    ASSERT_EQ(0, ::mkfifo(dir_.file("kz_user.idx").c_str(), 0644));
    const pid_t holder = start_door();
    ASSERT_GT(holder, 0);
    // A failed check below must not leave the door waiting in its open for ever.
    struct KillAtEnd {
        pid_t pid;
        ~KillAtEnd() {
            if (pid > 0 && ::kill(pid, SIGKILL) == 0) ::waitpid(pid, nullptr, 0);
        }
    } kill_at_end{holder};
    ASSERT_TRUE(wait_for_mark(holder));

    // A living holder is waited for as always, and its lock is left alone.
    const kz::testing::ProcessResult waiting = door();
    EXPECT_EQ(254, waiting.exit_code);
    EXPECT_NE(std::string::npos, waiting.out.find(kLockSharingText));
    EXPECT_EQ(std::to_string(holder) + "\n", read_bytes(dir_.file("kz.sem")));

    ASSERT_EQ(0, ::kill(holder, SIGKILL));
    int status = 0;
    ASSERT_EQ(holder, ::waitpid(holder, &status, 0));
    kill_at_end.pid = 0;  // reaped: its number may belong to another process now
    ASSERT_TRUE(exists(dir_.file("kz.sem")));
    ASSERT_EQ(0, ::unlink(dir_.file("kz_user.idx").c_str()));

    // The dead door's lock keeps no one out.
    const kz::testing::ProcessResult next = door();
    EXPECT_EQ(0, next.exit_code) << next.out;
    EXPECT_EQ(std::string::npos, next.out.find(kLockSharingText));
    EXPECT_FALSE(exists(dir_.file("kz.sem")));
    EXPECT_EQ(kUserProfileSize, read_bytes(dir_.file("kz_user.dat")).size());
    EXPECT_TRUE(check_index_file(dir_.file("kz_user.idx")).ok);
}

// A kz.sem that no door marked keeps callers out (so a sysop can close the door by hand) and
// stays; a door's mark that no one holds goes.
TEST_F(StaleLockProcessTest, OnlyAMarkNoOneHoldsIsTakenForADeadDoors) {
    struct Case {
        const char* what;
        void (*make)(const std::string& lock, const std::string& dir);
        int exit_code;
        bool lock_stays;
    };
    const Case cases[] = {
        {"empty, as a sysop makes it",
         [](const std::string& lock, const std::string&) { write_bytes(lock, ""); }, 254, true},
        {"text by hand",
         [](const std::string& lock, const std::string&) {
             write_bytes(lock, "closed for the night\n");
         },
         254, true},
        {"a directory",
         [](const std::string& lock, const std::string&) { ::mkdir(lock.c_str(), 0755); }, 254,
         true},
        {"a link to a marked file",
         [](const std::string& lock, const std::string& dir) {
             write_bytes(dir + "/elsewhere", "4242\n");
             ::symlink((dir + "/elsewhere").c_str(), lock.c_str());
         },
         254, true},
        {"a link to nothing",
         [](const std::string& lock, const std::string& dir) {
             ::symlink((dir + "/nothing").c_str(), lock.c_str());
         },
         254, true},
        {"a mark left before a restart",
         [](const std::string& lock, const std::string&) { write_bytes(lock, "4242\n"); }, 0,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string lock = dir_.file("kz.sem");
        c.make(lock, dir_.path());
        const kz::testing::ProcessResult r = door();
        EXPECT_EQ(c.exit_code, r.exit_code) << r.out;
        struct stat st;
        EXPECT_EQ(c.lock_stays, ::lstat(lock.c_str(), &st) == 0);
        if (::lstat(lock.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode))
                ::rmdir(lock.c_str());
            else
                ::unlink(lock.c_str());
        }
    }
}

}  // namespace
}  // namespace kz::door
