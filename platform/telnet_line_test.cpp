// The Linux line on a real loopback TCP connection, the test holding the caller's client end:
// a telnet line and, for comparison, the same socket taken as raw bytes.
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/serial_port.h"
#include "platform/telnet_filter.h"
#include "testsupport/loopback_tcp.h"
#include "testsupport/test_support.h"

namespace kz::platform {
namespace {

using namespace telnet;

std::string cmd(std::uint8_t verb, std::uint8_t option) {
    return {static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)};
}

constexpr std::uint8_t kTerminalType = 24;
constexpr std::uint8_t kWindowSize = 31;

class LineOnSocket {
  public:
    explicit LineOnSocket(LineKind kind) : port(make_system_serial_port("", kind)) {
        const kz::testing::TcpConnection tcp = kz::testing::make_tcp_connection();
        client = tcp.caller_end;
        door_end = tcp.door_end;
        if (port->port_open_by_number(tcp.door_end + 1, &handle, 2100, 2100) != 0) std::abort();
    }
    ~LineOnSocket() {
        port->port_close(handle);
        if (client >= 0) ::close(client);
    }
    void send(const std::string& bytes) const {
        ASSERT_TRUE(kz::testing::write_all(client, bytes.data(), bytes.size()));
    }
    // Reads at the client until `count` bytes have come (or 5 s without any).
    std::string receive(std::size_t count) const {
        std::string out;
        while (out.size() < count) {
            pollfd p{client, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0) break;
            char buf[256];
            const ssize_t n = ::read(client, buf, std::min(sizeof buf, count - out.size()));
            if (n <= 0) break;
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }
    // What the door's side reads now, waiting until `count` data bytes are there (or 5 s).
    std::string read(std::size_t count) const {
        std::string out;
        for (int polls = 0; out.size() < count && polls < 500; ++polls) {
            std::uint8_t block[64];
            std::uint16_t got = 0;
            port->port_read_block(handle, block, sizeof block, &got);
            out.append(reinterpret_cast<char*>(block), got);
            if (got == 0) ::usleep(10'000);
        }
        return out;
    }
    void write(const std::string& bytes) const {
        for (char byte : bytes) port->port_write_char(handle, static_cast<std::uint8_t>(byte));
    }

    std::unique_ptr<SerialPort> port;
    std::uint16_t handle = 0;
    int client = -1;
    int door_end = -1;  // owned by the port
};

TEST(TelnetLine, NegotiatesFiltersAndDoubles) {
    LineOnSocket line(LineKind::telnet);
    const std::string opening =
        cmd(kWill, kBinary) + cmd(kWill, kSuppressGoAhead) + cmd(kWill, kEcho) + cmd(kDo, kBinary);
    EXPECT_EQ(line.receive(opening.size()), opening);

    // A client's answers and requests, then keys with its line ends and a 0xFF.
    line.send(cmd(kDo, kBinary) + cmd(kDo, kSuppressGoAhead) + cmd(kDo, kEcho) +
              cmd(kWill, kBinary) + cmd(kWill, kTerminalType) + "a\r" + std::string(1, '\0') +
              "\xff\xff"
              "b\r\n");
    EXPECT_EQ(line.read(5),
              "a\r\xff"
              "b\r");
    line.write("x\xffy");
    // The refusal came first; nothing else was answered.
    EXPECT_EQ(line.receive(7), cmd(kDont, kTerminalType) + "x\xff\xffy");

    // A purge drops the data and still answers; a command it cuts in two is still one.
    line.send("junk" + cmd(kWill, kWindowSize) + "more\xff");
    pollfd arrived{line.door_end, POLLIN, 0};
    ASSERT_EQ(::poll(&arrived, 1, 5000), 1);
    line.port->port_purge(line.handle, 3);
    EXPECT_EQ(line.port->port_peek(line.handle), kNoByte);
    EXPECT_EQ(line.receive(3), cmd(kDont, kWindowSize));
    line.send(cmd(kDo, kTerminalType).substr(1) + "k");
    EXPECT_EQ(line.read(1), "k");
    EXPECT_EQ(line.receive(3), cmd(kWont, kTerminalType));

    EXPECT_EQ(line.port->port_carrier(line.handle), 1);
    ::close(line.client);
    line.client = -1;
    EXPECT_EQ(line.port->port_carrier(line.handle), 0);
}

TEST(TelnetLine, WithoutTelnetEveryBytePasses) {
    LineOnSocket line(LineKind::raw);
    const std::string request = cmd(kDo, kEcho) + "\xff\xff\r" + std::string(1, '\0');
    line.send(request);
    EXPECT_EQ(line.read(request.size()), request);
    line.write("x\xffy");
    EXPECT_EQ(line.receive(3), "x\xffy");  // nothing sent at the open, nothing doubled
}

}  // namespace
}  // namespace kz::platform
