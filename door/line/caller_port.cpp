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

DoorRun* run_to_close = nullptr;

void close_port_at_exit() {
    if (run_to_close != nullptr) close_port(*run_to_close);
}

}  // namespace

int open_port(DoorRun& run) {
    CallerIoState& io = run.io;
    const std::int64_t number = std::int64_t{run.options.port_number} + 1;
    int result = 1;
    if (io.port != nullptr) {
        if (run.options.open_by_name) {
            // The name takes the number as unsigned: -P-2 names com4294967295, which no
            // system has.
            const std::string name = "com" + std::to_string(static_cast<std::uint32_t>(number));
            result =
                io.port->port_open_by_name(name.c_str(), &io.port_handle, kBufferSize, kBufferSize);
        } else if (number <= std::numeric_limits<int>::max()) {
            result = io.port->port_open_by_number(static_cast<int>(number), &io.port_handle,
                                                  kBufferSize, kBufferSize);
        }
    }
    if (result != 0) {
        io.port_handle = 0;
        put_console_text(run.io, "! Trouble openning comm port.\n");
        return 255;
    }
    // Nothing may be read from the line twice nor sent to the caller twice.
    if (io.port->uses_console_input()) io.console->leave_out_keyboard();
    if (io.port->uses_console_output()) io.console->leave_out_screen();
    io.port->port_purge(io.port_handle, platform::kPurgeInput);
    return 0;
}

void close_port(DoorRun& run) {
    CallerIoState& io = run.io;
    if (run.options.local_mode || io.port == nullptr || io.port_handle == 0) return;
    io.port->port_close(io.port_handle);
    io.port_handle = 0;
}

void register_close_port(DoorRun& run) {
    run_to_close = &run;
    // Without the handler an end from anywhere in the call would leave the line unrestored.
    if (std::atexit(close_port_at_exit) != 0)
        fatal_usage(fatal_report(run), "Cannot register the exit handler");
}

}  // namespace kz::door
