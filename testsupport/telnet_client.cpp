/*
 * Plays the caller's end of a socket, with or without telnet. Incoming bytes go from read_once()
 * to take_bytes(), which separates data from commands, keeps the data in data_ and passes option
 * requests to answer(). Tests match against data_ from position_ onward with wait_for() and
 * take(). run_behind() puts a program on the line by setting sink_, which makes take_bytes() copy
 * decoded data into the program's input while the loop there carries its output back.
 */
#include "testsupport/telnet_client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "testsupport/loopback_tcp.h"
#include "testsupport/test_support.h"

namespace kz::testing {

namespace {

constexpr std::uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250,
                       kSe = 240;
constexpr std::uint8_t kBinary = 0, kEcho = 1, kSuppressGoAhead = 3, kTerminalType = 24,
                       kWindowSize = 31;

std::string command(std::uint8_t verb, std::uint8_t option) {
    return {static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)};
}

}  // namespace

TelnetClient::TelnetClient(int socket, LineEnd line_end, bool speaks_telnet)
    : socket_(socket), line_end_(line_end), speaks_telnet_(speaks_telnet) {
    if (!speaks_telnet_) return;
    // The first index of asked_ is the side concerned, 0 for the server and 1 for the client. The
    // marks match the three requests sent below, so that answer() takes the replies to them as
    // settled and sends nothing back.
    asked_[1][kTerminalType] = asked_[1][kWindowSize] = asked_[0][kSuppressGoAhead] = true;
    // The size bytes 0 80 0 24 mean 80 columns by 24 rows; the explicit length 4 keeps the zero
    // bytes in the string.
    send_raw(command(kDo, kSuppressGoAhead) + command(kWill, kTerminalType) +
             command(kWill, kWindowSize) + command(kSb, kWindowSize) +
             std::string("\0\x50\0\x18", 4) + std::string(1, static_cast<char>(kIac)) +
             std::string(1, static_cast<char>(kSe)));
}

TelnetClient::~TelnetClient() {
    hang_up();
}

void TelnetClient::hang_up() {
    if (socket_ >= 0) ::close(socket_);
    // With -1 here a second call, such as the destructor's, closes nothing, and send_raw() and
    // read_once() leave the old descriptor number alone.
    socket_ = -1;
}

void TelnetClient::send_raw(const std::string& bytes) {
    // A door that has closed the connection shows in what the test reads next.
    if (socket_ >= 0) (void)write_all(socket_, bytes.data(), bytes.size());
}

void TelnetClient::type(const std::string& keys) {
    if (!speaks_telnet_) {
        send_raw(keys);
        return;
    }
    std::string out;
    for (char key : keys) {
        // A typed "a\r" goes out as a, CR, NUL or as a, CR, LF. The length argument of 2 is what
        // keeps the NUL in the string.
        if (key == '\r')
            out += line_end_ == LineEnd::cr_nul ? std::string("\r\0", 2) : std::string("\r\n");
        else if (static_cast<std::uint8_t>(key) == kIac)
            out += "\xff\xff";
        else
            out.push_back(key);
    }
    send_raw(out);
}

bool TelnetClient::read_once(int timeout_ms) {
    if (socket_ < 0 || closed_) return false;
    pollfd p{socket_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return false;
    std::uint8_t buf[65536];
    const ssize_t n = ::read(socket_, buf, sizeof buf);
    if (n <= 0) {
        closed_ = true;
        return false;
    }
    take_bytes(buf, static_cast<std::size_t>(n));
    return true;
}

// read_state_ is 0 in data, 1 after an IAC, 2 when the option byte is due, 3 in a subnegotiation
// and 4 after an IAC inside one. It is a member so that a sequence split between reads resumes:
// 255 253 at the end of one read and 24 at the start of the next still make one command.
void TelnetClient::take_bytes(const std::uint8_t* bytes, std::size_t count) {
    std::string taken;
    for (std::size_t at = 0; at < count; ++at) {
        if (!speaks_telnet_) {
            taken.append(reinterpret_cast<const char*>(bytes), count);
            break;
        }
        if (read_state_ == 0) {  // plain data up to the next IAC in one piece
            const void* found = std::memchr(bytes + at, kIac, count - at);
            const std::size_t stop =
                found ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - bytes)
                      : count;
            taken.append(reinterpret_cast<const char*>(bytes + at), stop - at);
            at = stop;
            // Without an IAC the piece runs to the end, and bytes[at] below would lie past the
            // bytes received.
            if (at == count) break;
        }
        const std::uint8_t byte = bytes[at];
        switch (read_state_) {
            case 0:
                read_state_ = 1;  // the IAC the piece above stopped at
                break;
            case 1:
                if (byte == kIac) {
                    read_state_ = 0;
                    taken.push_back(static_cast<char>(byte));
                } else if (byte >= kWill && byte <= kDont) {
                    verb_ = byte;
                    read_state_ = 2;
                } else {
                    read_state_ = byte == kSb ? 3 : 0;
                }
                break;
            case 2:
                read_state_ = 0;
                commands_ += command(verb_, byte);
                answer(verb_, byte);
                break;
            case 3:
                if (byte == kIac) read_state_ = 4;
                break;
            case 4:
                read_state_ = byte == kSe ? 0 : 3;
                break;
        }
    }
    data_ += taken;
    // The sink is the test's own pipe: what it missed shows in what the test compares.
    if (sink_ >= 0 && !taken.empty()) (void)write_all(sink_, taken.data(), taken.size());
}

