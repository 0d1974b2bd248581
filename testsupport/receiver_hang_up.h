// A caller who starts a receiver for a download and hangs up in the middle of it: a plain
// program (rz) runs behind the caller's end of the line, as a terminal program runs it, with
// every byte carried between the two unchanged (on a telnet connection, the telnet commands
// taken out and 0xFF undoubled on the way in, 0xFF doubled on the way out); once enough of the
// door's transfer has reached it, the receiver is stopped, the caller types a few bytes, and
// the test hangs the line up.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kz::testing {

struct ReceiverStart {
    std::vector<std::string> argv;  // argv[0] a path: the receiver and its options
    std::string cwd;                // where it runs (and stores what it receives)
    bool telnet = false;            // the line is a telnet connection
    std::size_t stop_after = 0;     // bytes of the door's that reach the receiver before it stops
    std::string typed;              // sent on the line (as they are) once it has stopped
    int timeout_seconds = 30;       // the most it runs
};

// Runs the receiver on `line` (the caller's end: a socket, a pseudo-terminal's master side)
// until start.stop_after bytes from the door have reached it or the time is up, then kills
// the receiver with SIGKILL, reaps it and sends start.typed. The line stays open. Returns the
// number of the door's bytes that reached the receiver.
std::size_t receive_until_hang_up(int line, const ReceiverStart& start);

}  // namespace kz::testing
