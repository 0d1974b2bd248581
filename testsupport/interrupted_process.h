// Running a built program so that it is stopped for real part-way: killed with SIGKILL after
// a delay, or made to fail its writes by a file size limit (as on a full disk).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace kz::testing {

struct InterruptedRun {
    bool killed = false;  // the kill came before the program ended
    int exit_code = -1;   // the exit code when it ended by itself
};

namespace interrupted_process_detail {

// Starts `argv` in `cwd` with standard output and error thrown away. `file_size_limit` > 0
// limits every file the program writes to that many bytes; a write beyond fails with EFBIG
// (SIGXFSZ is ignored, so the program sees the failure instead of dying).
inline pid_t start(const std::vector<std::string>& argv, const std::string& cwd,
                   long file_size_limit) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(127);
    const int null_fd = ::open("/dev/null", O_RDWR);
    ::dup2(null_fd, 0);
    ::dup2(null_fd, 1);
    ::dup2(null_fd, 2);
    if (file_size_limit > 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{static_cast<rlim_t>(file_size_limit), static_cast<rlim_t>(file_size_limit)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
}

inline InterruptedRun wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    InterruptedRun run;
    if (WIFSIGNALED(status)) {
        run.killed = WTERMSIG(status) == SIGKILL;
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
    timespec pause{delay_us / 1000000, (delay_us % 1000000) * 1000};
    while (::nanosleep(&pause, &pause) != 0) {
    }
    ::kill(pid, SIGKILL);
    return interrupted_process_detail::wait_for(pid);
}

// Runs `argv` in `cwd` with every file it writes limited to `limit_bytes`.
inline InterruptedRun run_with_file_size_limit(const std::vector<std::string>& argv,
                                               const std::string& cwd, long limit_bytes) {
    return interrupted_process_detail::wait_for(
        interrupted_process_detail::start(argv, cwd, limit_bytes));
}

}  // namespace kz::testing
