// Keys and lines from the caller or the local keyboard, with the carrier and time watch.
#include <array>
#include <cstdint>

#include "door/line/caller_io.h"
#include "door/run/call_log.h"
#include "door/run/exit_path.h"
#include "door/text/colours.h"
#include "platform/clock.h"
#include "platform/file.h"

namespace kz::door {

namespace {

constexpr int kKeyWaitMs = 100;
constexpr int kLineWaitMs = 1;
constexpr std::uint8_t kBackspace = 8;
// What today's terminals send for their Backspace key (xterm, tmux, PuTTY, telnet clients);
// it erases as 8 does.
constexpr std::uint8_t kDelete = 127;
constexpr std::uint8_t kCarriageReturn = 13;

[[noreturn]] void carrier_lost(CallerLine& line) {
    tell_call_end(line, "carrier lost");
    put_console_text(line, kCarrierLostText);
    end_run(line.console, line.ansi, 0);
}

bool carrier_present(CallerLine& line) {
    return line.port != nullptr && line.port->port_carrier(line.port_handle) != 0;
}

// The console's picture of a byte the caller typed: as it is when it cannot act on the
// sysop's terminal, else a visible stand-in in the ^X and M-^X notation of `cat -v`.
std::string console_picture(std::uint8_t byte) {
    if ((byte >= 0x20 && byte <= 0x7E) || byte >= 0xA0)
        return std::string(1, static_cast<char>(byte));
    if (byte == 0x7F) return "^?";
    if (byte >= 0x80) return std::string("M-^") + static_cast<char>(byte - 0x80 + 0x40);
    return std::string("^") + static_cast<char>(byte + 0x40);
}

// Echoes one typed byte: to the caller as it is, to the console as its picture. A NUL is
// echoed as nothing, as text stops at a NUL.
void echo_typed(CallerLine& line, std::uint8_t byte) {
    if (byte == 0) return;
    if (!line.local_mode && line.port != nullptr && line.port_handle != 0)
        line.port->port_write_char(line.port_handle, byte);
    put_console_text(line, console_picture(byte));
}

bool is_backspace(std::uint8_t byte) {
    return byte == kBackspace || byte == kDelete;
}

// The problem as the caller sees it: `message` + "!" in blinking bright red, then
// press_a_key.
void show_problem(CallerLine& line, std::string_view message) {
    set_colour(line, kProblemColour);
    put_format(line, "%.*s!\r\n", static_cast<int>(message.size()), message.data());
    press_a_key(line);
}

}  // namespace

int poll_key(CallerLine& line) {
    if (!line.local_mode) {
        if (!carrier_present(line)) return kCarrierLost;
        if (line.port->port_peek(line.port_handle) != platform::kNoByte) {
            const int byte = line.port->port_read_char(line.port_handle);
            if (byte != platform::kNoByte) return byte;
        }
    }
    const int key = line.console->poll_key();
    if (key == platform::kKeyboardEnded) return line.local_mode ? kCarrierLost : kNoKeyWaiting;
    return key;
}

int get_key(CallerLine& line) {
    for (;;) {
        const int key = poll_key(line);
        if (key == kCarrierLost) carrier_lost(line);
        if (check_time_left(line) == 1) end_run(line.console, line.ansi, 0);
        platform::sleep_ms(kKeyWaitMs);
        if (key != kNoKeyWaiting) return key;
    }
}

void press_a_key(CallerLine& line) {
    set_colour(line, kPressAKeyColour);
    put_text(line, "\r\n\r\nPress a key to continue.");
    int key;
    do {
        key = poll_key(line);  // carrier loss ends the wait; the next get_key reports it
        if (check_time_left(line) == 1) end_run(line.console, line.ansi, 0);
        platform::sleep_ms(kKeyWaitMs);
    } while (key == kNoKeyWaiting);
    put_text(line, "\r\n");
    set_colour(line, kNormalColour);
}

void get_line(CallerLine& line) {
    const bool local = line.local_mode;
    std::array<std::uint8_t, kLineBufferSize> line_buffer{};
    std::size_t total = 0;
    std::size_t line_length = 0;
    for (;;) {
        if (!local && !carrier_present(line)) carrier_lost(line);
        if (check_time_left(line) == 1) end_run(line.console, line.ansi, 0);
        const std::size_t start = total;
        if (!local) {
            std::uint16_t count = 0;
            line.port->port_read_block(line.port_handle, line_buffer.data() + total,
                                       static_cast<int>(kLineBufferSize - total), &count);
            total += count > kLineBufferSize - total ? kLineBufferSize - total : count;
        }
        if (total < kLineBufferSize) {
            const int key = line.console->poll_key();
            if (key >= 0) {
                line_buffer[total++] = static_cast<std::uint8_t>(key);
            } else if (key == platform::kKeyboardEnded && local) {
                carrier_lost(line);  // at the console, the end of the keyboard is the hang-up
            }
        }
        // A carriage return among the new bytes ends the line there, even in the pass that
        // fills the buffer; what came after it is dropped.
        std::size_t cr = start;
        while (cr < total && line_buffer[cr] != kCarriageReturn) ++cr;
        if (cr == total && total >= kLineBufferSize) {
            line_length = kLineBufferSize - 1;
            break;
        }
        for (std::size_t i = start; i < cr; ++i) {
            if (is_backspace(line_buffer[i]))
                put_format(line, "%c%c%c", 8, 32, 8);
            else
                echo_typed(line, line_buffer[i]);
        }
        if (cr < total) {
            line_length = cr;
            break;
        }
        platform::sleep_ms(kLineWaitMs);
    }

    std::string& typed = line.input_line;
    typed.clear();
    for (std::size_t i = 0; i < line_length; ++i) {
        if (is_backspace(line_buffer[i])) {
            if (!typed.empty()) typed.pop_back();
        } else {
            typed += static_cast<char>(line_buffer[i]);
        }
    }
    // The line is text: it stops at a NUL.
    const std::size_t nul = typed.find('\0');
    if (nul != std::string::npos) typed.resize(nul);
}

void more_prompt(CallerLine& line) {
    line.more_stopped = false;
    if (line.page_counter < line.lines_per_page) {
        ++line.page_counter;
        return;
    }
    line.page_counter = 0;
    set_colour(line, kMorePromptColour);
    put_text(line, "More [Y/n]?");
    const int key = get_key(line);
    if (key == 'n' || key == 'N') line.more_stopped = true;
    set_colour(line, kNormalColour);
    for (int i = 0; i < 11; ++i) put_format(line, "%c%c%c", 8, 32, 8);
}

void report_problem(CallerLine& line, std::string_view message) {
    if (line.call_log != nullptr) log_problem(*line.call_log, message);
    show_problem(line, message);
}

void report_file_problem(CallerLine& line, std::string_view message, std::string_view file) {
    const std::string tried = platform::absolute_host_path(file);
    put_console_text(line, "\r\n! The path tried: " + tried + "\r\n");
    if (line.call_log != nullptr)
        log_problem(*line.call_log, std::string(message) + " (" + tried + ")");
    show_problem(line, message);
}

}  // namespace kz::door
