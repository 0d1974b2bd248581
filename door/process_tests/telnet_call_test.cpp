// kzp on a telnet connection: a real loopback TCP connection whose accepted end the door adopts
// (-P3 -N, or named by a DOOR32.SYS), the test's telnet client or the system's telnet program at
// the other end; and the same socket without -N (or with raw_socket on).
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbs/caller_record.h"
#include "door/testing/door_test_support.h"
#include "platform/program.h"
#include "testsupport/caller_record_file.h"
#include "testsupport/loopback_tcp.h"
#include "testsupport/pty_call.h"
#include "testsupport/telnet_client.h"
#include "testsupport/test_support.h"

namespace kz::door {
namespace {

using kz::testing::ProcessOptions;
using kz::testing::ProcessResult;
using kz::testing::PtyCall;
using kz::testing::TelnetClient;
using kz::testing::TempDir;

using test::kPlainOpening;

const std::string kOpening("\xff\xfb\x00\xff\xfb\x03\xff\xfb\x01\xff\xfd\x00", 12);

std::string plain_caller_record() {
    CallerRecord r;
    r.user_name = "Joe Caller";
    r.minutes_left = 30;
    r.screen_lines = 24;
    return kz::testing::caller_record_bytes(r);
}

class TelnetCallTest : public ::testing::Test {
  protected:
    TelnetCallTest() {
        kz::testing::copy_file(kz::testing::built_program("door/kzp"), dir_.file("kzp"));
        kz::testing::write_bytes(dir_.file("kzp.ctl"), "multitasker none\ncall_log kz.log\n");
        kz::testing::write_bytes(dir_.file("lastuser.bbs"), plain_caller_record());
        kz::testing::write_bytes(dir_.file("kz_area.dat"), "");
    }
    ~TelnetCallTest() override {
        if (door_end_ >= 0) ::close(door_end_);
    }
    // Starts the door with `door_end` as its descriptor 3. The test keeps its own copy open,
    // as a BBS does that takes the call back when the door ends: the connection closes only
    // when the client hangs up.
    void start(PtyCall& door, int door_end, std::vector<std::string> args) {
        args.insert(args.begin(), dir_.file("kzp"));
        ProcessOptions options;
        options.cwd = dir_.path();
        options.descriptors = {{door_end, 3}};
        door_end_ = door_end;
        ASSERT_TRUE(door.start(args, options, -1));
    }
    TempDir dir_;
    int door_end_ = -1;
};

TEST_F(TelnetCallTest, StartUpOverTelnetShowsWhatARawLineShows) {
    const auto tcp = kz::testing::make_tcp_connection();
    TelnetClient client(tcp.caller_end, TelnetClient::LineEnd::cr_nul);
    PtyCall door;
    start(door, tcp.door_end, {"-P3", "-N", "-B38400"});
    // The caller has no ANSI: the console alone gets ESC [ K before every CR.
    const std::string opening = test::shown_text(kPlainOpening);
    ASSERT_TRUE(client.wait_for(opening));
    EXPECT_EQ(client.data().substr(0, opening.size()), opening);
    // The door's opening, and to the client's requests (DO SGA, WILL TERMINAL-TYPE, WILL
    // WINDOW-SIZE) only the two refusals: the door agrees to suppress go-ahead already.
    EXPECT_EQ(client.commands().substr(0, kOpening.size() + 6),
              kOpening + "\xff\xfe\x18\xff\xfe\x1f");
    client.hang_up();
    const ProcessResult r = door.wait(20);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out.substr(0, kPlainOpening.size()), kPlainOpening);
    EXPECT_NE(kz::testing::read_bytes(dir_.file("kz.log"))
                  .find(" KZP Call begins: Joe Caller, remote, telnet, 38400 baud\n"),
              std::string::npos);
}

TEST_F(TelnetCallTest, WithoutTheOptionTheSocketIsARawLine) {
    const auto tcp = kz::testing::make_tcp_connection();
    // A client that speaks no telnet: every byte as it came.
    TelnetClient client(tcp.caller_end, TelnetClient::LineEnd::cr_nul, false);
    PtyCall door;
    start(door, tcp.door_end, {"-P3", "-B38400"});
    const std::string opening = test::shown_text(kPlainOpening);
    client.wait_for(opening);
    EXPECT_EQ(client.data().substr(0, opening.size()), opening);
    client.hang_up();
    EXPECT_EQ(door.wait(20).exit_code, 0);
}

// The lines of a screen that hold something, without the door's end-of-line erase.
std::vector<std::string> shown_lines(const std::string& screen) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < screen.size()) {
        std::size_t end = screen.find("\r\n", at);
        if (end == std::string::npos) end = screen.size();
        std::string line = screen.substr(at, end - at);
        for (std::size_t erase; (erase = line.find("\x1b[K")) != std::string::npos;)
            line.erase(erase, 3);
        if (!line.empty()) lines.push_back(line);
        at = end + 2;
    }
    return lines;
}

