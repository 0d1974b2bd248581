// Running a built program so that it is stopped for real part-way: killed with SIGKILL after
// a delay, or made to fail its writes by a file size limit (as on a full disk). Every wait is
// bounded: a program that hangs is killed and reported as timed out.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace kz::testing {

struct InterruptedRun {
    bool killed = false;     // the kill came before the program ended
    bool timed_out = false;  // the program did not end by itself in time and was killed
    int exit_code = -1;      // the exit code when it ended by itself; -1 when it never started
    std::string out;         // its standard output, where it is kept (run_with_file_size_limit)
};

// A program that has not ended after this long is taken for hung: killed, and reported.
inline constexpr int kInterruptedRunTimeoutSeconds = 120;

namespace interrupted_process_detail {

// Starts `argv` in `cwd` with standard output and error thrown away, or standard output
// written to `out_fd` when that is >= 0 (a pipe, which no file size limit reaches; the
// descriptor itself is closed in the program by exec). `file_size_limit` > 0
// limits every file the program writes to that many bytes; a write beyond fails with EFBIG
// (SIGXFSZ is ignored, so the program sees the failure instead of dying). Returns the child's
// pid, or -1 when no process could be started.
inline pid_t start(const std::vector<std::string>& argv, const std::string& cwd,
                   long file_size_limit, int out_fd = -1) {
    // Everything the child needs is made before the fork: it only makes system calls.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid != 0) return pid < 0 ? -1 : pid;
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(127);
    const int null_fd = ::open("/dev/null", O_RDWR);
    ::dup2(null_fd, 0);
    ::dup2(null_fd, 1);
    ::dup2(null_fd, 2);
    if (out_fd >= 0) ::dup2(out_fd, 1);
    // The program's own signal handling, not what the test process has set for itself.
    (void)::signal(SIGPIPE, SIG_DFL);  // fails only for a bad signal number
    if (file_size_limit > 0) {
        (void)::signal(SIGXFSZ, SIG_IGN);  // fails only for a bad signal number
        rlimit limit{static_cast<rlim_t>(file_size_limit), static_cast<rlim_t>(file_size_limit)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ::execv(args[0], args.data());
    ::_exit(127);
}

// Appends what can be read from the non-blocking `out_fd` (< 0: none) to `out` without waiting.
inline void take_output(int out_fd, std::string& out) {
    if (out_fd < 0) return;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(out_fd, buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return;  // the end, nothing more for now, or a failure
        }
    }
}

// Waits for the child `pid` (> 0); one still running after `timeout_seconds` is killed. What
// the child writes to the non-blocking pipe `out_fd` (< 0: none) is gathered meanwhile, so
// that a full pipe never holds it up, and to the end after it ended.
inline InterruptedRun wait_for(pid_t pid, int timeout_seconds, int out_fd = -1) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const time_t deadline = now.tv_sec + timeout_seconds;
    InterruptedRun run;
    int status = 0;
    for (;;) {
        take_output(out_fd, run.out);
        const pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == pid) break;
        if (got < 0 && errno != EINTR) return run;  // not our child (cannot happen): no result
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec >= deadline && !run.timed_out) {
            run.timed_out = true;
            ::kill(pid, SIGKILL);
        }
        timespec pause{0, 1000000};
        ::nanosleep(&pause, nullptr);
    }
    take_output(out_fd, run.out);
    if (WIFSIGNALED(status)) {
        run.killed = WTERMSIG(status) == SIGKILL && !run.timed_out;
        run.exit_code = 128 + WTERMSIG(status);
    } else {
        run.exit_code = WEXITSTATUS(status);
    }
    return run;
}

}  // namespace interrupted_process_detail

// Runs `argv` (argv[0] the program's path) in `cwd` and kills it with SIGKILL after
// `delay_us` microseconds, unless it ended before.
inline InterruptedRun run_and_kill_after(const std::vector<std::string>& argv,
                                         const std::string& cwd, long delay_us) {
    const pid_t pid = interrupted_process_detail::start(argv, cwd, 0);
    if (pid <= 0) return InterruptedRun{};  // never signal a pid <= 0: that reaches other processes
    timespec pause{delay_us / 1000000, (delay_us % 1000000) * 1000};
    while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
    ::kill(pid, SIGKILL);
    return interrupted_process_detail::wait_for(pid, kInterruptedRunTimeoutSeconds);
}

// Runs `argv` in `cwd` to its end, started and waited for exactly as run_and_kill_after does,
// so that the time it takes is the span a kill's delay is measured against.
inline InterruptedRun run_to_its_end(const std::vector<std::string>& argv, const std::string& cwd) {
    const pid_t pid = interrupted_process_detail::start(argv, cwd, 0);
    if (pid <= 0) return InterruptedRun{};
    return interrupted_process_detail::wait_for(pid, kInterruptedRunTimeoutSeconds);
}

// Runs `argv` in `cwd` with every file it writes limited to `limit_bytes` (0: no limit). Its
// standard output is kept in `out`.
inline InterruptedRun run_with_file_size_limit(const std::vector<std::string>& argv,
                                               const std::string& cwd, long limit_bytes) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return InterruptedRun{};
    const pid_t pid = interrupted_process_detail::start(argv, cwd, limit_bytes, out[1]);
    ::close(out[1]);
    InterruptedRun run;
    if (pid > 0 && ::fcntl(out[0], F_SETFL, O_NONBLOCK) == 0)
        run = interrupted_process_detail::wait_for(pid, kInterruptedRunTimeoutSeconds, out[0]);
    else if (pid > 0)
        run = interrupted_process_detail::wait_for(pid, kInterruptedRunTimeoutSeconds);
    ::close(out[0]);
    return run;
}

}  // namespace kz::testing
