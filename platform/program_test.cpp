// The program starter against real programs: small sh scripts in a temporary directory.
#include "platform/program.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "testsupport/test_support.h"

namespace kz::platform {
namespace {

using kz::testing::read_bytes;
using kz::testing::TempDir;
using kz::testing::write_bytes;

// The fatal assertion leaves only this helper, so after a failed chmod the calling test runs on
// with the failure recorded.
void write_script(const std::string& path, const std::string& body) {
    write_bytes(path, "#!/bin/sh\n" + body);
    ASSERT_EQ(0, ::chmod(path.c_str(), 0755));
}

// The first of `arguments` is the program's own name (argv[0]), so what a script sees as $1
// onwards starts at the second. Fields not set here keep the defaults of ProgramStart.
ProgramStart script_start(const std::string& path, std::vector<std::string> arguments) {
    ProgramStart start;
    start.path = path;
    start.arguments = std::move(arguments);
    return start;
}

// Every argument reaches the program as one word, untouched: nothing parses a command line.
TEST(Program, PassesTheArgumentVectorUntouched) {
    TempDir dir;
    const std::string script = dir.file("record");
    write_script(script, "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"$KZ_RECORD\"\n");
    ::setenv("KZ_RECORD", dir.file("args").c_str(), 1);
    const ProgramEnd end = run_program(
        script_start(script, {"record", "Z", "two words", "", "$HOME;|&`x`", "C:\\KZ\\a.zip"}));
    ::unsetenv("KZ_RECORD");
    EXPECT_TRUE(end.succeeded());
    // "record" does not show up because it is argv[0]. The [] line proves that the empty argument
    // was passed on and not dropped.
    EXPECT_EQ("[Z]\n[two words]\n[]\n[$HOME;|&`x`]\n[C:\\KZ\\a.zip]\n",
              read_bytes(dir.file("args")));
}

// The file size limit stops a writer, and the programs it starts, at the limit: the file holds
// no byte beyond it, and the writer ends by SIGXFSZ while the door's own writes are not limited.
TEST(Program, AFileSizeLimitStopsTheWriterAtTheLimit) {
    TempDir dir;
    const std::string script = dir.file("fill");
    // head is a child of the shell, so the limit has to be inherited to stop it.
    write_script(script, "head -c 100000 /dev/zero > \"$1\"\n");
    ProgramStart start = script_start(script, {"fill", dir.file("big")});
    // A write that crosses the limit is cut short at byte 4096, and the next one raises the
    // signal. That is why the file ends up with exactly 4096 of the 100000 bytes.
    start.file_size_limit = 4096;
    const ProgramEnd limited = run_program(start);
    EXPECT_FALSE(limited.succeeded());
    EXPECT_EQ(read_bytes(dir.file("big")).size(), 4096U);

    start.arguments = {"fill", dir.file("whole")};
    // Zero means no limit: the same script now writes all 100000 bytes.
    start.file_size_limit = 0;
    EXPECT_TRUE(run_program(start).succeeded());
    EXPECT_EQ(read_bytes(dir.file("whole")).size(), 100000U);
    // 8192 bytes is twice the limit used above, so this write would be cut if the limit had been
    // set on the calling process.
    write_bytes(dir.file("door's own"), std::string(8192, 'x'));
    EXPECT_EQ(read_bytes(dir.file("door's own")).size(), 8192U);
}

TEST(Program, StandardStreamsAreTheOnesAsked) {
    TempDir dir;
    const std::string script = dir.file("copy");
    write_script(script, "cat; echo to-error >&2\n");
    write_bytes(dir.file("in"), "from the line\n");
    // All three are close-on-exec, so the script can use them only if the starter puts them at 0,
    // 1 and 2 without that flag.
    const int in = ::open(dir.file("in").c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    const int err = ::open(dir.file("err").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(in, 0);
    ProgramStart start = script_start(script, {"copy"});
    start.input = descriptor_stream(in);
    start.output = descriptor_stream(out);
    start.error = descriptor_stream(err);
    EXPECT_TRUE(run_program(start).succeeded());

    for (int fd : {in, out, err}) ::close(fd);
    EXPECT_EQ("from the line\n", read_bytes(dir.file("out")));
    EXPECT_EQ("to-error\n", read_bytes(dir.file("err")));

    // /dev/null gives an empty input and swallows the output.
    write_script(script, "cat > \"$0.seen\"; echo lost\n");
    // In a script run through its #! line, $0 is the script's path, so "$0.seen" lands in the
    // temporary directory.
    ProgramStart quiet = script_start(script, {script});
    quiet.input = null_stream();
    quiet.output = null_stream();
    EXPECT_TRUE(run_program(quiet).succeeded());
    // The file must exist as well as be empty: that shows cat ran and met the end of its input at
    // once.
    EXPECT_TRUE(kz::testing::exists(script + ".seen"));
    EXPECT_EQ("", read_bytes(script + ".seen"));
}

// Descriptors the door holds open, even ones without close-on-exec, never reach the program.
TEST(Program, InheritsNoDescriptorBeyondTheThreeStreams) {
    TempDir dir;
    int pipe_ends[2];
    // Neither this pipe nor the file below is opened close-on-exec, so a plain fork and exec would
    // hand them on.
    ASSERT_EQ(0, ::pipe(pipe_ends));
    const int file = ::open(dir.file("held").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(file, 0);
    // A number well above the others catches a starter that stops closing at the first unused
    // descriptor.
    const int high = ::dup2(file, 40);
    ASSERT_EQ(40, high);
    const std::string script = dir.file("fds");
    std::string body = "for fd in";
    for (int fd : {pipe_ends[0], pipe_ends[1], file, high}) body += " " + std::to_string(fd);
    // The script prints only what is wrong, so empty output is the pass. It asks about these four
    // numbers alone, since the shell may hold its own script open on another.
    body += "; do if [ -e /proc/$$/fd/$fd ]; then echo \"open $fd\"; fi; done\n";
    body += "for fd in 0 1 2; do [ -e /proc/$$/fd/$fd ] || echo \"closed $fd\"; done\n";
    write_script(script, body);
    const int out = ::open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ProgramStart start = script_start(script, {"fds"});
    start.input = null_stream();
    start.output = descriptor_stream(out);
    EXPECT_TRUE(run_program(start).succeeded());
    for (int fd : {pipe_ends[0], pipe_ends[1], file, high, out}) ::close(fd);
    EXPECT_EQ("", read_bytes(dir.file("out")));
}

// The door ignores SIGPIPE and blocks nothing it does not mean to; a started program starts
// with every signal at its default and none blocked.
TEST(Program, StartsWithDefaultSignals) {
    TempDir dir;
    // Ignored signals and the blocked mask both survive exec, so the program gets defaults only if
    // the starter resets them. One signal is ignored and another blocked to test the two
    // separately.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction old_pipe {};
    ASSERT_EQ(0, ::sigaction(SIGPIPE, &ignore, &old_pipe));
    sigset_t blocked, old_mask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR2);
    ASSERT_EQ(0, ::sigprocmask(SIG_BLOCK, &blocked, &old_mask));

    const std::string script = dir.file("signals");
    // grep replaces the shell and reads its own status, which still shows the ignored and blocked
    // signals the shell was started with.
    write_script(script, "exec grep -E '^Sig(Ign|Blk)' /proc/self/status\n");
    const int out = ::open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ProgramStart start = script_start(script, {"signals"});
    start.output = descriptor_stream(out);
    const ProgramEnd end = run_program(start);
    ::close(out);
    ::sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    ::sigaction(SIGPIPE, &old_pipe, nullptr);
    EXPECT_TRUE(end.succeeded());
    // Each mask has one bit per signal, signal n at bit n-1. With the usual Linux numbers, a
    // SIGPIPE (13) left ignored would show as 1000 in SigIgn, and a SIGUSR2 (12) left blocked as
    // 800 in SigBlk.
    EXPECT_EQ("SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n",
              read_bytes(dir.file("out")));
}

TEST(Program, ReportsHowTheProgramEnded) {
    TempDir dir;
    // An exit and a signal exclude each other: a program that exits has signal 0, and one killed
    // by a signal has exit_status -1.
    struct Case {
        const char* body;
        int exit_status;
        int signal;
        bool succeeded;
    };
    // 255 is the largest status an exit can report. In the kill cases $$ is the shell itself, so
    // the started program dies by the signal and not a child of it.
    const Case cases[] = {
        {"exit 0\n", 0, 0, true},
        {"exit 1\n", 1, 0, false},
        {"exit 255\n", 255, 0, false},
        {"kill -TERM $$\n", -1, SIGTERM, false},
        {"kill -KILL $$\n", -1, SIGKILL, false},
    };
    const std::string script = dir.file("end");
    for (const Case& c : cases) {
        write_script(script, c.body);
        const ProgramEnd end = run_program(script_start(script, {"end"}));
        EXPECT_EQ(0, end.start_error) << c.body;
        EXPECT_EQ(c.exit_status, end.exit_status) << c.body;
        EXPECT_EQ(c.signal, end.signal) << c.body;
        EXPECT_EQ(c.succeeded, end.succeeded()) << c.body;
    }
}

TEST(Program, AFailedStartGivesItsErrno) {
    TempDir dir;
    // Written without write_script, whose chmod would make it executable. Even root gets EACCES
    // for a file with no execute bit at all.
    write_bytes(dir.file("not-executable"), "#!/bin/sh\nexit 0\n");
    ProgramEnd end = run_program(script_start(dir.file("missing"), {"missing"}));
    EXPECT_EQ(ENOENT, end.start_error);
    EXPECT_FALSE(end.succeeded());
    end = run_program(script_start(dir.file("not-executable"), {"x"}));
    EXPECT_EQ(EACCES, end.start_error);
    EXPECT_FALSE(end.succeeded());
}

// A Ctrl-C at the console while a program runs stops the program, not the door; afterwards
// the door's own handling is back.
TEST(Program, TheDoorIgnoresInterruptsOnlyWhileAProgramRuns) {
    TempDir dir;
    const std::string script = dir.file("interrupt");
    // $PPID is the test process. At their defaults either signal would end it, so merely getting
    // past the run shows that they were ignored.
    write_script(script, "kill -INT $PPID; kill -QUIT $PPID; exit 0\n");
    EXPECT_TRUE(run_program(script_start(script, {"interrupt"})).succeeded());
    struct sigaction now {};
    ASSERT_EQ(0, ::sigaction(SIGINT, nullptr, &now));
    // Restoring means going back to what was there before, so this expects both signals to have
    // been at their default when the test began.
    EXPECT_EQ(SIG_DFL, now.sa_handler);
    ASSERT_EQ(0, ::sigaction(SIGQUIT, nullptr, &now));
    EXPECT_EQ(SIG_DFL, now.sa_handler);
}

TEST(Program, EndedIsAskedWithoutWaiting) {
    TempDir dir;
    const std::string script = dir.file("wait");
    // Ends when its input ends: the test decides when.
    write_script(script, "cat > /dev/null; exit 4\n");
    int pipe_ends[2];
    // Close-on-exec keeps the write end out of the program; a copy held there would stop cat from
    // ever seeing the end of its input.
    ASSERT_EQ(0, ::pipe2(pipe_ends, O_CLOEXEC));
    ProgramStart start = script_start(script, {"wait"});
    start.input = descriptor_stream(pipe_ends[0]);
    RunningProgram running;
    ASSERT_EQ(0, start_program(start, running));
    ::close(pipe_ends[0]);
    ProgramEnd end;
    // The write end is still open, so cat is still waiting and the answer must be false at once. A
    // call that waited here would hang the test.
    EXPECT_FALSE(program_ended(running, end));
    ::close(pipe_ends[1]);
    end = wait_program(running);
    EXPECT_EQ(4, end.exit_status);
    // Once the program has been collected, asking again gives true with EINVAL, so a loop that
    // polls until the end does not spin forever.
    EXPECT_TRUE(program_ended(running, end));
    EXPECT_EQ(EINVAL, end.start_error);
}

// A program whose caller has gone and that ignores SIGHUP and SIGTERM, with a child of its
// own doing the same: SIGKILL ends it, and nothing of its group is left.
TEST(Program, AProgramGroupIsEndedWithinTheBound) {
    const kz::testing::ScopedScaledClock fast(100);
    TempDir dir;
    const std::string script = dir.file("stubborn");
    // The child starts with both signals already ignored, because ignored signals are inherited.
    // Its pid goes to the file named by $1, and the endless loops keep both processes alive until
    // they are killed.
    write_script(script,
                 "trap '' HUP TERM\n"
                 "sh -c \"trap '' HUP TERM; while :; do sleep 0.05; done\" &\n"
                 "echo $! > \"$1\"\n"
                 "while :; do sleep 0.05; done\n");
    ProgramStart start = script_start(script, {"stubborn", dir.file("child")});
    // A group of its own lets one signal reach the script and its child without touching the test
    // process.
    start.group = ProgramGroup::own;
    RunningProgram running;
    ASSERT_EQ(0, start_program(start, running));
    std::string child;
    // The redirection creates the file before echo fills it, so the loop waits for contents, not
    // just existence: at most 500 tries of 10 ms, about 5 seconds. By then the script's trap is in
    // place too.
    for (int tries = 0; tries < 500 && child.empty(); ++tries) {
        ::usleep(10'000);
        child = kz::testing::exists(dir.file("child")) ? read_bytes(dir.file("child")) : "";
    }
    ASSERT_FALSE(child.empty());
    const ProgramEnd end = end_program_group(running);
    // Dying by SIGKILL shows that the gentler signals did not end it; pid -1 marks the program as
    // already collected.
    EXPECT_EQ(end.signal, SIGKILL);
    EXPECT_EQ(running.pid, -1);
    // The child is gone (or a zombie until its new parent collects it).
    const pid_t child_pid = std::atoi(child.c_str());
    // The child is not this process's own, so it cannot be waited for, and /proc is polled
    // instead.
    bool gone = false;
    for (int tries = 0; tries < 500 && !gone; ++tries) {
        const std::string stat = "/proc/" + std::to_string(child_pid) + "/stat";
        // The state letter follows the command name in parentheses, as in "123 (sh) Z 1", so ") Z
        // " finds a zombie.
        gone = !kz::testing::exists(stat) || read_bytes(stat).find(") Z ") != std::string::npos;
        if (!gone) ::usleep(10'000);
    }
    EXPECT_TRUE(gone);
}

TEST(Program, FindsAProgramAlongPath) {
    TempDir dir;
    for (const char* sub : {"a", "b", "c", "d"}) kz::testing::make_dir(dir.file(sub));
    auto place = [&](const std::string& name, mode_t mode) {
        write_bytes(dir.file(name), "#!/bin/sh\n");
        ::chmod(dir.file(name).c_str(), mode);
    };
    place("a/cmd.exe", 0755);
    place("b/CMD.EXE", 0644);                      // not executable
    // Directories usually carry execute bits, so a check of the mode alone would take this one for
    // a program.
    kz::testing::make_dir(dir.file("c/CMD.EXE"));  // a directory
    place("d/CMD.EXE", 0755);
    const std::string a = dir.file("a"), b = dir.file("b"), c = dir.file("c"), d = dir.file("d");
    struct Case {
        std::string path;
        std::string found;
    };
    // With all four directories, b and c are passed over and the exact name in d wins over a.
    // Without d, the other letter case in a is the fallback; with only b and c nothing is found.
    const Case cases[] = {
        // The exact name anywhere on PATH beats another letter case earlier on it.
        {a + ":" + b + ":" + c + ":" + d, d + "/CMD.EXE"},
        {a + ":" + b + ":" + c, a + "/cmd.exe"},
        {b + ":" + c, ""},
        {"", ""},
    };
    const char* saved = std::getenv("PATH");
    // Copied because setenv may invalidate the pointer that getenv returned.
    const std::string saved_path = saved != nullptr ? saved : "";
    for (const Case& one : cases) {
        ::setenv("PATH", one.path.c_str(), 1);
        EXPECT_EQ(one.found, find_on_path("CMD.EXE")) << one.path;
    }
    ::unsetenv("PATH");
    EXPECT_EQ("", find_on_path("CMD.EXE"));
    ::setenv("PATH", saved_path.c_str(), 1);
}

TEST(Program, ArgumentPathsUseTheSystemsSeparatorsAndDirectories) {
    TempDir dir;
    kz::testing::make_dir(dir.file("Export/Mail"));
    write_bytes(dir.file("Export/Mail/KZ_MSG.TXT"), "x");
    const std::string& base = dir.path();
    // Backslashes become slashes and existing directories take their letter case on disk.
    EXPECT_EQ(base + "Export/Mail/kz_msg.zip", argument_path(base + "EXPORT\\mail\\kz_msg.zip"));
    // The last part stays as written even though KZ_MSG.TXT exists: only directories are matched.
    EXPECT_EQ(base + "Export/Mail/kz_msg.txt", argument_path(base + "export/MAIL/kz_msg.txt"));
    // A directory with no match is kept as given, with just the separator changed.
    EXPECT_EQ(base + "none/x.zip", argument_path(base + "none\\x.zip"));
    EXPECT_EQ("Z", argument_path("Z"));
    EXPECT_EQ("", argument_path(""));
}

}  // namespace
}  // namespace kz::platform
