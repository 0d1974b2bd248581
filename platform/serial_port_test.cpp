// The Linux line against a real pseudo-terminal; the test holds the master, as the caller's
// end of the line.
#include "platform/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/signals.h"
#include "testsupport/loopback_tcp.h"
#include "testsupport/test_support.h"

namespace kz::platform {
namespace {

class PseudoTerminal {
  public:
    PseudoTerminal() {
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) std::abort();
    }
    ~PseudoTerminal() {
        if (master >= 0) ::close(master);
        if (slave >= 0) ::close(slave);
    }
    void send(const std::string& bytes) const {
        ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        // Let the bytes cross to the slave side before the door looks.
        pollfd p{slave, POLLIN, 0};
        ::poll(&p, 1, 1000);
    }
    // What the master has received: waits as long as it takes (up to 5 s) for `expected`
    // bytes, then 100 ms for any more.
    std::string received(std::size_t expected = 0) const {
        std::string out;
        for (;;) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, out.size() < expected ? 5000 : 100) <= 0) break;
            char buf[256];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }
    int master = -1;
    int slave = -1;
};

TEST(SerialPort, AdoptsADescriptorInRawModeAndRestoresItAtClose) {
    PseudoTerminal pty;
    termios before;
    ASSERT_EQ(::tcgetattr(pty.slave, &before), 0);
    auto port = make_system_serial_port("");
    std::uint16_t handle = 0;
    ASSERT_EQ(port->port_open_by_number(pty.slave + 1, &handle, 2100, 2100), 0);
    EXPECT_NE(handle, 0);
    EXPECT_FALSE(port->uses_console_input());

    termios raw;
    ASSERT_EQ(::tcgetattr(pty.slave, &raw), 0);
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw.c_iflag & (ICRNL | IXON | ISTRIP), 0u);
    EXPECT_EQ(raw.c_oflag & OPOST, 0u);
    EXPECT_EQ(raw.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));

    port->port_close(handle);
    // The descriptor is closed; its terminal (still open here through the master) has its
    // mode back. Reopen the slave by name to look.
    pty.slave = ::open(::ptsname(pty.master), O_RDWR | O_NOCTTY);
    termios after;
    ASSERT_EQ(::tcgetattr(pty.slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
}

TEST(SerialPort, PeekReadPurgeAndWriteOrder) {
    PseudoTerminal pty;
    auto port = make_system_serial_port("");
    std::uint16_t h = 0;
    ASSERT_EQ(port->port_open_by_number(pty.slave + 1, &h, 2100, 2100), 0);
    EXPECT_EQ(port->port_peek(h), kNoByte);
    EXPECT_EQ(port->port_read_char(h), kNoByte);

    pty.send("a\r\xff\x1b");
    EXPECT_EQ(port->port_peek(h), 'a');
    EXPECT_EQ(port->port_peek(h), 'a');  // a peek leaves the byte
    EXPECT_EQ(port->port_read_char(h), 'a');
    EXPECT_EQ(port->port_read_char(h), '\r');  // no CR-to-LF translation
    std::uint8_t block[8] = {};
    std::uint16_t count = 99;
    port->port_read_block(h, block, 8, &count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(block[0], 0xFF);  // all eight bits
    EXPECT_EQ(block[1], 0x1B);
    port->port_read_block(h, block, 8, &count);
    EXPECT_EQ(count, 0);  // never waits

    pty.send("12345");
    port->port_read_block(h, block, 3, &count);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), count), "123");
    port->port_purge(h, 3);
    EXPECT_EQ(port->port_peek(h), kNoByte);  // the unread "45" is gone

    for (char c : std::string("hello\r\n\a"))
        port->port_write_char(h, static_cast<std::uint8_t>(c));
    EXPECT_EQ(pty.received(8), "hello\r\n\a");  // in order, and no CR added
    EXPECT_EQ(port->port_carrier(h), 1);
    port->port_close(h);
    pty.slave = -1;  // closed with the line
}

TEST(SerialPort, SuspendLeavesTheLineToAnotherProgram) {
    PseudoTerminal pty;
    auto port = make_system_serial_port("");
    std::uint16_t h = 0;
    ASSERT_EQ(port->port_open_by_number(pty.slave + 1, &h, 2100, 2100), 0);
    port->port_suspend(h);
    pty.send("x");
    EXPECT_EQ(port->port_peek(h), kNoByte);
    port->port_write_char(h, 'y');
    EXPECT_EQ(pty.received(), "");
    port->port_resume(h);
    EXPECT_EQ(port->port_read_char(h), 'x');
    port->port_close(h);
    pty.slave = -1;
}

