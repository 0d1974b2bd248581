// The caller's line as the door keeps it for the call: the line and the local console it talks
// through, the terms of the caller's terminal and time, the More prompt's count and the last
// line typed. main fills it once the caller record is read; the line's functions
// (caller_io.h) read and change it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "door/run/call_log.h"
#include "door/run/caller_info.h"
#include "door/run/exit_path.h"
#include "platform/console.h"
#include "platform/serial_port.h"

namespace kz::door {

inline constexpr std::size_t kLineBufferSize = 250;  // get_line's raw bytes; lines hold 249

struct CallerLine {
    // Not owned; both must outlive the run. `port` may stay null in local mode.
    platform::SerialPort* port = nullptr;
    platform::Console* console = nullptr;
    std::uint16_t port_handle = 0;    // 0 while no line is open
    bool local_mode = false;          // -K: the console only, no line, no carrier or time watch
    bool ansi = false;                // the caller's terminal takes ANSI colours
    std::int16_t lines_per_page = 0;  // lines between More prompts (may be -2 or -1)
    std::int64_t end_time = 0;        // seconds since 1970 when the caller's time is up
    bool warning_pending = true;      // the one time warning is still to come
    std::int16_t page_counter = 0;    // lines shown since the last More prompt
    bool more_stopped = false;        // the caller answered N at the last More prompt
    std::string input_line;           // get_line's result, backspaces applied, <= 249 bytes
    // Where problems shown to the caller and the call's end reason go; not owned, may be null.
    CallLogState* call_log = nullptr;
};

// Says how the call ends to the call log, when the line has one.
inline void tell_call_end(CallerLine& line, std::string_view reason) {
    if (line.call_log != nullptr) note_call_end(*line.call_log, reason);
}

// Where a fatal error during the call is told: the line's console and call log.
inline FatalReport fatal_report(const CallerLine& line) {
    return FatalReport{line.console, line.call_log, line.ansi};
}

// The line of the call, once the command line (or the drop file) and the caller are known:
// local mode (-K), the port it talks through (not owned; may be null in local mode), and the
// terms of the caller's terminal and time as the caller record gave them; the one time warning
// is still to come.
inline void set_up_line(CallerLine& line, const CallerInfo& caller, bool local_mode,
                        platform::SerialPort* port) {
    line.local_mode = local_mode;
    line.port = port;
    line.ansi = caller.ansi;
    line.lines_per_page = caller.lines_per_page;
    line.end_time = caller.end_time;
    line.warning_pending = true;
}

}  // namespace kz::door