// WILL and WONT concern the server's side, DO and DONT the client's. WILL ECHO, 255 251 1, while
// echo is off is accepted with 255 253 1; the same request again changes nothing and gets no
// reply, which keeps two ends from answering each other endlessly. An unrequested WILL for an
// option outside the agreeable ones gets DONT and leaves the state off, so a repeat is refused
// again.
void TelnetClient::answer(std::uint8_t verb, std::uint8_t option) {
    const bool about_server = verb == kWill || verb == kWont;
    const bool asks_on = verb == kWill || verb == kDo;
    bool& state = about_server ? server_side_[option] : client_side_[option];
    bool& asked = asked_[about_server ? 0 : 1][option];
    if (asked) {  // the answer to the client's own request
        asked = false;
        state = asks_on;
        return;
    }
    const bool agreeable =
        about_server ? (option == kEcho || option == kSuppressGoAhead || option == kBinary)
                     : option == kBinary;
    if (asks_on == state) return;  // no change: no answer
    if (asks_on && !agreeable) {
        send_raw(command(about_server ? kDont : kWont, option));
        return;
    }
    state = asks_on;
    send_raw(command(about_server ? (asks_on ? kDo : kDont) : (asks_on ? kWill : kWont), option));
}

bool TelnetClient::wait_for(const std::string& text, int timeout_seconds) {
    const std::int64_t deadline = now_ms() + timeout_seconds * 1000LL;
    for (;;) {
        // The search starts from position_ over all the data kept, so text split between two reads
        // is found. It comes before the closed_ check, so text that arrived ahead of the close
        // still counts.
        const std::size_t at = data_.find(text, position_);
        if (at != std::string::npos) {
            position_ = at + text.size();
            return true;
        }
        const std::int64_t left = deadline - now_ms();
        if (left <= 0 || closed_) return false;
        read_once(static_cast<int>(left < 100 ? left : 100));
    }
}

void TelnetClient::drain(int quiet_ms) {
    const std::int64_t deadline = now_ms() + 10'000;
    while (now_ms() < deadline && read_once(quiet_ms)) {
    }
}

std::string TelnetClient::take() {
    std::string since = data_.substr(position_);
    position_ = data_.size();
    return since;
}

int TelnetClient::run_behind(const std::vector<std::string>& argv, const std::string& cwd,
                             int timeout_seconds, std::string* error_text) {
    // Each end is close-on-exec: a child that kept its own copy of to_program[1] would never see
    // the end of its input.
    int to_program[2], from_program[2], errors[2];
    if (::pipe2(to_program, O_CLOEXEC) != 0 || ::pipe2(from_program, O_CLOEXEC) != 0 ||
        ::pipe2(errors, O_CLOEXEC) != 0)
        return -1;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        ::dup2(to_program[0], 0);
        ::dup2(from_program[1], 1);
        ::dup2(errors[1], 2);
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        (void)::signal(SIGPIPE, SIG_DFL);  // fails only for a bad signal number
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(to_program[0]);
    ::close(from_program[1]);
    ::close(errors[1]);
    (void)::signal(SIGPIPE, SIG_IGN);  // fails only for a bad signal number
    // From here take_bytes() also writes newly decoded data to the program's input; what data_
    // already held is not passed on.
    sink_ = to_program[1];
    const std::int64_t deadline = now_ms() + timeout_seconds * 1000LL;
    bool output_open = true, errors_open = true;
    // The loop ends when both output pipes reach end of file, not when the program is seen to
    // exit, so output written just before the exit is still carried.
    while ((output_open || errors_open) && now_ms() < deadline) {
        pollfd fds[3] = {{closed_ ? -1 : socket_, POLLIN, 0},
                         {output_open ? from_program[0] : -1, POLLIN, 0},
                         {errors_open ? errors[0] : -1, POLLIN, 0}};
        if (::poll(fds, 3, 100) <= 0) continue;
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) read_once(0);
        if (closed_ && sink_ >= 0) {
            ::close(sink_);  // the line has closed: so does the program's input
            sink_ = -1;
        }
        std::uint8_t buf[65536];
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::read(from_program[0], buf, sizeof buf);
            if (n <= 0) {
                output_open = false;
            } else {
                std::string escaped;
                for (ssize_t at = 0; at < n; ++at) {
                    escaped.push_back(static_cast<char>(buf[at]));
                    if (buf[at] == kIac && speaks_telnet_)
                        escaped.push_back(static_cast<char>(kIac));
                }
                send_raw(escaped);
            }
        }
        if (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::read(errors[0], buf, sizeof buf);
            if (n <= 0)
                errors_open = false;
            else if (error_text != nullptr)
                error_text->append(reinterpret_cast<char*>(buf), static_cast<std::size_t>(n));
        }
    }
    // Closed before the waitpid below, so a program still reading its input meets the end of it.
    if (sink_ >= 0) ::close(sink_);
    sink_ = -1;
    ::close(from_program[0]);
    ::close(errors[0]);
    // A pipe still open here means the time ran out; a program that this signal ends gives 128 + 9
    // = 137.
    if (output_open || errors_open) ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

}  // namespace kz::testing