// A socket the BBS handed over non-blocking is blocking for the program that has the line, and
// non-blocking again afterwards.
TEST(SerialPort, TheProgramGetsABlockingLine) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    ASSERT_EQ(::fcntl(pair[0], F_SETFL, ::fcntl(pair[0], F_GETFL) | O_NONBLOCK), 0);
    auto port = make_system_serial_port("");
    std::uint16_t h = 0;
    ASSERT_EQ(port->port_open_by_number(pair[0] + 1, &h, 2100, 2100), 0);
    EXPECT_EQ(pair[0], port->line_descriptor(h));
    port->port_suspend(h);
    EXPECT_EQ(0, ::fcntl(pair[0], F_GETFL) & O_NONBLOCK);
    port->port_resume(h);
    EXPECT_NE(0, ::fcntl(pair[0], F_GETFL) & O_NONBLOCK);
    port->port_close(h);
    EXPECT_EQ(-1, port->line_descriptor(h));
    ::close(pair[1]);
}

// The caller's end goes away, on a pseudo-terminal (the modem hangs up) and on a socket (a
// telnet peer closes): carrier is lost, stays lost, and a write is quietly lost rather than
// the end of the door, both one made before the loss is noticed, which reaches the closed
// line (EPIPE on the socket), and one made after. Only the door's own handling of SIGPIPE
// guards the first: the signal is put back to its default before it is installed.
TEST(SerialPort, CarrierIsLostWhenTheCallersEndGoesAway) {
    struct Line {
        int door_end = -1;
        int caller_end = -1;
    };
    struct Case {
        const char* what;
        Line (*make)();
    };
    const Case cases[] = {
        {"pseudo-terminal",
         [] {
             Line line;
             if (::openpty(&line.caller_end, &line.door_end, nullptr, nullptr, nullptr) != 0)
                 std::abort();
             return line;
         }},
        {"socket",
         [] {
             int pair[2];
             if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) std::abort();
             return Line{pair[0], pair[1]};
         }},
    };
    (void)::signal(SIGPIPE, SIG_DFL);  // fails only for a bad signal number
    install_hangup_handling();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Line line = c.make();
        auto port = make_system_serial_port("");
        std::uint16_t h = 0;
        ASSERT_EQ(port->port_open_by_number(line.door_end + 1, &h, 2100, 2100), 0);
        ASSERT_EQ(::write(line.caller_end, "k", 1), 1);
        pollfd p{line.door_end, POLLIN, 0};
        ::poll(&p, 1, 5000);  // the byte crosses to the door's end
        EXPECT_EQ(port->port_carrier(h), 1);
        EXPECT_EQ(port->port_read_char(h), 'k');
        ::close(line.caller_end);
        port->port_write_char(h, 'y');  // reaches the closed line, and is lost there
        EXPECT_EQ(port->port_carrier(h), 0);
        EXPECT_EQ(port->port_carrier(h), 0);
        port->port_write_char(h, 'z');  // quietly lost
        port->port_close(h);            // closes the door's end with the line
    }
}

