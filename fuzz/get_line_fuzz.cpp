// Line input from a caller who sends any bytes, in any bursts: get_line again and again until
// the input runs out and the caller hangs up. Every line fits its buffer, and the only end is
// the carrier-loss exit (code 0).
//
// The input is a list of bursts: a length byte (its low six bits; 0 is a pass in which nothing
// arrived) and that many bytes.
#include <cstdlib>
#include <deque>
#include <string>

#include "door/call/door_run.h"
#include "door/line/caller_io.h"
#include "fuzz/fuzz_harness.h"
#include "testsupport/fake_line.h"

using namespace kz;

namespace {

// A line whose bursts arrive one per read, and whose carrier drops once all have been read.
class BurstLine final : public platform::SerialPort {
  public:
    std::deque<std::string> bursts;

    int port_open_by_name(const char*, std::uint16_t*, int, int) override { return 1; }
    int port_open_by_number(int, std::uint16_t*, int, int) override { return 1; }
    void port_close(std::uint16_t) override {}
    int port_carrier(std::uint16_t) override { return bursts.empty() ? 0 : 1; }
    int port_peek(std::uint16_t) override {
        drop_empty_front();
        return bursts.empty() || bursts.front().empty()
                   ? platform::kNoByte
                   : static_cast<unsigned char>(bursts.front()[0]);
    }
    int port_read_char(std::uint16_t handle) override {
        const int byte = port_peek(handle);
        if (byte != platform::kNoByte) bursts.front().erase(0, 1);
        return byte;
    }
    void port_read_block(std::uint16_t, std::uint8_t* buffer, int max_count,
                         std::uint16_t* count) override {
        *count = 0;
        if (bursts.empty()) return;
        std::string& burst = bursts.front();
        const std::size_t n = std::min(burst.size(), static_cast<std::size_t>(max_count));
        burst.copy(reinterpret_cast<char*>(buffer), n);
        burst.erase(0, n);
        *count = static_cast<std::uint16_t>(n);
        if (burst.empty()) bursts.pop_front();
    }
    void port_write_char(std::uint16_t, std::uint8_t) override {}
    void port_purge(std::uint16_t, int) override { bursts.clear(); }
    void port_suspend(std::uint16_t) override {}
    void port_resume(std::uint16_t) override {}
    int line_descriptor(std::uint16_t) const override { return -1; }
    bool uses_console_input() const override { return false; }
    bool uses_console_output() const override { return false; }

  private:
    // An empty burst is one read that finds nothing; the next look finds the burst after it.
    void drop_empty_front() {
        if (!bursts.empty() && bursts.front().empty()) bursts.pop_front();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::set_up_harness();
    BurstLine line;
    fuzz::ByteReader input(data, size);
    while (input.rest_size() > 0) {
        std::string burst;
        const int length = input.take_byte() & 0x3F;
        for (int i = 0; i < length && input.rest_size() > 0; ++i)
            burst += static_cast<char>(input.take_byte());
        line.bursts.push_back(burst);
    }
    // A few polls with nothing before the caller hangs up.
    line.bursts.push_back("");
    line.bursts.push_back("");

    testing::FakeConsole console;
    door::DoorRun run;
    run.line.console = &console;
    run.line.port = &line;
    run.line.port_handle = 1;
    run.line.end_time = platform::now_seconds() + 3600;
    run.line.warning_pending = false;
    const int end = fuzz::run_to_end({0}, [&] {
        for (;;) {
            door::get_line(run.line);
            if (run.line.input_line.size() >= door::kLineBufferSize) std::abort();
        }
    });
    if (end != 0) std::abort();
    return 0;
}
