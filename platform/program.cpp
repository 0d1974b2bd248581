#include "platform/program.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/clock.h"
#include "platform/file.h"

namespace kz::platform {

namespace {

// The door's SIGINT and SIGQUIT handling, put aside while started programs run.
int g_programs_running = 0;
struct sigaction g_saved_interrupt;
struct sigaction g_saved_quit;

void ignore_interrupts() {
    if (g_programs_running++ > 0) return;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &g_saved_interrupt);
    ::sigaction(SIGQUIT, &ignore, &g_saved_quit);
}

void restore_interrupts() {
    if (g_programs_running == 0 || --g_programs_running > 0) return;
    ::sigaction(SIGINT, &g_saved_interrupt, nullptr);
    ::sigaction(SIGQUIT, &g_saved_quit, nullptr);
}

// What the child needs, prepared before the fork: after it only async-signal-safe calls may
// be made.
struct ChildPlan {
    const char* path = nullptr;
    std::vector<char*> argv;
    int sources[3] = {-1, -1, -1};  // the descriptor each of 0, 1, 2 is to become; -1: keep
    int report_fd = -1;             // the write end of the pipe that carries a failure's errno
    ProgramGroup group = ProgramGroup::door;
    std::int64_t file_size_limit = 0;  // 0: the door's own limit
};

[[noreturn]] void child_fails(int report_fd) {
    const int error = errno;
    ssize_t ignored = ::write(report_fd, &error, sizeof error);
    (void)ignored;
    ::_exit(127);
}

void close_from(unsigned first, unsigned last) {
    if (first > last) return;
    if (::close_range(first, last, 0) == 0) return;
    // A kernel without close_range: close one by one up to the descriptor limit.
    const long limit = ::sysconf(_SC_OPEN_MAX);
    const unsigned end = limit > 0 && static_cast<unsigned long>(limit) - 1 < last
                             ? static_cast<unsigned>(limit - 1)
                             : last;
    for (unsigned fd = first; fd <= end; ++fd) ::close(static_cast<int>(fd));
}

// In the child: default signals, the three streams, nothing else open, then the program.
[[noreturn]] void become_program(const ChildPlan& plan) {
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &default_action, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    // First out of the way of 0-2, so that one stream's source is never overwritten by
    // another's target.
    int moved[3] = {-1, -1, -1};
    for (int target = 0; target < 3; ++target) {
        if (plan.sources[target] < 0) continue;
        moved[target] = ::fcntl(plan.sources[target], F_DUPFD_CLOEXEC, 3);
        if (moved[target] < 0) child_fails(plan.report_fd);
    }
    for (int target = 0; target < 3; ++target) {
        if (moved[target] >= 0 && ::dup2(moved[target], target) < 0) child_fails(plan.report_fd);
    }
    if (plan.group == ProgramGroup::own && ::setpgid(0, 0) != 0) child_fails(plan.report_fd);
    if (plan.group == ProgramGroup::session && (::setsid() < 0 || ::ioctl(0, TIOCSCTTY, 0) != 0))
        child_fails(plan.report_fd);
    if (plan.file_size_limit > 0) {
        struct rlimit limit {};
        limit.rlim_cur = static_cast<rlim_t>(plan.file_size_limit);
        limit.rlim_max = static_cast<rlim_t>(plan.file_size_limit);
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) child_fails(plan.report_fd);
    }
    const unsigned report = static_cast<unsigned>(plan.report_fd);
    close_from(3, report - 1);
    close_from(report + 1, ~0u);
    ::execv(plan.path, plan.argv.data());
    child_fails(plan.report_fd);
}

// The descriptor a stream is to become, opening /dev/null when asked (into `null_fd`, which
// the caller closes). -1 for a stream that is inherited. Returns false with errno set when
// /dev/null cannot be opened.
bool stream_source(const ChildStream& stream, int& null_fd, int& source) {
    source = -1;
    switch (stream.kind) {
        case ChildStream::Kind::inherit:
            return true;
        case ChildStream::Kind::descriptor:
            source = stream.fd;
            return true;
        case ChildStream::Kind::null_device:
            if (null_fd < 0) null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
            source = null_fd;
            return null_fd >= 0;
    }
    return false;
}

