// kz.sem taken by a door that is killed at each system call of taking it, as strace's fault
// injection kills it there: what is left never turns a later caller away.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "door/profiles/profile_lock.h"
#include "door/testing/door_test_support.h"
#include "platform/program.h"
#include "testsupport/test_support.h"

namespace kz::door {
namespace {

using kz::testing::exists;
using kz::testing::ProcessOptions;
using kz::testing::ProcessResult;
using kz::testing::read_bytes;
using kz::testing::TempDir;
using kz::testing::write_bytes;

struct TracedCall {
    std::string name;  // the system call
    int nth = 0;       // which call of that name it is in the run, from 1
    std::string line;  // as strace shows it
};

// The system calls from the first one that names kz.sem up to the one that gives the new file
// that name (the lock's whole taking, a dead door's kz.sem removed on the way), each with its count
// among the run's calls of its name.
std::vector<TracedCall> calls_of_taking_the_lock(const std::string& trace) {
    std::vector<TracedCall> window;
    std::map<std::string, int> seen;
    std::istringstream lines(trace);
    bool inside = false;
    for (std::string line; std::getline(lines, line);) {
        const std::size_t paren = line.find('(');
        if (paren == std::string::npos || line.rfind("+++", 0) == 0 || line.rfind("---", 0) == 0)
            continue;
        const std::string name = line.substr(0, paren);
        const int nth = ++seen[name];
        const bool names_lock = line.find("kz.sem") != std::string::npos;
        if (names_lock) inside = true;
        if (!inside) continue;
        window.push_back({name, nth, line});
        const bool linked = line.size() >= 4 && line.compare(line.size() - 4, 4, " = 0") == 0;
        if (names_lock && linked && (name == "linkat" || name == "link")) break;
    }
    return window;
}

class LockKillTest : public ::testing::Test {
  protected:
    LockKillTest() {
        kz::testing::copy_file(kz::testing::built_program("door/kzp_test"), dir_.file("kzp"));
        write_bytes(dir_.file("kzp.ctl"), "protocol Z :Zmodem\n");
        write_bytes(dir_.file("kz_area.dat"), "");
        write_bytes(dir_.file("lastuser.bbs"), test::keyboard_caller_record("Ann Caller", 1));
    }
    ProcessResult traced(const std::vector<std::string>& strace_options) {
        std::vector<std::string> argv = {strace_, "-o", dir_.file("trace")};
        argv.insert(argv.end(), strace_options.begin(), strace_options.end());
        argv.push_back(dir_.file("kzp"));
        argv.push_back("-K");
        ProcessOptions options;
        options.cwd = dir_.path();
        options.stdin_bytes = "Q";
        // A sanitized build's leak check cannot run under a tracer.
        const char* asan = std::getenv("ASAN_OPTIONS");
        options.env = {std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") +
                       ":detect_leaks=0"};
        return kz::testing::run_process(argv, options);
    }
    // A plain call after the kill: it must go in and leave no kz.sem (the clock runs fast, so
    // a wait for a lock that never goes would end in exit code 254 at once).
    void expect_next_call_goes_in() {
        ProcessOptions options;
        options.cwd = dir_.path();
        options.stdin_bytes = "Q";
        options.env = {"KZ_TEST_CLOCK_SCALE=100"};
        const ProcessResult next = kz::testing::run_process({dir_.file("kzp"), "-K"}, options);
        EXPECT_EQ(0, next.exit_code) << next.out;
        EXPECT_FALSE(exists(dir_.file("kz.sem")));
    }
    // Every run starts from the same files, so that each makes the same system calls.
    void fresh_files(const std::string& left_before) {
        for (const char* name : {"kz.sem", "kz_user.dat", "kz_user.idx", "kz_user.hld"})
            (void)std::remove(dir_.file(name).c_str());  // may well not be there
        if (!left_before.empty()) write_bytes(dir_.file("kz.sem"), left_before);
    }
    void kill_at_every_call(const std::string& left_before) {
        fresh_files(left_before);
        const ProcessResult whole = traced({});
        ASSERT_EQ(0, whole.exit_code) << whole.out << whole.err;
        const std::vector<TracedCall> calls =
            calls_of_taking_the_lock(read_bytes(dir_.file("trace")));
        ASSERT_GE(calls.size(), 3u) << read_bytes(dir_.file("trace"));
        std::printf("taking kz.sem: %zu system calls, a kill at each\n", calls.size());
        for (const TracedCall& call : calls) {
            SCOPED_TRACE(call.line);
            fresh_files(left_before);
            const ProcessResult killed = traced(
                {"-e", "inject=" + call.name + ":signal=KILL:when=" + std::to_string(call.nth)});
            EXPECT_EQ(128 + 9, killed.exit_code) << killed.out;
            // The kill came at that very call.
            const std::string trace = read_bytes(dir_.file("trace"));
            const std::size_t last = trace.rfind(call.name + "(");
            ASSERT_NE(std::string::npos, last);
            EXPECT_NE(std::string::npos, trace.find("+++ killed by SIGKILL +++", last));
            EXPECT_EQ(call.line.find("kz.sem") != std::string::npos,
                      trace.find("kz.sem", last) < trace.find('\n', last));
            // What is left is no kz.sem or a marked one, which no one holds now.
            if (exists(dir_.file("kz.sem"))) {
                EXPECT_TRUE(is_lock_mark(read_bytes(dir_.file("kz.sem"))))
                    << "'" << read_bytes(dir_.file("kz.sem")) << "'";
            }
            expect_next_call_goes_in();
        }
    }
    void SetUp() override {
        strace_ = platform::find_on_path("strace");
        if (strace_.empty()) GTEST_SKIP() << "strace is not installed";
        const ProcessResult probe = kz::testing::run_process({strace_, "-o", "/dev/null", "true"});
        if (probe.exit_code != 0) GTEST_SKIP() << "strace cannot trace here: " << probe.err;
    }
    TempDir dir_;
    std::string strace_;
};

TEST_F(LockKillTest, KilledAtEveryCallOfTakingAFreeLock) {
    kill_at_every_call("");
}

TEST_F(LockKillTest, KilledAtEveryCallOfTakingOverADeadDoorsLock) {
    kill_at_every_call("31337\n");
}

}  // namespace
}  // namespace kz::door
