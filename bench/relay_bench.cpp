// The telnet transfer relay against a raw line: a program (cat) writes a 10 MB file of random
// bytes to the caller over a loopback TCP connection, once with the socket as its standard
// output (a raw line, no telnet) and once through the relay (a raw pseudo-terminal, every 0xFF
// doubled on the socket). The caller's end is a reader process that takes the bytes in (through
// the telnet filter on the telnet line) and reports their count and a checksum, which must
// match the file's. The time runs from the program's start to the reader's last byte.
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
    std::vector<std::uint8_t> buffer(64 * 1024);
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
    close_file(tcp.caller_end);
    close_file(report_fd);

    ProgramStart cat;
    cat.path = find_on_path("cat");
    cat.arguments = {"cat", file};
    const Clock::time_point start = Clock::now();
    if (telnet) {
        TelnetFilter filter;
        filter.opening();
        run_program_relayed(tcp.door_end, filter, cat);
    } else {
        cat.output = descriptor_stream(tcp.door_end);
        run_program(cat);
    }
    close_file(tcp.door_end);
    wait_program(running_reader);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    unsigned long long count = 0, hash = 0;
    const std::string line = kz::testing::read_bytes(report);
    if (std::sscanf(line.c_str(), "%llu %llu", &count, &hash) != 2 || count != expected.count ||
        hash != expected.hash)
        return -1;
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--read-telnet") return read_line(true);
    if (argc == 2 && std::string(argv[1]) == "--read-raw") return read_line(false);
    const long megabytes = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 10;
    if (megabytes <= 0) {
        std::fprintf(stderr, "usage: relay_bench [megabytes]\n");
        return 2;
    }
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
            std::fprintf(stderr, "relay_bench: the reader got other bytes than were sent\n");
            return 1;
        }
        std::printf("%3d  %15.3f  %6.1f  %16.3f  %6.1f  %9.2f\n", run, raw, megabytes / raw, relay,
                    megabytes / relay, raw / relay);
    }
    return 0;
}
