// What the caller I/O keeps for the run: the caller's line and the local console it talks
// through, the More prompt's count and the last line typed.
#pragma once

#include <cstdint>
#include <string>

#include "platform/console.h"
#include "platform/serial_port.h"

namespace kz::door {

inline constexpr std::size_t kLineBufferSize = 250;  // get_line's raw bytes; lines hold 249

struct CallerIoState {
    // Not owned; both must outlive the run. `port` may stay null in local mode.
    platform::SerialPort* port = nullptr;
    platform::Console* console = nullptr;
    std::uint16_t port_handle = 0;  // 0 while no line is open
    std::int16_t page_counter = 0;  // lines shown since the last More prompt
    bool more_stopped = false;      // the caller answered N at the last More prompt
    std::string input_line;         // get_line's result, backspaces applied, <= 249 bytes
};

}  // namespace kz::door
