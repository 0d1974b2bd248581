#include "testsupport/terminal_pump.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/terminal_modes.h"
#include "testsupport/child_start.h"

namespace kz::testing {

namespace {

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The pump looks at both sides once every kTickMs, as a terminal program that works in ticks
// does, and then moves everything waiting. A peer that throws away what it wrote before the
// other end has read it (sz flushes its line as it ends) loses those bytes here as it does at
// a real caller's end, every time rather than by chance.
constexpr int kTickMs = 20;

// Copies everything waiting on `from` to `to`. False when `from` has closed (end of file, or
// EIO from a terminal whose other side has gone).
bool copy_waiting(int from, int to) {
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(from, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return true;
        if (n <= 0) return false;
        (void)write_all(to, buf, static_cast<unsigned long>(n));
    }
}

}  // namespace

ProcessResult run_on_own_terminal(const std::vector<std::string>& argv, const std::string& cwd,
                                  int line, int timeout_seconds) {
    ProcessResult result;
    int terminal = -1, program_side = -1;
    if (::openpty(&terminal, &program_side, nullptr, nullptr, nullptr) != 0) return result;
    ::fcntl(terminal, F_SETFD, FD_CLOEXEC);
    ::fcntl(program_side, F_SETFD, FD_CLOEXEC);
    (void)platform::make_terminal_raw(program_side);
    (void)::signal(SIGPIPE, SIG_IGN);  // fails only for a bad signal number
    ProcessOptions options;
    options.cwd = cwd;
    options.descriptors = {{program_side, 0}, {program_side, 1}};
    const StartedChild child = start_child(argv, options);
    // The program holds the only copy of its side now: its end closes the terminal.
    ::close(program_side);
    if (child.pid < 0) {
        ::close(terminal);
        return result;
    }
    ::close(child.in);
    ::close(child.out);

    const int line_flags = ::fcntl(line, F_GETFL);
    ::fcntl(line, F_SETFL, line_flags | O_NONBLOCK);
    ::fcntl(terminal, F_SETFL, ::fcntl(terminal, F_GETFL) | O_NONBLOCK);
    const std::int64_t deadline = now_ms() + timeout_seconds * 1000LL;
    bool terminal_open = true;
    int errors = child.err;
    int status = 0;
    bool ended = false;
    while (now_ms() < deadline && (terminal_open || errors >= 0)) {
        ::usleep(kTickMs * 1000);
        // Once the program has ended, what the line brings is no longer its.
        if (!ended && ::waitpid(child.pid, &status, WNOHANG) == child.pid) ended = true;
        if (terminal_open) {
            pollfd waiting{terminal, POLLIN, 0};
            const bool program_wrote = ::poll(&waiting, 1, 0) > 0;
            if (program_wrote) terminal_open = copy_waiting(terminal, line);
            if (terminal_open && !ended) (void)copy_waiting(line, terminal);
            // Ended and written out (a child of its own may still hold the terminal: the
            // program's end is enough).
            if (ended && !program_wrote) terminal_open = false;
        }
        if (errors >= 0) {
            pollfd waiting{errors, POLLIN, 0};
            if (::poll(&waiting, 1, 0) > 0) {
                char buf[4096];
                const ssize_t n = ::read(errors, buf, sizeof buf);
                if (n <= 0) {
                    ::close(errors);
                    errors = -1;
                } else {
                    result.err.append(buf, static_cast<std::size_t>(n));
                }
            }
        }
    }
    if (line_flags != -1) ::fcntl(line, F_SETFL, line_flags);
    ::close(terminal);
    if (errors >= 0) ::close(errors);
    if (!ended) {
        if (::waitpid(child.pid, &status, WNOHANG) != child.pid) {
            ::kill(child.pid, SIGKILL);
            ::waitpid(child.pid, &status, 0);
        }
    }
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

}  // namespace kz::testing