ProgramEnd end_from_status(int status) {
    ProgramEnd end;
    if (WIFEXITED(status)) end.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
    return end;
}

bool is_executable_file(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// The smallest executable entry of `dir` whose name equals `name` without regard to case.
std::string any_case_in(const std::string& dir, std::string_view name) {
    DIR* listing = ::opendir(dir.c_str());
    if (listing == nullptr) return {};
    const std::string wanted(name);
    std::string best;
    while (const dirent* entry = ::readdir(listing)) {
        if (::strcasecmp(entry->d_name, wanted.c_str()) != 0) continue;
        const std::string entry_name = entry->d_name;
        if ((best.empty() || entry_name < best) &&
            is_executable_file(std::string(dir).append("/").append(entry_name)))
            best = entry_name;
    }
    ::closedir(listing);
    return best.empty() ? std::string{} : dir + "/" + best;
}

std::vector<std::string> path_directories() {
    std::vector<std::string> dirs;
    const char* path = std::getenv("PATH");
    if (path == nullptr) return dirs;
    const std::string_view list(path);
    std::size_t at = 0;
    for (;;) {
        const std::size_t colon = list.find(':', at);
        const std::string_view dir =
            list.substr(at, colon == std::string_view::npos ? std::string_view::npos : colon - at);
        dirs.emplace_back(dir.empty() ? "." : std::string(dir));
        if (colon == std::string_view::npos) break;
        at = colon + 1;
    }
    return dirs;
}

// Opens the pipe that carries a child's start failure to the parent, both ends close-on-exec
// and the write end (`report[1]`) above 2. Returns 0, or the errno with no end left open.
int open_report_pipe(int report[2]) {
    if (::pipe2(report, O_CLOEXEC) != 0) return errno;
    if (report[1] >= 3) return 0;
    // The door runs with one of 0-2 closed: keep the pipe clear of the three streams.
    const int moved = ::fcntl(report[1], F_DUPFD_CLOEXEC, 3);
    ::close(report[1]);
    report[1] = moved;
    if (report[1] < 0) {
        const int error = errno;
        ::close(report[0]);
        return error;
    }
    return 0;
}

// Waits on the pipe's read end (closed afterwards) until the program runs (the write end
// closes on exec: false) or the child reports why it could not start (true, the errno in
// `child_error`).
bool child_reported(int report_fd, int& child_error) {
    ssize_t got;
    do {
        got = ::read(report_fd, &child_error, sizeof child_error);
    } while (got < 0 && errno == EINTR);
    ::close(report_fd);
    return got == static_cast<ssize_t>(sizeof child_error);
}

}  // namespace

int start_program(const ProgramStart& start, RunningProgram& running) {
    running.pid = -1;
    if (start.arguments.empty()) return EINVAL;
    ChildPlan plan;
    plan.path = start.path.c_str();
    plan.group = start.group;
    plan.file_size_limit = start.file_size_limit;
    for (const std::string& argument : start.arguments)
        plan.argv.push_back(const_cast<char*>(argument.c_str()));
    plan.argv.push_back(nullptr);

    int null_fd = -1;
    const ChildStream* streams[3] = {&start.input, &start.output, &start.error};
    for (int target = 0; target < 3; ++target) {
        if (!stream_source(*streams[target], null_fd, plan.sources[target])) return errno;
    }
    int report[2];
    if (const int error = open_report_pipe(report); error != 0) {
        if (null_fd >= 0) ::close(null_fd);
        return error;
    }
    plan.report_fd = report[1];
    (void)std::fflush(nullptr);  // console output: nowhere to report its own failure

    ignore_interrupts();
    const pid_t pid = ::fork();
    if (pid == 0) become_program(plan);
    const int fork_error = errno;
    ::close(report[1]);
    if (null_fd >= 0) ::close(null_fd);
    if (pid < 0) {
        ::close(report[0]);
        restore_interrupts();
        return fork_error;
    }
    int child_error = 0;
    if (child_reported(report[0], child_error)) {
        // The child failed before the program ran; it has ended, collect it.
        RunningProgram failed{pid};
        (void)wait_program(failed);  // only reaped: the start error is the result
        return child_error != 0 ? child_error : ENOEXEC;
    }
    running.pid = pid;
    running.leads_group = start.group != ProgramGroup::door;
    return 0;
}

