// The telnet transfer relay against a raw line, over a loopback TCP connection, for a 10 MB
// file of random bytes:
// - the relay alone: a program (cat) writes the file to the caller, once with the socket as its
//   standard output (a raw line, no telnet) and once through the relay (a raw pseudo-terminal,
//   every 0xFF doubled on the socket). The caller's end is a reader process that takes the
//   bytes in (through the telnet filter on the telnet line) and reports their count and a
//   checksum, which must match the file's. The time runs from the program's start to the
//   reader's last byte.
// - the transfer: an unmodified sz sends the file to rz behind the test's client (the caller's
//   end, carrying the bytes between the socket and rz), once with sz on the socket itself and a
//   client that speaks no telnet, once with sz behind the relay (in a door process of its own)
//   and the client speaking telnet. The received file must equal the sent one. The time runs
//   from the start to the end of both.
//
// Usage: relay_bench [megabytes]   (default 10)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/program.h"
#include "platform/telnet_filter.h"
#include "platform/telnet_relay.h"
#include "testsupport/loopback_tcp.h"
#include "testsupport/telnet_client.h"
#include "testsupport/test_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace kz::platform;

constexpr int kRuns = 5;

struct Digest {
    std::uint64_t count = 0;
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    void add(const std::string& bytes) {
        count += bytes.size();
        for (char byte : bytes) hash = (hash ^ static_cast<std::uint8_t>(byte)) * 1099511628211ull;
    }
};

// The reader process: standard input to its end, through the filter when `telnet`.
int read_line(bool telnet) {
    TelnetFilter filter;
    filter.set_line_ends(false);
    Digest digest;
    std::vector<std::uint8_t> buffer(std::size_t{64} * 1024);
    std::string data, replies;
    for (;;) {
        const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), stdin);
        if (got == 0) break;
        data.clear();
        if (telnet)
            filter.take(buffer.data(), got, data, replies);
        else
            data.assign(reinterpret_cast<const char*>(buffer.data()), got);
        digest.add(data);
    }
    std::printf("%llu %llu\n", static_cast<unsigned long long>(digest.count),
                static_cast<unsigned long long>(digest.hash));
    return 0;
}

// One transfer; the seconds it took, or a negative value when the reader got other bytes.
double transfer(const std::string& self, const std::string& file, const Digest& expected,
                bool telnet, const std::string& report) {
    const kz::testing::TcpConnection tcp = kz::testing::make_tcp_connection();
    ProgramStart reader;
    reader.path = self;
    reader.arguments = {self, telnet ? "--read-telnet" : "--read-raw"};
    reader.input = descriptor_stream(tcp.caller_end);
    const int report_fd = open_file(report, Access::write, Create::truncate);
    reader.output = descriptor_stream(report_fd);
    RunningProgram running_reader;
    if (start_program(reader, running_reader) != 0) return -1;
    (void)close_file(tcp.caller_end);  // the reader's copy lives on in the child
    (void)close_file(report_fd);       // as above

    ProgramStart cat;
    cat.path = find_on_path("cat");
    cat.arguments = {"cat", file};
    const Clock::time_point start = Clock::now();
    if (telnet) {
        TelnetFilter filter;
        filter.opening();
        if (!run_program_relayed(tcp.door_end, filter, cat).program.succeeded()) return -1;
    } else {
        cat.output = descriptor_stream(tcp.door_end);
        if (!run_program(cat).succeeded()) return -1;
    }
    (void)close_file(tcp.door_end);  // the reader sees the end either way
    if (!wait_program(running_reader).succeeded()) return -1;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    unsigned long long count = 0, hash = 0;
    const std::string line = kz::testing::read_bytes(report);
    if (std::sscanf(line.c_str(), "%llu %llu", &count, &hash) != 2 || count != expected.count ||
        hash != expected.hash)
        return -1;
    return seconds;
}

// The door's side of a telnet transfer: sz through the relay on the socket that is standard
// input.
int door_side(const std::string& file) {
    TelnetFilter filter;
    filter.opening();
    ProgramStart sz;
    sz.path = find_on_path("sz");
    sz.arguments = {"sz", "-q", file};
    sz.error = null_stream();
    const RelayEnd end = run_program_relayed(0, filter, sz);
    return end.program.succeeded() && !end.hung_up ? 0 : 1;
}

