#include "testsupport/terminal_pump.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/terminal_modes.h"
#include "testsupport/child_start.h"
#include "testsupport/test_support.h"

namespace kz::testing {

namespace {

// The pump looks at both sides once every kTickMs, as a terminal program that works in ticks
// does, and then moves everything waiting. A peer that throws away what it wrote before the
// other end has read it (sz flushes its line as it ends) loses those bytes here as it does at
// a real caller's end, every time rather than by chance.
constexpr int kTickMs = 20;

constexpr std::uint8_t kIac = 255;
constexpr std::uint8_t kSb = 250;
constexpr std::uint8_t kSe = 240;
constexpr std::uint8_t kWill = 251;

// The data bytes of a telnet stream, commands taken out; the state carries over.
class TelnetData {
  public:
    void take(const char* bytes, std::size_t count, std::string& data) {
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t byte = static_cast<std::uint8_t>(bytes[i]);
            switch (state_) {
                case State::data:
                    if (byte == kIac)
                        state_ = State::command;
                    else
                        data.push_back(static_cast<char>(byte));
                    break;
                case State::command:
                    if (byte == kIac) {
                        data.push_back(static_cast<char>(byte));
                        state_ = State::data;
                    } else if (byte >= kWill) {
                        state_ = State::option;
                    } else if (byte == kSb) {
                        state_ = State::sub;
                    } else {
                        state_ = State::data;
                    }
                    break;
                case State::option:
                    state_ = State::data;
                    break;
                case State::sub:
                    if (byte == kIac) state_ = State::sub_command;
                    break;
                case State::sub_command:
                    state_ = byte == kSe ? State::data : State::sub;
                    break;
            }
        }
    }

  private:
    enum class State { data, command, option, sub, sub_command };
    State state_ = State::data;
};

// The line as the program's terminal sees it: plain, or a telnet connection.
struct Line {
    int fd;
    bool telnet;
    TelnetData commands;
};

// Copies everything waiting on the line to the program's terminal, adding the bytes the
// program got to `passed`. False when the line has closed.
bool line_to_program(Line& line, int terminal, std::size_t& passed) {
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(line.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return true;
        if (n <= 0) return false;
        std::string data;
        if (line.telnet)
            line.commands.take(buf, static_cast<std::size_t>(n), data);
        else
            data.assign(buf, static_cast<std::size_t>(n));
        if (!write_all(terminal, data.data(), data.size())) return false;
        passed += data.size();
    }
}

// Copies everything the program has written to the line. False when the program's terminal
// has closed (EIO once its side has gone).
bool program_to_line(int terminal, const Line& line) {
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(terminal, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return true;
        if (n <= 0) return false;
        std::string out;
        for (ssize_t i = 0; i < n; ++i) {
            out.push_back(buf[i]);
            if (line.telnet && static_cast<std::uint8_t>(buf[i]) == kIac) out.push_back(buf[i]);
        }
        // A line the door has closed shows in what the test reads next.
        (void)write_all(line.fd, out.data(), out.size());
    }
}

bool has_input(int fd) {
    pollfd waiting{fd, POLLIN, 0};
    return ::poll(&waiting, 1, 0) > 0;
}

}  // namespace

OwnTerminalResult run_on_own_terminal(const std::vector<std::string>& argv, int line_fd,
                                      const OwnTerminal& run) {
    OwnTerminalResult result;
    int terminal = -1, program_side = -1;
    if (::openpty(&terminal, &program_side, nullptr, nullptr, nullptr) != 0) return result;
    ::fcntl(terminal, F_SETFD, FD_CLOEXEC);
    ::fcntl(program_side, F_SETFD, FD_CLOEXEC);
    (void)platform::make_terminal_raw(program_side);
    (void)::signal(SIGPIPE, SIG_IGN);  // fails only for a bad signal number
    ProcessOptions options;
    options.cwd = run.cwd;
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

    Line line{line_fd, run.telnet, {}};
    const int line_flags = ::fcntl(line.fd, F_GETFL);
    ::fcntl(line.fd, F_SETFL, line_flags | O_NONBLOCK);
    ::fcntl(terminal, F_SETFL, ::fcntl(terminal, F_GETFL) | O_NONBLOCK);
    const std::int64_t deadline = now_ms() + run.timeout_seconds * 1000LL;
    bool terminal_open = true;
    int errors = child.err;
    int status = 0;
    bool ended = false;
    bool stopped = false;
    while (now_ms() < deadline && (terminal_open || errors >= 0)) {
        ::usleep(kTickMs * 1000);
        // Once the program has ended, what the line brings is no longer its.
        if (!ended && ::waitpid(child.pid, &status, WNOHANG) == child.pid) ended = true;
        if (terminal_open) {
            const bool program_wrote = has_input(terminal);
            if (program_wrote) terminal_open = program_to_line(terminal, line);
            if (terminal_open && !ended) (void)line_to_program(line, terminal, result.from_line);
            // Ended and written out (a child of its own may still hold the terminal: the
            // program's end is enough).
            if (ended && !program_wrote) terminal_open = false;
        }
        if (errors >= 0 && has_input(errors)) {
            char buf[4096];
            const ssize_t n = ::read(errors, buf, sizeof buf);
            if (n <= 0) {
                ::close(errors);
                errors = -1;
            } else {
                result.err.append(buf, static_cast<std::size_t>(n));
            }
        }
        if (!ended && run.stop_after > 0 && result.from_line >= run.stop_after) {
            stopped = true;
            break;
        }
    }
    if (line_flags != -1) ::fcntl(line.fd, F_SETFL, line_flags);
    ::close(terminal);
    if (errors >= 0) ::close(errors);
    if (!ended && (stopped || ::waitpid(child.pid, &status, WNOHANG) != child.pid)) {
        ::kill(child.pid, SIGKILL);
        ::waitpid(child.pid, &status, 0);
    }
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

}  // namespace kz::testing
