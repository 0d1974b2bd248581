/*
 * Runs programs as child processes and gathers what they write, beside small helpers for files,
 * time and forked children. start_child makes three pipes, forks and hands back the parent's ends;
 * run_process feeds and drains those ends in a single poll loop, then reaps the child for its exit
 * code and memory use. StartGate signals by closing a pipe, not by writing to it, so it depends on
 * each process dropping its write end.
 */
#include "testsupport/test_support.h"

#include "testsupport/child_start.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifndef KZ_BUILD_DIR
#define KZ_BUILD_DIR "."
#endif

namespace kz::testing {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base != nullptr && *base ? base : "/tmp") + "/kz-test-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable buffer with a
    // terminating zero.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) std::abort();
    path_ = std::string(buf.data()) + "/";
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool exists(const std::string& path) {
    struct stat st;
    // lstat looks at the name itself, so a symbolic link whose target is gone still counts as
    // existing.
    return ::lstat(path.c_str(), &st) == 0;
}

void make_dir(const std::string& path) {
    std::filesystem::create_directories(path);
}

void copy_file(const std::string& from, const std::string& to) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int number_setting(const char* name, int fallback) {
    const char* value = std::getenv(name);
    // Text without a leading number gives 0, not the fallback.
    return value != nullptr && *value ? std::atoi(value) : fallback;
}

bool write_all(int fd, const void* bytes, unsigned long count) {
    const char* at = static_cast<const char*>(bytes);
    while (count > 0) {
        const ssize_t n = ::write(fd, at, count);
        if (n > 0) {
            at += n;
            count -= static_cast<unsigned long>(n);
        } else if (n < 0 && errno == EAGAIN) {
            // A non-blocking descriptor is full: pause for room, at most a second, instead of
            // spinning, then try the write again whatever poll returned.
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 1000);
        } else if (!(n < 0 && errno == EINTR)) {
            return false;
        }
    }
    return true;
}

void stdout_to_stderr() {
    (void)std::fflush(stdout);  // console output: nowhere to report its own failure
    ::dup2(2, 1);
}

std::string built_program(const std::string& relative) {
    return std::string(KZ_BUILD_DIR) + "/" + relative;
}

namespace {

// Does a single read; at end of file or on an error `into` stays as it was, which run_process
// takes as the stream's end.
void drain(int fd, std::string& into) {
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) into.append(buf, static_cast<std::size_t>(n));
}

}  // namespace