// One Zmodem transfer of `file` into the directory `into`; the seconds it took, or a negative
// value when it failed or the received file differs.
double zmodem(const std::string& self, const std::string& file, const std::string& into,
              const std::string& data, bool telnet) {
    const kz::testing::TcpConnection tcp = kz::testing::make_tcp_connection();
    const std::string received = into + "random.bin";
    (void)remove_file(received);  // an earlier run's, when there is one
    const std::string rz = find_on_path("rz");
    const Clock::time_point start = Clock::now();
    ProgramStart door;
    door.path = telnet ? self : find_on_path("sz");
    door.arguments = telnet ? std::vector<std::string>{self, "--door", file}
                            : std::vector<std::string>{"sz", "-q", file};
    door.input = descriptor_stream(tcp.door_end);
    door.output = telnet ? inherit_stream() : descriptor_stream(tcp.door_end);
    door.error = null_stream();
    RunningProgram running_door;
    if (start_program(door, running_door) != 0) return -1;
    (void)close_file(tcp.door_end);  // the door's copy lives on in the child
    // The caller's end is the same client process both times: on the raw line it passes
    // every byte as it is.
    kz::testing::TelnetClient client(tcp.caller_end, kz::testing::TelnetClient::LineEnd::cr_nul,
                                     telnet);
    const bool received_well = client.run_behind({rz, "-y", "-q"}, into, 600) == 0;
    const bool sent_well = wait_program(running_door).succeeded();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!received_well || !sent_well || kz::testing::read_bytes(received) != data) return -1;
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--read-telnet") return read_line(true);
    if (argc == 2 && std::string(argv[1]) == "--read-raw") return read_line(false);
    if (argc == 3 && std::string(argv[1]) == "--door") return door_side(argv[2]);
    const long megabytes = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 10;
    if (megabytes <= 0) {
        // A diagnostic: nowhere to report its own failure.
        (void)std::fprintf(stderr, "usage: relay_bench [megabytes]\n");
        return 2;
    }
    const auto size_mb = static_cast<double>(megabytes);
    kz::testing::TempDir dir;
    std::string data(static_cast<std::size_t>(megabytes) * 1024 * 1024, '\0');
    std::mt19937_64 random(1);
    for (char& byte : data) byte = static_cast<char>(random() & 0xFF);
    kz::testing::write_bytes(dir.file("random.bin"), data);
    Digest expected;
    expected.add(data);

    std::printf("%ld MB of random bytes (0xFF: %llu), %d runs\n", megabytes,
                static_cast<unsigned long long>(std::count(data.begin(), data.end(), '\xff')),
                kRuns);
    std::printf("run  raw socket (s)  MB/s   telnet relay (s)  MB/s   relay/raw\n");
    for (int run = 1; run <= kRuns; ++run) {
        const double raw =
            transfer(argv[0], dir.file("random.bin"), expected, false, dir.file("report"));
        const double relay =
            transfer(argv[0], dir.file("random.bin"), expected, true, dir.file("report"));
        if (raw < 0 || relay < 0) {
            // A diagnostic: nowhere to report its own failure.
            (void)std::fprintf(stderr, "relay_bench: the reader got other bytes than were sent\n");
            return 1;
        }
        std::printf("%3d  %15.3f  %6.1f  %16.3f  %6.1f  %9.2f\n", run, raw, size_mb / raw, relay,
                    size_mb / relay, raw / relay);
    }
    if (find_on_path("sz").empty() || find_on_path("rz").empty()) {
        std::printf("sz and rz (Debian package lrzsz) not found: no Zmodem figures\n");
        return 0;
    }
    kz::testing::make_dir(dir.file("received"));
    std::printf("\nZmodem, sz to rz\n");
    std::printf("run  raw socket (s)  MB/s   telnet relay (s)  MB/s   relay/raw\n");
    for (int run = 1; run <= kRuns; ++run) {
        const std::string into = dir.file("received/");
        const double raw = zmodem(argv[0], dir.file("random.bin"), into, data, false);
        const double relay = zmodem(argv[0], dir.file("random.bin"), into, data, true);
        if (raw < 0 || relay < 0) {
            // A diagnostic: nowhere to report its own failure.
            (void)std::fprintf(stderr, "relay_bench: a Zmodem transfer failed\n");
            return 1;
        }
        std::printf("%3d  %15.3f  %6.1f  %16.3f  %6.1f  %9.2f\n", run, raw, size_mb / raw, relay,
                    size_mb / relay, raw / relay);
    }
    return 0;
}
