// A program on a telnet line through the relay, over a real loopback TCP connection. The
// client's bytes are on their way before the relay starts and its answer is read after the
// relay has returned, so one thread plays both ends.
#include "platform/telnet_relay.h"

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>

#include "testsupport/loopback_tcp.h"
#include "testsupport/telnet_client.h"
#include "testsupport/test_support.h"

namespace kz::platform {
namespace {

using kz::testing::TelnetClient;

ProgramStart program(std::vector<std::string> arguments) {
    ProgramStart start;
    start.path = find_on_path(arguments[0]);
    start.arguments = std::move(arguments);
    start.error = null_stream();
    return start;
}

// Binary data with every byte the telnet line treats specially, several times over.
std::string binary_data(std::size_t size) {
    std::mt19937 random(7);
    std::string data;
    while (data.size() < size) {
        data.push_back(static_cast<char>(random() & 0xFF));
        if (data.size() % 1000 == 0) data += std::string("\xff\xff\r\0\r\n\r", 7);
    }
    return data;
}

TEST(TelnetRelay, BinaryDataBothWaysAndTheProgramsEnd) {
    const auto tcp = kz::testing::make_tcp_connection();
    TelnetClient client(tcp.caller_end, TelnetClient::LineEnd::cr_nul);
    const std::string data = binary_data(20'000);
    // What the client sends: the data with 0xFF doubled, and a request in the middle.
    std::string escaped;
    TelnetFilter::escape(reinterpret_cast<const std::uint8_t*>(data.data()), 10'000, escaped);
    escaped += "\xff\xfd\x18";  // DO TERMINAL-TYPE
    TelnetFilter::escape(reinterpret_cast<const std::uint8_t*>(data.data()) + 10'000,
                         data.size() - 10'000, escaped);
    client.send_raw(escaped);

    TelnetFilter filter;
    filter.opening();
    const RelayEnd end = run_program_relayed(tcp.door_end, filter,
                                             program({"head", "-c", std::to_string(data.size())}));
    EXPECT_TRUE(end.program.succeeded());
    EXPECT_FALSE(end.hung_up);
    client.drain();
    EXPECT_EQ(client.data().size(), data.size());
    EXPECT_TRUE(client.data() == data);  // every byte back as sent, CR NUL and CR LF too
    // The refusals of the client's greeting and of its request in the middle.
    EXPECT_EQ(client.commands(), "\xff\xfe\x18\xff\xfe\x1f\xff\xfc\x18");

    // Back on the door's side the line ends are one CR again.
    std::string keys, replies;
    const std::string enter("\r\0", 2);
    filter.take(reinterpret_cast<const std::uint8_t*>(enter.data()), 2, keys, replies);
    EXPECT_EQ(keys, "\r");
    ::close(tcp.door_end);
}

// An unmodified sz through the relay to rz behind the caller's telnet client. The relay runs
// in a child process, as the door would, while the test plays the caller.
TEST(TelnetRelay, ZmodemThroughTheRelay) {
    const std::string sz = find_on_path("sz"), rz = find_on_path("rz");
    if (sz.empty() || rz.empty()) GTEST_SKIP() << "sz and rz (Debian package lrzsz) are needed";
    kz::testing::TempDir sending, receiving;
    const std::string data = binary_data(300'000);
    kz::testing::write_bytes(sending.file("random.bin"), data);

    const auto tcp = kz::testing::make_tcp_connection();
    const pid_t door = ::fork();
    ASSERT_GE(door, 0);
    if (door == 0) {
        ::close(tcp.caller_end);
        TelnetFilter filter;
        filter.opening();
        ProgramStart start = program({"sz", sending.file("random.bin")});
        const RelayEnd end = run_program_relayed(tcp.door_end, filter, start);
        ::_exit(end.program.succeeded() && !end.hung_up ? 0 : 1);
    }
    ::close(tcp.door_end);
    TelnetClient client(tcp.caller_end, TelnetClient::LineEnd::cr_nul);
    std::string rz_errors;
    EXPECT_EQ(client.run_behind({rz, "-y"}, receiving.path(), 60, &rz_errors), 0) << rz_errors;
    int status = -1;
    ASSERT_EQ(::waitpid(door, &status, 0), door);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(kz::testing::read_bytes(receiving.file("random.bin")) == data);
}

// sz closes its output and only then exits: closing the terminal in between would hang the
// program up and report a sound transfer as killed by SIGHUP.
TEST(TelnetRelay, AProgramThatClosesItsTerminalBeforeItEndsKeepsItsOwnEnd) {
    const auto tcp = kz::testing::make_tcp_connection();
    TelnetFilter filter;
    const RelayEnd end = run_program_relayed(
        tcp.door_end, filter,
        program({"sh", "-c", "printf done; exec 0<&- 1>&-; sleep 0.3; exit 3"}));
    EXPECT_FALSE(end.hung_up);
    EXPECT_EQ(end.program.signal, 0);
    EXPECT_EQ(end.program.exit_status, 3);
    TelnetClient client(tcp.caller_end, TelnetClient::LineEnd::cr_nul);
    client.drain();
    EXPECT_EQ(client.data(), "done");
    ::close(tcp.door_end);
}

TEST(TelnetRelay, ACallerWhoHangsUpClosesTheProgramsLine) {
    const auto tcp = kz::testing::make_tcp_connection();
    ASSERT_TRUE(kz::testing::write_all(tcp.caller_end, "abc", 3));
    ::close(tcp.caller_end);
    TelnetFilter filter;
    // cat would run for ever on an open line.
    const RelayEnd end = run_program_relayed(tcp.door_end, filter, program({"cat"}));
    EXPECT_TRUE(end.hung_up);
    // It read the end of its input and ended; the relay waited for it.
    EXPECT_EQ(end.program.start_error, 0);
    EXPECT_TRUE(end.program.exit_status >= 0 || end.program.signal != 0);
    ::close(tcp.door_end);
}

// The terminal is the program's controlling terminal: the caller's hang-up reaches the program
// as SIGHUP at once, long before the door would end it. Real time: the door's own SIGHUP comes
// only after a grace of seconds.
TEST(TelnetRelay, TheCallersHangUpReachesTheProgramAsAHangUp) {
    const auto tcp = kz::testing::make_tcp_connection();
    TelnetFilter filter;
    // Reads nothing and never ends unless a signal ends it.
    ProgramStart start = program({"sh", "-c", "while :; do sleep 0.05; done"});
    ::close(tcp.caller_end);
    const auto began = std::chrono::steady_clock::now();
    const RelayEnd end = run_program_relayed(tcp.door_end, filter, start);
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_TRUE(end.hung_up);
    EXPECT_EQ(end.program.signal, SIGHUP);
    EXPECT_LT(took, std::chrono::milliseconds(kHangUpGraceMs / 2));
    ::close(tcp.door_end);
}

// One that takes no notice of the hang-up is ended within the bound.
TEST(TelnetRelay, AProgramThatIgnoresTheHangUpIsEnded) {
    const kz::testing::ScopedScaledClock fast(100);
    const auto tcp = kz::testing::make_tcp_connection();
    TelnetFilter filter;
    ProgramStart start = program({"sh", "-c", "trap '' HUP TERM; while :; do sleep 0.05; done"});
    // The caller hangs up a moment later, once the program has set its traps.
    const pid_t caller = ::fork();
    if (caller == 0) {
        ::usleep(300'000);
        ::_exit(0);
    }
    ::close(tcp.caller_end);
    const RelayEnd end = run_program_relayed(tcp.door_end, filter, start);
    EXPECT_TRUE(end.hung_up);
    EXPECT_EQ(end.program.signal, SIGKILL);
    ::close(tcp.door_end);
    ::waitpid(caller, nullptr, 0);
}

TEST(TelnetRelay, AProgramThatCannotStart) {
    const auto tcp = kz::testing::make_tcp_connection();
    TelnetFilter filter;
    ProgramStart start;
    start.path = "/nonexistent/dload";
    start.arguments = {"dload"};
    const RelayEnd end = run_program_relayed(tcp.door_end, filter, start);
    EXPECT_EQ(end.program.start_error, ENOENT);
    ::close(tcp.door_end);
    ::close(tcp.caller_end);
}

}  // namespace
}  // namespace kz::platform