StartedChild start_child(const std::vector<std::string>& argv, const ProcessOptions& options,
                         int line, int line_descriptor) {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (::pipe(in_pipe) != 0 || ::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) return {};
    // Everything the child needs is made before the fork: it only makes system calls.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return {};
    if (pid == 0) {
        ::dup2(in_pipe[0], 0);
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        // The child must also drop the parent's ends: holding in_pipe[1] itself, it would not see
        // the end of its own input.
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            ::close(fd);
        if (line >= 0) ::dup2(line, line_descriptor);
        // These come after the pipes, so a pair aimed at 0 or 1 replaces the pipe there, as
        // run_on_own_terminal does. The copy dup2 makes stays open across exec even when the
        // original is marked close-on-exec.
        for (const auto& [here, there] : options.descriptors) ::dup2(here, there);
        // Exit code 126 means the directory could not be entered, 127 below that execv failed;
        // _exit keeps the child from running the parent's exit handlers or flushing its copied
        // buffers.
        if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
        for (const std::string& e : options.env) ::putenv(const_cast<char*>(e.c_str()));
        // The test ignores SIGPIPE for its own writes to the pipes; an ignored signal stays
        // ignored across exec, so the program gets the default back and shows its own
        // handling of a closed line.
        (void)::signal(SIGPIPE, SIG_DFL);  // fails only for a bad signal number
        // argv[0] may be a relative name as the BBS would give it; run it from cwd.
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    return {pid, in_pipe[1], out_pipe[0], err_pipe[0]};
}

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
    const StartedChild child = start_child(argv, options);
    if (child.pid < 0) std::abort();
    const pid_t pid = child.pid;
    (void)::signal(SIGPIPE, SIG_IGN);  // fails only for a bad signal number

    ProcessResult result;
    std::size_t fed = 0;
    int in_fd = child.in;
    if (options.stdin_bytes.empty()) {
        ::close(in_fd);
        in_fd = -1;
    }
    const std::time_t deadline = std::time(nullptr) + options.timeout_seconds;
    bool out_open = true, err_open = true;
    while (out_open || err_open) {
        pollfd fds[3] = {{child.out, POLLIN, 0}, {child.err, POLLIN, 0}, {in_fd, POLLOUT, 0}};
        const int nfds = in_fd >= 0 ? 3 : 2;
        ::poll(fds, static_cast<nfds_t>(nfds), 200);
        // A closed pipe may report POLLHUP without POLLIN; the read then adds nothing, and the
        // unchanged size marks the stream as closed.
        if (out_open && (fds[0].revents & (POLLIN | POLLHUP))) {
            const std::size_t before = result.out.size();
            drain(child.out, result.out);
            if (result.out.size() == before) out_open = false;
        }
        if (err_open && (fds[1].revents & (POLLIN | POLLHUP))) {
            const std::size_t before = result.err.size();
            drain(child.err, result.err);
            if (result.err.size() == before) err_open = false;
        }
        if (in_fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t n =
                ::write(in_fd, options.stdin_bytes.data() + fed, options.stdin_bytes.size() - fed);
            if (n > 0) fed += static_cast<std::size_t>(n);
            // A write error, such as EPIPE from a program that closed its input early, only ends
            // the feeding. Closing after the last byte gives the program its end of file.
            if (n < 0 || fed == options.stdin_bytes.size()) {
                ::close(in_fd);
                in_fd = -1;
            }
        }
        // Whole seconds, compared strictly: started at 1000 with a timeout of 60, the kill comes
        // at the first check that reads 1061. Output gathered so far is kept, and wait4 below
        // still reaps the child.
        if (std::time(nullptr) > deadline) {
            ::kill(pid, SIGKILL);
            break;
        }
    }
    if (in_fd >= 0) ::close(in_fd);
    ::close(child.out);
    ::close(child.err);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    result.peak_rss_kb = usage.ru_maxrss;
    if (WIFEXITED(status))
        result.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.exit_code = 128 + WTERMSIG(status);
    return result;
}

StartGate::StartGate() {
    if (::pipe(ends_) != 0) ends_[0] = ends_[1] = -1;
}

StartGate::~StartGate() {
    close_ends();
}

void StartGate::close_ends() {
    // Marking each end -1 lets the destructor run after open() or wait() without closing a number
    // that has since been reused.
    for (int& end : ends_) {
        if (end >= 0) ::close(end);
        end = -1;
    }
}

// The child closes its own write end first; otherwise it would be waiting for itself.
void StartGate::wait() {
    ::close(ends_[1]);
    ends_[1] = -1;
    // The read ends when the parent's (and every other child's) write end is closed.
    char byte;
    while (::read(ends_[0], &byte, 1) > 0) {
    }
    close_ends();
}

// Call after the last fork. The children's reads end only when every child has also reached wait()
// or ended, since each inherited a write end.
void StartGate::open() {
    close_ends();
}

std::vector<int> exit_codes_of(const std::vector<pid_t>& children) {
    std::vector<int> codes;
    for (const pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        codes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    return codes;
}

platform::TimeSeconds ScaledClock::now() {
    return static_cast<platform::TimeSeconds>(std::time(nullptr));
}

void ScaledClock::sleep_ms(int milliseconds) {
    // Multiplies before dividing to keep fractions of a millisecond: 2500 ms at scale 2 is 1250000
    // microseconds, split into 1 s and 250000000 ns.
    const long micros = static_cast<long>(milliseconds) * 1000 / scale_;
    timespec left{micros / 1'000'000, (micros % 1'000'000) * 1000};
    // nanosleep stores the unslept time in `left`, so an interrupted pause resumes instead of
    // starting over.
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace kz::testing
