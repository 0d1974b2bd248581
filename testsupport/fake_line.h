// A caller's line and a local console that tests script and inspect, for driving the door's
// caller I/O without a terminal.
#pragma once

#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/serial_port.h"

namespace kz::testing {

// Input arrives in chunks: each read_block (or each read_char run) takes from the first chunk
// only, so one chunk is what has arrived by one pass of a wait. An empty chunk is a pass in
// which nothing arrived.
class FakeSerialPort final : public platform::SerialPort {
  public:
    int port_open_by_name(const char* name, std::uint16_t* handle, int, int) override {
        opened_name = name;
        if (fail_open) return 1;
        *handle = 7;
        open = true;
        return 0;
    }
    int port_open_by_number(int number, std::uint16_t* handle, int, int) override {
        opened_number = number;
        if (fail_open) return 1;
        *handle = 7;
        open = true;
        return 0;
    }
    void port_close(std::uint16_t) override {
        open = false;
        ++close_count;
        // A death test's child reports here that its exit handler ran.
        // A diagnostic: nowhere to report its own failure.
        if (announce_close) (void)std::fputs("[port closed]", stderr);
    }
    int port_carrier(std::uint16_t) override {
        ++carrier_checks;
        if (carrier_checks_before_loss >= 0 && carrier_checks > carrier_checks_before_loss)
            carrier = false;
        return carrier ? 1 : 0;
    }
    int port_peek(std::uint16_t) override {
        if (input.empty()) return platform::kNoByte;
        if (input.front().empty()) {  // a pass in which nothing arrived
            input.pop_front();
            return platform::kNoByte;
        }
        return static_cast<unsigned char>(input.front()[0]);
    }
    int port_read_char(std::uint16_t h) override {
        const int byte = port_peek(h);
        if (byte != platform::kNoByte) input.front().erase(0, 1);
        if (!input.empty() && input.front().empty()) input.pop_front();
        return byte;
    }
    void port_read_block(std::uint16_t, std::uint8_t* buffer, int max_count,
                         std::uint16_t* count) override {
        *count = 0;
        if (input.empty()) return;
        std::string& chunk = input.front();
        const std::size_t n = std::min(chunk.size(), static_cast<std::size_t>(max_count));
        chunk.copy(reinterpret_cast<char*>(buffer), n);
        chunk.erase(0, n);
        *count = static_cast<std::uint16_t>(n);
        if (chunk.empty()) input.pop_front();
    }
    void port_write_char(std::uint16_t, std::uint8_t ch) override { sent += static_cast<char>(ch); }
    void port_purge(std::uint16_t, int which) override {
        purges.push_back(which);
        if (on_purge) on_purge();
        input.clear();
    }
    void port_suspend(std::uint16_t) override { suspended = true; }
    void port_resume(std::uint16_t) override {
        suspended = false;
        if (hang_up_while_suspended) carrier = false;
        input.insert(input.end(), input_after_resume.begin(), input_after_resume.end());
        input_after_resume.clear();
    }
    int line_descriptor(std::uint16_t) const override { return line_fd; }
    bool uses_console_input() const override { return is_console_input; }
    bool uses_console_output() const override { return is_console_output; }

    std::deque<std::string> input;
    // Chunks that arrive once the line is taken back from another program (what the caller's
    // side still sends after a transfer).
    std::deque<std::string> input_after_resume;
    std::string sent;
    bool carrier = true;
    int carrier_checks = 0;
    int carrier_checks_before_loss = -1;  // >= 0: carrier drops after this many checks
    bool fail_open = false;
    bool open = false;
    bool suspended = false;
    bool hang_up_while_suspended = false;  // the caller hangs up while another program has the line
    bool announce_close = false;
    bool is_console_input = false;
    bool is_console_output = false;
    int close_count = 0;
    int line_fd = -1;  // what line_descriptor gives: a descriptor the test holds, or none
    std::string opened_name;
    int opened_number = 0;
    std::vector<int> purges;
    std::function<void()> on_purge;  // runs at each purge, before the input goes
};

// Keys are given one per poll: kNoKey entries are polls with nothing waiting. When the list
// runs out, every poll gives kNoKey, or kKeyboardEnded when `ends` is set.
class FakeConsole final : public platform::Console {
  public:
    void write(const char* bytes, std::size_t n) override {
        if (screen_left_out) return;
        screen.append(bytes, n);
        // Console output: nowhere to report its own failure.
        if (mirror_to_stderr) (void)std::fwrite(bytes, 1, n, stderr);
    }
    void flush() override {}
    int poll_key() override {
        if (keyboard_left_out) return platform::kNoKey;
        if (keys.empty()) return ends ? platform::kKeyboardEnded : platform::kNoKey;
        const int key = keys.front();
        keys.pop_front();
        return key;
    }
    void leave_out_keyboard() override { keyboard_left_out = true; }
    void leave_out_screen() override { screen_left_out = true; }
    void lend_keyboard() override { ++keyboard_lent; }
    void take_back_keyboard() override { ++keyboard_taken_back; }

    std::string screen;
    std::deque<int> keys;
    bool ends = false;
    bool keyboard_left_out = false;
    bool screen_left_out = false;
    int keyboard_lent = 0;
    int keyboard_taken_back = 0;
    bool mirror_to_stderr = false;  // lets a death test's expectation see the screen
};

}  // namespace kz::testing
