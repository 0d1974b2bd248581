/*
 * Starts a child process behind one end of a socket pair and relays bytes between it and the
 * caller's line until enough has gone in, a side closes or the time runs out. Bytes from the line
 * pass through TelnetData first when the line speaks telnet; the child's output goes back with
 * 0xFF doubled in that case. However the relay ended, the child is killed and reaped before the
 * typed bytes are sent, so the relay adds none of its output after them.
 */
#include "testsupport/receiver_hang_up.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>

#include "testsupport/test_support.h"

namespace kz::testing {

namespace {

constexpr std::uint8_t kIac = 255;
constexpr std::uint8_t kSb = 250;
constexpr std::uint8_t kSe = 240;
constexpr std::uint8_t kWill = 251;

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The data bytes of a telnet stream, commands taken out; the state carries over.
class TelnetData {
  public:
    // 65 255 255 66 gives 65 255 66, and 255 251 1 gives nothing. state_ outlives the call, so a
    // command cut by a read boundary, 255 in one read and 251 1 in the next, is still removed
    // whole.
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
                        // Only 251 to 254 get here, since 255 was taken above; each is followed by
                        // one option byte.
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
                    // Only 255 240 closes a subnegotiation; a doubled 255 inside it goes back to
                    // skipping.
                    state_ = byte == kSe ? State::data : State::sub;
                    break;
            }
        }
    }

  private:
    enum class State { data, command, option, sub, sub_command };
    State state_ = State::data;
};

}  // namespace

std::size_t receive_until_hang_up(int line, const ReceiverStart& start) {
    int pair[2];
    // Close-on-exec drops the child's original ends when it execs; the dup2 copies on 0 and 1 do
    // not inherit the flag and stay open.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
    std::vector<char*> args;
    for (const std::string& a : start.argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pair[1], 0);
        ::dup2(pair[1], 1);
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, 2);
        if (::chdir(start.cwd.c_str()) != 0) ::_exit(126);
        (void)::signal(SIGPIPE, SIG_DFL);  // fails only for a bad signal number
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(pair[1]);
    if (pid < 0) {
        ::close(pair[0]);
        return 0;
    }
    const int receiver = pair[0];
    TelnetData telnet;
    std::size_t passed = 0;
    const std::int64_t deadline = now_ms() + start.timeout_seconds * 1000LL;
    while (passed < start.stop_after && now_ms() < deadline) {
        pollfd fds[2] = {{line, POLLIN, 0}, {receiver, POLLIN, 0}};
        // The 100 ms limit brings the loop back to its deadline check when both sides are silent.
        if (::poll(fds, 2, 100) <= 0) continue;
        char buf[4096];
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::read(line, buf, sizeof buf);
            if (n <= 0) break;
            std::string data;
            if (start.telnet)
                telnet.take(buf, static_cast<std::size_t>(n), data);
            else
                data.assign(buf, static_cast<std::size_t>(n));
            if (!write_all(receiver, data.data(), data.size())) break;
            // Counted after telnet commands are removed and in whole reads, so the total can pass
            // stop_after: with 5000 wanted on a plain line, two full reads of 4096 end the loop at
            // 8192.
            passed += data.size();
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::read(receiver, buf, sizeof buf);
            if (n <= 0) break;
            std::string out;
            for (ssize_t i = 0; i < n; ++i) {
                out.push_back(buf[i]);
                if (start.telnet && static_cast<std::uint8_t>(buf[i]) == kIac)
                    out.push_back(buf[i]);
            }
            if (!write_all(line, out.data(), out.size())) break;
        }
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(receiver);
    (void)write_all(line, start.typed.data(), start.typed.size());
    return passed;
}

}  // namespace kz::testing
