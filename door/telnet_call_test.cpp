// kzp on a telnet connection: a real loopback TCP connection whose accepted end the door adopts
// (-P3 -N), the test's telnet client at the other end; and the same socket without -N.
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/caller_record.h"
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

// The start-up as a caller without ANSI sees it, on any line.
const std::string kPlainStartUp = " \x1b[K\r\n\x1b[K\r\n";

const std::string kOpening("\xff\xfb\x00\xff\xfb\x03\xff\xfb\x01\xff\xfd\x00", 12);

std::string plain_caller_record() {
    CallerRecord r;
    r.user_name = "Joe Caller";
    r.minutes_left = 30;
    r.screen_lines = 24;
    std::string bytes(kCallerRecordSize, '\0');
    encode_caller_record(r, ByteSpan(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()));
    return bytes;
}

class TelnetCallTest : public ::testing::Test {
  protected:
    TelnetCallTest() {
        kz::testing::copy_file(kz::testing::built_program("door/kzp"), dir_.file("kzp"));
        kz::testing::write_bytes(dir_.file("kzp.ctl"), "multitasker none\n");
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
    ASSERT_TRUE(client.wait_for(kPlainStartUp));
    EXPECT_EQ(client.data().substr(0, kPlainStartUp.size()), kPlainStartUp);
    // The door's opening, and to the client's requests (DO SGA, WILL TERMINAL-TYPE, WILL
    // WINDOW-SIZE) only the two refusals: the door agrees to suppress go-ahead already.
    EXPECT_EQ(client.commands().substr(0, kOpening.size() + 6),
              kOpening + "\xff\xfe\x18\xff\xfe\x1f");
    client.hang_up();
    const ProcessResult r = door.wait(20);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out.substr(0, kPlainStartUp.size()), kPlainStartUp);
}

TEST_F(TelnetCallTest, WithoutTheOptionTheSocketIsARawLine) {
    const auto tcp = kz::testing::make_tcp_connection();
    PtyCall door;
    start(door, tcp.door_end, {"-P3", "-B38400"});
    std::string received;
    while (received.size() < kPlainStartUp.size()) {
        pollfd p{tcp.caller_end, POLLIN, 0};
        if (::poll(&p, 1, 10'000) <= 0) break;
        char buf[256];
        const ssize_t n = ::read(tcp.caller_end, buf, sizeof buf);
        if (n <= 0) break;
        received.append(buf, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(received.substr(0, kPlainStartUp.size()), kPlainStartUp);
    ::close(tcp.caller_end);
    EXPECT_EQ(door.wait(20).exit_code, 0);
}

}  // namespace
}  // namespace kz::door