// The system's telnet program (Debian's) on a pseudo-terminal, as a caller runs it, the test
// at its keyboard and screen.
class TelnetProgram {
  public:
    explicit TelnetProgram(int port) {
        const std::string telnet = platform::find_on_path("telnet");
        const std::string port_text = std::to_string(port);
        pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            ::setenv("TERM", "dumb", 1);
            ::execl(telnet.c_str(), "telnet", "127.0.0.1", port_text.c_str(), nullptr);
            ::_exit(127);
        }
    }
    ~TelnetProgram() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) ::close(master_);
    }
    void type(const std::string& keys) const {
        ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    // Waits up to 10 s until `text` is on the screen after what the last wait found.
    bool wait_for(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (screen.find(text, position_) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) return false;
            screen.append(buf, static_cast<std::size_t>(n));
        }
        position_ = screen.find(text, position_) + text.size();
        return true;
    }
    // Reads what the program still shows until it has been quiet for half a second.
    void drain() {
        for (;;) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 500) <= 0) return;
            char buf[4096];
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) return;
            screen.append(buf, static_cast<std::size_t>(n));
        }
    }
    std::string screen;

  private:
    int master_ = -1;
    pid_t pid_ = -1;
    std::size_t position_ = 0;
};

// The caller's telnet program goes into character mode and leaves the echo to the door: every
// key shows once, Enter ends the line, and the screen shows exactly what the door's console
// shows (everything the caller sees).
TEST_F(TelnetCallTest, TheSystemsTelnetProgramAsTheCaller) {
    if (platform::find_on_path("telnet").empty())
        GTEST_SKIP() << "telnet (Debian package inetutils-telnet) is needed";
    const auto listener = kz::testing::listen_on_loopback();
    TelnetProgram caller(listener.port);
    const int door_end = kz::testing::accept_connection(listener);
    ::close(listener.fd);
    ASSERT_GE(door_end, 0);
    ASSERT_TRUE(caller.wait_for("Escape character is"));
    ASSERT_TRUE(caller.wait_for("\r\n"));
    const std::size_t door_screen_starts = caller.screen.size();
    PtyCall door;
    start(door, door_end, {"-P3", "-N"});

    ASSERT_TRUE(caller.wait_for(" Select: "));
    caller.type("c");
    ASSERT_TRUE(caller.wait_for(" -= Configuration Menu =- "));
    ASSERT_TRUE(caller.wait_for(" Select: "));
    caller.type("a");
    ASSERT_TRUE(caller.wait_for("[Q]uit :"));
    caller.type("+");
    ASSERT_TRUE(caller.wait_for(": "));
    caller.type("1 2\r");
    // Echoed by the door alone, and the line ended by the one Enter.
    ASSERT_TRUE(caller.wait_for("1 2\r\n"));
    ASSERT_TRUE(caller.wait_for("[Q]uit :"));
    caller.type("q");
    ASSERT_TRUE(caller.wait_for(" Select: "));
    caller.type("q");
    ASSERT_TRUE(caller.wait_for(" Select: "));
    caller.type("q");
    const ProcessResult r = door.wait(20);
    EXPECT_EQ(r.exit_code, 0);
    caller.drain();
    // Line for line what the door's console shows. The telnet program folds a blank line now
    // and then (a line end that follows the echo of an Enter), so blank lines are not counted.
    EXPECT_EQ(shown_lines(caller.screen.substr(door_screen_starts)), shown_lines(r.out));
    // A telnet caller without a rate is logged as one.
    const std::string log = kz::testing::read_bytes(dir_.file("kz.log"));
    EXPECT_NE(log.find(" KZP Call begins: Joe Caller, remote, telnet\n"), std::string::npos) << log;
}