bool program_ended(RunningProgram& running, ProgramEnd& end) {
    if (running.pid < 0) {
        end = ProgramEnd{};
        end.start_error = EINVAL;
        return true;
    }
    int status = 0;
    pid_t got;
    do {
        got = ::waitpid(running.pid, &status, WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got == 0) return false;
    end = got < 0 ? ProgramEnd{errno, -1, 0} : end_from_status(status);
    running.pid = -1;
    restore_interrupts();
    return true;
}

ProgramEnd wait_program(RunningProgram& running) {
    if (running.pid < 0) return ProgramEnd{EINVAL, -1, 0};
    int status = 0;
    pid_t got;
    do {
        got = ::waitpid(running.pid, &status, 0);
    } while (got < 0 && errno == EINTR);
    const ProgramEnd end = got < 0 ? ProgramEnd{errno, -1, 0} : end_from_status(status);
    running.pid = -1;
    restore_interrupts();
    return end;
}

namespace {

constexpr int kEndPollMs = 10;

}  // namespace

bool ended_within(RunningProgram& running, ProgramEnd& end, int ms) {
    for (int waited = 0;; waited += kEndPollMs) {
        if (program_ended(running, end)) return true;
        if (waited >= ms) return false;
        sleep_ms(kEndPollMs);
    }
}

ProgramEnd end_program_group(RunningProgram& running) {
    ProgramEnd end;
    if (running.pid < 0) return ProgramEnd{EINVAL, -1, 0};
    const pid_t pid = running.pid;
    const bool group = running.leads_group;
    const auto send = [pid, group](int sig) { group ? ::killpg(pid, sig) : ::kill(pid, sig); };
    bool ended = ended_within(running, end, kHangUpGraceMs);
    for (const int sig : {SIGHUP, SIGTERM, SIGKILL}) {
        if (ended) break;
        send(sig);
        ended = ended_within(running, end, kSignalWaitMs);
    }
    // What the program started and left behind in its group goes with it.
    if (group) ::killpg(pid, SIGKILL);
    if (!ended) {
        // Not reaped even after SIGKILL (a process stuck in the kernel): the door goes on.
        running.pid = -1;
        restore_interrupts();
        end = ProgramEnd{0, -1, SIGKILL};
    }
    return end;
}

ProgramEnd run_program(const ProgramStart& start) {
    RunningProgram running;
    const int error = start_program(start, running);
    if (error != 0) return ProgramEnd{error, -1, 0};
    return wait_program(running);
}

std::string find_on_path(std::string_view name) {
    const std::vector<std::string> dirs = path_directories();
    for (const std::string& dir : dirs) {
        std::string exact = dir + "/" + std::string(name);
        if (is_executable_file(exact)) return exact;
    }
    for (const std::string& dir : dirs) {
        std::string found = any_case_in(dir, name);
        if (!found.empty()) return found;
    }
    return {};
}

std::string argument_path(std::string_view name) {
    std::string mapped(name);
    for (char& c : mapped)
        if (c == '\\') c = '/';
    const std::size_t slash = mapped.rfind('/');
    if (slash == std::string::npos) return mapped;
    return host_path(mapped.substr(0, slash + 1)) + mapped.substr(slash + 1);
}

}  // namespace kz::platform