// A caller who hangs up behind bytes the door has not read yet: carrier is lost at once, on a
// TCP connection (the caller's close) and on a pseudo-terminal (the master side closed).
TEST(SerialPort, AHangUpBehindQueuedBytesIsSeenAtOnce) {
    for (const bool tcp : {true, false}) {
        SCOPED_TRACE(tcp ? "TCP" : "pseudo-terminal");
        int door_end = -1, caller_end = -1;
        if (tcp) {
            const auto connection = kz::testing::make_tcp_connection();
            door_end = connection.door_end;
            caller_end = connection.caller_end;
        } else {
            ASSERT_EQ(0, ::openpty(&caller_end, &door_end, nullptr, nullptr, nullptr));
        }
        auto port = make_system_serial_port("");
        std::uint16_t h = 0;
        ASSERT_EQ(port->port_open_by_number(door_end + 1, &h, 2100, 2100), 0);
        const std::string typed(2000, 'x');
        ASSERT_TRUE(kz::testing::write_all(caller_end, typed.data(), typed.size()));
        pollfd p{door_end, POLLIN, 0};
        ::poll(&p, 1, 5000);
        EXPECT_EQ(port->port_read_char(h), 'x');
        EXPECT_EQ(port->port_carrier(h), 1);
        ::close(caller_end);
        // The close has crossed once the socket tells it.
        for (int tries = 0; tries < 500 && port->port_carrier(h) != 0; ++tries) ::usleep(10'000);
        EXPECT_EQ(port->port_carrier(h), 0);
        port->port_close(h);
    }
}

// A program handed the raw line that takes no notice of the caller's hang-up (reads nothing,
// never ends) is ended within the bound, in its own process group; carrier is lost after it.
TEST(SerialPort, AProgramOnTheLineIsEndedWhenTheCallerHangsUp) {
    const kz::testing::ScopedScaledClock fast(100);
    const auto connection = kz::testing::make_tcp_connection();
    auto port = make_system_serial_port("");
    std::uint16_t h = 0;
    ASSERT_EQ(port->port_open_by_number(connection.door_end + 1, &h, 2100, 2100), 0);
    ProgramStart start;
    start.path = "/bin/sh";
    start.arguments = {"sh", "-c", "while :; do sleep 0.05; done"};
    start.input = descriptor_stream(connection.door_end);
    start.output = descriptor_stream(connection.door_end);
    port->port_suspend(h);
    ::close(connection.caller_end);
    const ProgramEnd end = port->run_program_on_line(h, start);
    port->port_resume(h);
    EXPECT_EQ(end.start_error, 0);
    EXPECT_EQ(end.signal, SIGHUP);
    EXPECT_EQ(port->port_carrier(h), 0);
    port->port_close(h);
}

// A caller who types far more than the door reads: what has arrived waits in the system's
// buffers rather than piling up in the door, nothing is lost, and a hang-up is still seen.
TEST(SerialPort, AFloodingCallerIsNotBufferedWithoutBound) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    ::fcntl(pair[1], F_SETFL, O_NONBLOCK);
    std::size_t written = 0;
    const std::string chunk(4096, 'f');
    for (ssize_t n; (n = ::write(pair[1], chunk.data(), chunk.size())) > 0;)
        written += static_cast<std::size_t>(n);
    ASSERT_GT(written, 64u * 1024);
    auto port = make_system_serial_port("");
    std::uint16_t h = 0;
    ASSERT_EQ(port->port_open_by_number(pair[0] + 1, &h, 2100, 2100), 0);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(port->port_carrier(h), 1);
    int waiting = 0;
    ASSERT_EQ(::ioctl(pair[0], FIONREAD, &waiting), 0);
    EXPECT_GT(static_cast<std::size_t>(waiting), written - std::size_t{16} * 1024);

    std::size_t taken = 0;
    std::uint8_t block[250];
    for (std::uint16_t count = 1; count > 0; taken += count)
        port->port_read_block(h, block, sizeof block, &count);
    EXPECT_EQ(taken, written);

    ASSERT_EQ(::write(pair[1], chunk.data(), chunk.size()), 4096);
    for (int i = 0; i < 50; ++i) ASSERT_EQ(port->port_carrier(h), 1);
    ::close(pair[1]);
    EXPECT_EQ(port->port_carrier(h), 0);  // with its buffer full, the line still sees it
    port->port_close(h);
}

TEST(SerialPort, HangupSignalIsCarrierLossNotDeath) {
    PseudoTerminal pty;
    EXPECT_EXIT(
        {
            install_hangup_handling();
            auto port = make_system_serial_port("");
            std::uint16_t h = 0;
            if (port->port_open_by_number(pty.slave + 1, &h, 2100, 2100) != 0) std::exit(2);
            if (port->port_carrier(h) != 1) std::exit(3);
            (void)::raise(SIGHUP);  // ends this process; it fails only for a bad signal number
            std::exit(port->port_carrier(h) == 0 && hangup_received() ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(SerialPort, OpenFailures) {
    auto port = make_system_serial_port("");
    std::uint16_t h = 0;
    EXPECT_NE(port->port_open_by_number(0, &h, 2100, 2100), 0);    // descriptor -1
    EXPECT_NE(port->port_open_by_number(900, &h, 2100, 2100), 0);  // not open
    kz::testing::TempDir dir;
    auto named = make_system_serial_port(dir.path());
    EXPECT_NE(named->port_open_by_name("nothing", &h, 2100, 2100), 0);
    EXPECT_EQ(h, 0);
}

TEST(SerialPort, OpensByNameThroughAComSymlinkInTheDoorsDirectory) {
    PseudoTerminal pty;
    kz::testing::TempDir dir;
    ASSERT_EQ(::symlink(::ptsname(pty.master), dir.file("com2").c_str()), 0);
    auto port = make_system_serial_port(dir.path());
    std::uint16_t h = 0;
    ASSERT_EQ(port->port_open_by_name("com2", &h, 2100, 2100), 0);
    port->port_write_char(h, 'n');
    EXPECT_EQ(pty.received(1), "n");
    pty.send("m");
    EXPECT_EQ(port->port_read_char(h), 'm');
    port->port_close(h);

    // The sysop's name in capitals is found as well.
    ASSERT_EQ(::rename(dir.file("com2").c_str(), dir.file("COM2").c_str()), 0);
    ASSERT_EQ(port->port_open_by_name("com2", &h, 2100, 2100), 0);
    port->port_close(h);
}

}  // namespace
}  // namespace kz::platform