// A board that writes DOOR32.SYS starts the door with no option at all: comm type 2 names the
// accepted connection's descriptor, which the door adopts as a telnet line (the system's telnet
// program as the caller, in character mode with the door's echo, as with -P3 -N); the caller
// goes by the file's name, and the node and the rate come from it.
TEST_F(TelnetCallTest, ADoor32SysNamesTheSocketAndTheDoorHasNoOption) {
    if (platform::find_on_path("telnet").empty())
        GTEST_SKIP() << "telnet (Debian package inetutils-telnet) is needed";
    ::unlink(dir_.file("lastuser.bbs").c_str());
    kz::testing::write_bytes(dir_.file("kzp.ctl"),
                             "multitasker none\ndrop_file DOOR32.SYS\nsecurity_level 0-255 Normal\n"
                             "call_log calls.log\n");
    kz::testing::write_bytes(dir_.file("DOOR32.SYS"),
                             "2\r\n3\r\n115200\r\nSome BBS 1.0\r\n12\r\nTel Caller\r\nTC\r\n"
                             "20\r\n30\r\n0\r\n4\r\n");
    const auto listener = kz::testing::listen_on_loopback();
    TelnetProgram caller(listener.port);
    const int door_end = kz::testing::accept_connection(listener);
    ::close(listener.fd);
    ASSERT_GE(door_end, 0);
    ASSERT_TRUE(caller.wait_for("Escape character is"));
    ASSERT_TRUE(caller.wait_for("\r\n"));
    const std::size_t door_screen_starts = caller.screen.size();
    PtyCall door;
    start(door, door_end, {});

    ASSERT_TRUE(caller.wait_for(" Select: "));
    caller.type("c");
    ASSERT_TRUE(caller.wait_for(" -= Configuration Menu =- "));
    ASSERT_TRUE(caller.wait_for(" Select: "));
    caller.type("q");
    ASSERT_TRUE(caller.wait_for(" Select: "));
    caller.type("q");
    const ProcessResult r = door.wait(20);
    EXPECT_EQ(r.exit_code, 0);
    caller.drain();
    // No telnet command reached the caller's screen as text, nor a key typed twice: the screen
    // is what the door's console shows.
    EXPECT_EQ(shown_lines(caller.screen.substr(door_screen_starts)), shown_lines(r.out));
    const std::string log = kz::testing::read_bytes(dir_.file("calls.log"));
    EXPECT_NE(log.find("KZP4 Call begins: Tel Caller, remote, telnet, 115200 baud"),
              std::string::npos)
        << log;
    EXPECT_NE(kz::testing::read_bytes(dir_.file("kz_user.dat")).find("Tel Caller"),
              std::string::npos);
}

// With raw_socket on, comm type 2 hands over a raw byte line: a client that speaks no telnet
// gets the door's bytes as they are, no telnet negotiation before them.
TEST_F(TelnetCallTest, ADoor32SysSocketIsRawWithRawSocketOn) {
    ::unlink(dir_.file("lastuser.bbs").c_str());
    kz::testing::write_bytes(dir_.file("kzp.ctl"),
                             "multitasker none\ndrop_file DOOR32.SYS\nsecurity_level 0-255 Normal\n"
                             "raw_socket on\n");
    kz::testing::write_bytes(dir_.file("DOOR32.SYS"),
                             "2\n3\n38400\nSome BBS\n1\nRaw Caller\n\n20\n30\n0\n0\n");
    const auto tcp = kz::testing::make_tcp_connection();
    TelnetClient client(tcp.caller_end, TelnetClient::LineEnd::cr_nul, false);
    PtyCall door;
    start(door, tcp.door_end, {});
    const std::string opening = test::shown_text(kPlainOpening);
    ASSERT_TRUE(client.wait_for(opening));
    EXPECT_EQ(client.data().substr(0, opening.size()), opening);
    client.hang_up();
    EXPECT_EQ(door.wait(20).exit_code, 0);
}

}  // namespace
}  // namespace kz::door
