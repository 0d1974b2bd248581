// Opening and closing the caller's line.
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "door/line/caller_io.h"
#include "door/run/exit_path.h"

namespace kz::door {

namespace {

// What the door asks of the line library on every open.
constexpr int kBufferSize = 2100;

CallerLine* line_to_close = nullptr;

void close_port_at_exit() {
    if (line_to_close != nullptr) close_port(*line_to_close);
}

}  // namespace

int open_port(CallerLine& line, const DoorOptions& options) {
    const std::int64_t number = std::int64_t{options.port_number} + 1;
    int result = 1;
    if (line.port != nullptr) {
        if (options.open_by_name) {
            // The name takes the number as unsigned: -P-2 names com4294967295, which no
            // system has.
            const std::string name = "com" + std::to_string(static_cast<std::uint32_t>(number));
            result = line.port->port_open_by_name(name.c_str(), &line.port_handle, kBufferSize,
                                                  kBufferSize);
        } else if (number <= std::numeric_limits<int>::max()) {
            result = line.port->port_open_by_number(static_cast<int>(number), &line.port_handle,
                                                    kBufferSize, kBufferSize);
        }
    }
    if (result != 0) {
        line.port_handle = 0;
        put_console_text(line, "! Trouble openning comm port.\n");
        return 255;
    }
    // Nothing may be read from the line twice nor sent to the caller twice.
    if (line.port->uses_console_input()) line.console->leave_out_keyboard();
    if (line.port->uses_console_output()) line.console->leave_out_screen();
    line.port->port_purge(line.port_handle, platform::kPurgeInput);
    return 0;
}

void close_port(CallerLine& line) {
    if (line.local_mode || line.port == nullptr || line.port_handle == 0) return;
    line.port->port_close(line.port_handle);
    line.port_handle = 0;
}

void register_close_port(CallerLine& line) {
    line_to_close = &line;
    // Without the handler an end from anywhere in the call would leave the line unrestored.
    if (std::atexit(close_port_at_exit) != 0)
        fatal_usage({line.console, line.call_log, line.ansi}, "Cannot register the exit handler");
}

}  // namespace kz::door
