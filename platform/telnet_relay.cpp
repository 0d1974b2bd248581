#include "platform/telnet_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/terminal_modes.h"

namespace kz::platform {

namespace {

// One read from either side. Large, so that a transfer moves in few system calls.
constexpr std::size_t kReadSize = std::size_t{64} * 1024;
// A side is not read while this much of what it sent still waits for the other side: a slow
// receiver slows the sender instead of filling the door's memory.
constexpr std::size_t kMaxQueued = std::size_t{256} * 1024;
// How often the relay looks whether the program has ended while neither side moves (a program
// that left a child of its own holding the terminal).
constexpr int kQuietCheckMs = 100;
constexpr int kFlushWaitMs = 30'000;

// Writes what it can of `queued` to `fd` without waiting and drops it from the queue. False
// when the other end is gone.
bool write_some(int fd, std::string& queued) {
    const ssize_t n = ::write(fd, queued.data(), queued.size());
    if (n > 0) {
        queued.erase(0, static_cast<std::size_t>(n));
        return true;
    }
    return n < 0 && (errno == EAGAIN || errno == EINTR);
}

enum class ReadResult { data, nothing, closed };

ReadResult read_some(int fd, std::uint8_t* buffer, std::size_t& count) {
    const ssize_t n = ::read(fd, buffer, kReadSize);
    if (n > 0) {
        count = static_cast<std::size_t>(n);
        return ReadResult::data;
    }
    count = 0;
    // A terminal whose program side has closed gives EIO; a socket whose caller has gone, 0.
    return n < 0 && (errno == EAGAIN || errno == EINTR) ? ReadResult::nothing : ReadResult::closed;
}

class Relay {
  public:
    Relay(int socket, int terminal, TelnetFilter& filter)
        : socket_(socket), terminal_(terminal), filter_(filter), buffer_(kReadSize) {}

    // Carries bytes until the program's side has closed and all it sent is on the socket, or
    // the program has ended and nothing more comes, or the caller hangs up.
    void run(RunningProgram& running, ProgramEnd& end, bool& ended) {
        for (;;) {
            pollfd fds[2] = {{socket_, 0, 0}, {terminal_open_ ? terminal_ : -1, 0, 0}};
            if (to_program_.size() < kMaxQueued) fds[0].events |= POLLIN;
            if (!to_caller_.empty()) fds[0].events |= POLLOUT;
            if (to_caller_.size() < kMaxQueued) fds[1].events |= POLLIN;
            if (!to_program_.empty()) fds[1].events |= POLLOUT;
            const int ready = ::poll(fds, 2, kQuietCheckMs);
            if (ready < 0 && errno != EINTR) return;
            if (!ended && program_ended(running, end)) ended = true;

            if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) from_caller();
            if (hung_up_) return;
            if ((fds[0].revents & POLLOUT) && !write_some(socket_, to_caller_)) {
                hung_up_ = true;
                return;
            }
            if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) from_program();
            if (hung_up_) return;
            if (terminal_open_ && (fds[1].revents & POLLOUT) && !write_some(terminal_, to_program_))
                terminal_open_ = false;
            if (!terminal_open_) to_program_.clear();
            // The program's side has closed (or the program has ended and is quiet): done once
            // everything it wrote has gone to the caller.
            if (!terminal_open_ || (ended && ready == 0)) {
                flush_to_caller();
                return;
            }
        }
    }

    bool hung_up() const { return hung_up_; }

  private:
    void from_caller() {
        std::size_t count = 0;
        const ReadResult result = read_some(socket_, buffer_.data(), count);
        if (result == ReadResult::closed) {
            hung_up_ = true;
            return;
        }
        filter_.take(buffer_.data(), count, to_program_, to_caller_);
    }

    // A terminal gives a few kilobytes per read: read on while it has more, then pass it on
    // at once.
    void from_program() {
        for (;;) {
            std::size_t count = 0;
            const ReadResult result = read_some(terminal_, buffer_.data(), count);
            if (result == ReadResult::closed) terminal_open_ = false;
            TelnetFilter::escape(buffer_.data(), count, to_caller_);
            if (result != ReadResult::data || to_caller_.size() >= kMaxQueued) break;
        }
        if (!to_caller_.empty() && !write_some(socket_, to_caller_)) hung_up_ = true;
    }

    // The program is gone; what it wrote still goes to the caller, waiting for room (a caller
    // who takes nothing for this long has gone).
    void flush_to_caller() {
        while (!to_caller_.empty()) {
            pollfd p{socket_, POLLOUT, 0};
            if (::poll(&p, 1, kFlushWaitMs) <= 0 || !write_some(socket_, to_caller_)) {
                hung_up_ = true;
                return;
            }
        }
    }

    int socket_;
    int terminal_;
    TelnetFilter& filter_;
    std::vector<std::uint8_t> buffer_;
    std::string to_program_;  // from the caller, commands taken out
    std::string to_caller_;   // from the program, 0xFF doubled; and the filter's replies
    bool terminal_open_ = true;
    bool hung_up_ = false;
};

}  // namespace

RelayEnd run_program_relayed(int socket, TelnetFilter& filter, ProgramStart start) {
    RelayEnd result;
    int terminal = -1, program_side = -1;
    if (::openpty(&terminal, &program_side, nullptr, nullptr, nullptr) != 0) {
        result.program.start_error = errno;
        return result;
    }
    ::fcntl(terminal, F_SETFD, FD_CLOEXEC);
    ::fcntl(program_side, F_SETFD, FD_CLOEXEC);
    // A terminal left in its cooked mode would change the program's binary data on the way
    // (line ends, flow control bytes): the program is not started on it.
    if (make_terminal_raw(program_side) != 0) {
        result.program.start_error = errno;
        ::close(program_side);
        ::close(terminal);
        return result;
    }
    start.input = descriptor_stream(program_side);
    start.output = descriptor_stream(program_side);
    // The terminal is the program's controlling terminal: closing it at a hang-up reaches the
    // program as a hang-up, as a serial line's would.
    start.group = ProgramGroup::session;
    RunningProgram running;
    const int start_error = start_program(start, running);
    // From here the program holds the only copy of its side: when it ends, the terminal
    // reports it.
    ::close(program_side);
    if (start_error != 0) {
        ::close(terminal);
        result.program.start_error = start_error;
        return result;
    }

    const int socket_flags = ::fcntl(socket, F_GETFL);
    ::fcntl(socket, F_SETFL, socket_flags | O_NONBLOCK);
    ::fcntl(terminal, F_SETFL, ::fcntl(terminal, F_GETFL) | O_NONBLOCK);
    filter.set_line_ends(false);
    Relay relay(socket, terminal, filter);
    bool ended = false;
    relay.run(running, result.program, ended);
    filter.set_line_ends(true);
    if (socket_flags != -1) ::fcntl(socket, F_SETFL, socket_flags);
    // A program that closed its side of the terminal may still be on its way out (sz closes
    // its output before it exits). Closing the terminal now would hang it up and end it by
    // SIGHUP, a sound transfer counted as failed: it gets the grace to end by itself first.
    if (!ended && !relay.hung_up()) ended = ended_within(running, result.program, kHangUpGraceMs);
    // A caller who hung up leaves the program a closed line, which ends its transfer.
    ::close(terminal);
    result.hung_up = relay.hung_up();
    // A program whose caller has gone gets a bounded time to end; one that has only closed
    // its terminal is waited for.
    if (!ended)
        result.program = result.hung_up ? end_program_group(running) : wait_program(running);
    return result;
}

}  // namespace kz::platform
