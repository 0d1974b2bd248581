#include "platform/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string>

#include "platform/file.h"
#include "platform/signals.h"
#include "platform/telnet_filter.h"
#include "platform/telnet_relay.h"
#include "platform/terminal_modes.h"

namespace kz::platform {

namespace {

constexpr std::uint16_t kLineHandle = 1;
// A line whose other end floods us is drained for at most this many bytes per purge.
constexpr std::size_t kMaxPurge = 1 << 20;
// Received bytes the line holds for the door; beyond them, input waits in the system's
// buffers (and the caller's end is slowed), however fast the caller types.
constexpr std::size_t kMaxPending = 4096;
// How long one byte may wait for room on a line that the BBS handed over non-blocking.
constexpr int kWriteWaitMs = 5000;
// How often the line is looked at for a hang-up while a program it was handed runs.
constexpr int kWatchMs = 100;

// "comN" (any letter case, N >= 1) gives N, anything else 0.
unsigned com_number(const char* name) {
    std::string s(name);
    if (s.size() < 4) return 0;
    for (int i = 0; i < 3; ++i)
        s[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
    if (s.compare(0, 3, "com") != 0) return 0;
    unsigned long n = 0;
    for (std::size_t i = 3; i < s.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return 0;
        n = n * 10 + static_cast<unsigned long>(s[i] - '0');
        if (n > 1000000) return 0;
    }
    return static_cast<unsigned>(n);
}

// True when descriptors a and b are the same file, device or pipe: the same descriptor, a
// copy of it, or the terminal opened twice.
bool same_file(int a, int b) {
    if (a == b) return true;
    struct stat sa, sb;
    return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

class SystemSerialPort final : public SerialPort {
  public:
    SystemSerialPort(std::string door_directory, LineKind kind)
        : door_directory_(std::move(door_directory)), telnet_(kind == LineKind::telnet) {}
    ~SystemSerialPort() override { port_close(kLineHandle); }

    int port_open_by_name(const char* name, std::uint16_t* handle, int, int) override {
        if (fd_ >= 0) return 1;
        const unsigned n = com_number(name);
        std::string device = door_directory_ + name;
        if (!path_exists(device)) {
            if (n == 0) return 1;
            device = "/dev/ttyS" + std::to_string(n - 1);
        }
        // O_NONBLOCK only so that the open does not wait for carrier; cleared at once.
        const int fd =
            ::open(host_path(device).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return 1;
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        return take_line(fd, handle);
    }

    int port_open_by_number(int number, std::uint16_t* handle, int, int) override {
        if (fd_ >= 0) return 1;
        const int fd = number - 1;
        if (fd < 0 || ::fcntl(fd, F_GETFD) == -1) return 1;
        return take_line(fd, handle);
    }

    void port_close(std::uint16_t handle) override {
        if (!valid(handle)) return;
        (void)restore_terminal_mode(mode_slot_);  // reported on stderr by it
        mode_slot_ = -1;
        ::close(fd_);
        fd_ = -1;
        pending_.clear();
    }

    int port_carrier(std::uint16_t handle) override {
        if (!valid(handle) || hangup_received()) return 0;
        if (suspended_) return 1;
        if (modem_status_) {
            int bits = 0;
            if (::ioctl(fd_, TIOCMGET, &bits) == 0) return (bits & TIOCM_CD) ? 1 : 0;
        }
        fill();
        return hung_up_ ? 0 : 1;
    }

    int port_peek(std::uint16_t handle) override {
        if (!valid(handle) || suspended_) return kNoByte;
        if (pending_.empty()) fill();
        return pending_.empty() ? kNoByte : static_cast<unsigned char>(pending_[0]);
    }

    int port_read_char(std::uint16_t handle) override {
        if (!valid(handle) || suspended_) return kNoByte;
        if (pending_.empty()) fill();
        if (pending_.empty()) return kNoByte;
        const int byte = static_cast<unsigned char>(pending_[0]);
        pending_.erase(0, 1);
        return byte;
    }

    void port_read_block(std::uint16_t handle, std::uint8_t* buffer, int max_count,
                         std::uint16_t* count) override {
        *count = 0;
        if (!valid(handle) || suspended_ || max_count <= 0) return;
        if (static_cast<std::size_t>(max_count) > pending_.size()) fill();
        std::size_t n = pending_.size();
        if (n > static_cast<std::size_t>(max_count)) n = static_cast<std::size_t>(max_count);
        if (n > 0xFFFF) n = 0xFFFF;
        pending_.copy(reinterpret_cast<char*>(buffer), n);
        pending_.erase(0, n);
        *count = static_cast<std::uint16_t>(n);
    }

    void port_write_char(std::uint16_t handle, std::uint8_t ch) override {
        if (!valid(handle) || suspended_ || hung_up_) return;
        const std::uint8_t doubled[2] = {ch, ch};
        send_bytes(doubled, telnet_ && ch == telnet::kIac ? 2 : 1);
    }

    void port_purge(std::uint16_t handle, int) override {
        if (!valid(handle) || suspended_) return;
        pending_.clear();
        // On a telnet line the commands among the discarded bytes still count.
        if (is_terminal_ && !telnet_) {
            ::tcflush(fd_, TCIFLUSH);
            return;
        }
        for (std::size_t drained = 0; drained < kMaxPurge && !hung_up_;) {
            fill();
            if (pending_.empty()) break;
            drained += pending_.size();
            pending_.clear();
        }
    }

    void port_suspend(std::uint16_t handle) override {
        if (!valid(handle) || suspended_) return;
        suspended_ = true;
        // The program handed the line reads and writes it as an ordinary blocking descriptor;
        // a line the BBS handed over non-blocking would make it fail at its first read.
        status_flags_ = ::fcntl(fd_, F_GETFL);
        if (status_flags_ != -1 && (status_flags_ & O_NONBLOCK))
            ::fcntl(fd_, F_SETFL, status_flags_ & ~O_NONBLOCK);
    }

    void port_resume(std::uint16_t handle) override {
        if (!valid(handle) || !suspended_) return;
        suspended_ = false;
        if (status_flags_ != -1) ::fcntl(fd_, F_SETFL, status_flags_);
        // The transfer program may have left the terminal in a mode of its own.
        if (is_terminal_) (void)make_terminal_raw(fd_);  // as at open
    }

    int line_descriptor(std::uint16_t handle) const override { return valid(handle) ? fd_ : -1; }

    ProgramEnd run_program_on_line(std::uint16_t handle, const ProgramStart& start) override {
        if (!valid(handle)) return SerialPort::run_program_on_line(handle, start);
        if (!telnet_) return run_watched(start);
        const RelayEnd end = run_program_relayed(fd_, filter_, start);
        if (end.hung_up) hung_up_ = true;
        return end.program;
    }

    bool uses_console_input() const override { return fd_ >= 0 && is_console_input_; }
    bool uses_console_output() const override { return fd_ >= 0 && is_console_output_; }

  private:
    bool valid(std::uint16_t handle) const { return handle == kLineHandle && fd_ >= 0; }

    // The events that tell, without a read, that the caller has hung up: on a socket the peer's
    // close (POLLRDHUP), on a terminal the hang-up (POLLHUP, which poll gives unasked). Bytes
    // still queued on the line do not hide it. Other lines (a pipe) end only at a read of 0.
    bool tells_hang_up(short revents) const {
        return (is_socket_ || is_terminal_) && (revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
    }
    short hang_up_events() const { return is_socket_ ? POLLRDHUP : 0; }

    // True once the caller is known to have gone, looked at without reading the line (which a
    // program may be reading meanwhile); remembered.
    bool seen_hang_up() {
        if (hung_up_ || hangup_received()) return hung_up_ = true;
        if (modem_status_) {
            int bits = 0;
            if (::ioctl(fd_, TIOCMGET, &bits) == 0 && !(bits & TIOCM_CD)) hung_up_ = true;
            return hung_up_;
        }
        pollfd p{fd_, hang_up_events(), 0};
        if (::poll(&p, 1, 0) > 0 && ((p.revents & POLLNVAL) || tells_hang_up(p.revents)))
            hung_up_ = true;
        return hung_up_;
    }

    // A program handed the line itself (a raw socket, a terminal): it runs in a process group
    // of its own, and once the caller hangs up it is given a bounded time and then ended with
    // its group (end_program_group), so that a program that does not notice
    // the hang-up cannot keep the node busy. On the door's controlling terminal the program
    // stays in the door's group, where the terminal's job control expects it.
    ProgramEnd run_watched(ProgramStart start) {
        start.group = is_controlling_terminal_ ? ProgramGroup::door : ProgramGroup::own;
        RunningProgram running;
        const int error = start_program(start, running);
        if (error != 0) return ProgramEnd{error, -1, 0};
        ProgramEnd end;
        while (!program_ended(running, end)) {
            if (seen_hang_up()) return end_program_group(running);
            // A socket or terminal wakes the wait when it hangs up; another line (a pipe, whose
            // POLLHUP tells nothing here and would not go away) is only slept on.
            pollfd p{fd_, hang_up_events(), 0};
            ::poll(&p, is_socket_ || is_terminal_ ? 1 : 0, kWatchMs);
        }
        return end;
    }

    int take_line(int fd, std::uint16_t* handle) {
        fd_ = fd;
        hung_up_ = false;
        suspended_ = false;
        pending_.clear();
        // The BBS may run the door on the caller's line as its standard input and output.
        is_console_input_ = same_file(fd, 0);
        is_console_output_ = same_file(fd, 1);
        is_terminal_ = ::isatty(fd) != 0;
        struct stat st;
        is_socket_ = ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
        is_controlling_terminal_ = is_terminal_ && ::tcgetsid(fd) == ::getsid(0);
        if (is_terminal_) {
            termios mode;
            if (::tcgetattr(fd, &mode) == 0) {
                mode_slot_ = remember_terminal_mode(fd, mode);
                if (mode_slot_ >= 0) (void)make_terminal_raw(fd);  // the line works cooked too
            }
        }
        int bits = 0;
        // A pseudo-terminal answers no modem status; a serial tty does.
        modem_status_ = is_terminal_ && ::ioctl(fd, TIOCMGET, &bits) == 0;
        *handle = kLineHandle;
        if (telnet_) {
            filter_ = TelnetFilter{};
            const std::string opening = filter_.opening();
            send_bytes(reinterpret_cast<const std::uint8_t*>(opening.data()), opening.size());
        }
        return 0;
    }

    // Sends `count` bytes in order, waiting (a while) for room on a non-blocking line. On a
    // line whose other end has gone (EPIPE, EIO) the rest is lost, as on a dead line.
    void send_bytes(const std::uint8_t* bytes, std::size_t count) {
        std::size_t sent = 0;
        while (sent < count) {
            const ssize_t n = ::write(fd_, bytes + sent, count - sent);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) {
                pollfd p{fd_, POLLOUT, 0};
                if (::poll(&p, 1, kWriteWaitMs) > 0 && (p.revents & POLLOUT)) continue;
            }
            return;
        }
    }

    // Moves what has arrived into pending_ (up to kMaxPending) without waiting; notes a
    // hang-up as soon as the line tells it, whatever is still queued (the caller who left is
    // not waited for while the door reads a backlog a byte at a time).
    void fill() {
        if (hung_up_) return;
        pollfd p{fd_, static_cast<short>(POLLIN | hang_up_events()), 0};
        if (::poll(&p, 1, 0) <= 0 || p.revents == 0) return;
        if ((p.revents & POLLNVAL) || tells_hang_up(p.revents)) {
            hung_up_ = true;
            return;
        }
        const std::size_t room = kMaxPending - std::min(pending_.size(), kMaxPending);
        if (room == 0) {
            if (p.revents & (POLLHUP | POLLERR)) hung_up_ = true;
            return;
        }
        std::uint8_t buf[512];
        const ssize_t n = ::read(fd_, buf, std::min(room, sizeof buf));
        if (n > 0 && telnet_) {
            // The data taken out is never more than the bytes read, so room still holds.
            std::string replies;
            filter_.take(buf, static_cast<std::size_t>(n), pending_, replies);
            send_bytes(reinterpret_cast<const std::uint8_t*>(replies.data()), replies.size());
        } else if (n > 0) {
            pending_.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            hung_up_ = true;  // end of file, or EIO once the other end has gone
        }
    }

    std::string door_directory_;
    bool telnet_ = false;
    TelnetFilter filter_;
    int fd_ = -1;
    int mode_slot_ = -1;
    bool is_terminal_ = false;
    bool is_socket_ = false;
    bool is_controlling_terminal_ = false;  // the door's own controlling terminal
    bool is_console_input_ = false;
    bool is_console_output_ = false;
    bool modem_status_ = false;
    bool hung_up_ = false;
    bool suspended_ = false;
    int status_flags_ = -1;  // the line's file status flags before port_suspend
    std::string pending_;    // received, not yet taken
};

}  // namespace

ProgramEnd SerialPort::run_program_on_line(std::uint16_t, const ProgramStart& start) {
    return run_program(start);
}

std::unique_ptr<SerialPort> make_system_serial_port(std::string door_directory, LineKind kind) {
    return std::make_unique<SystemSerialPort>(std::move(door_directory), kind);
}

}  // namespace kz::platform
