// A transfer program on a telnet line. The program must not write on the socket itself (its
// binary data would be read as telnet commands wherever a 0xFF comes), so it gets a
// pseudo-terminal in raw mode as its standard input and output, and the door carries the
// bytes between that terminal and the socket while the program runs: telnet commands taken out
// (and answered) on the way in, every 0xFF doubled on the way out, every other byte as it is.
#pragma once

#include "platform/program.h"
#include "platform/telnet_filter.h"

namespace kz::platform {

struct RelayEnd {
    ProgramEnd program;    // how the program ended (or why it did not start)
    bool hung_up = false;  // the caller's end closed during the transfer
};

// Starts `start` (its input and output replaced by the terminal, which becomes its controlling
// terminal in a session of its own; its error stream as given) and relays until the program
// has ended and everything it wrote has gone to the socket, or until the caller hangs up: then
// the terminal is closed, which reaches the program as a hang-up (SIGHUP), and the program is
// given a bounded time before its group is ended (end_program_group).
// `filter` carries the line's negotiation state in and out; it sees the received bytes with its
// line ends off (the data is binary) and is put back to collapse line ends afterwards. REQUIRES:
// `socket` is the open telnet line. The socket's blocking mode is as before when this returns.
[[nodiscard]] RelayEnd run_program_relayed(int socket, TelnetFilter& filter, ProgramStart start);

}  // namespace kz::platform
