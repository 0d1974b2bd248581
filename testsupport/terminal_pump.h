// A program the caller starts at their own terminal in the middle of a call, as a terminal
// program runs a plain rz for a download: the program gets a pseudo-terminal of its own, and a
// byte pump copies what arrives on the caller's end of the line to that terminal and what the
// program writes there back to the line, every byte as it is and nothing else (on a telnet
// connection, the telnet commands taken out and 0xFF undoubled on the way in, 0xFF doubled on
// the way out, as a telnet client carries a transfer). The program's terminal is raw from the
// start; the program sets whatever mode it wants on it, and the line's own modes are never
// touched. Nothing about the program's protocol is known here: what it sends and what it gets
// are its own.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kz::testing {

struct OwnTerminal {
    std::string cwd;           // where the program runs (and stores what it receives)
    int timeout_seconds = 60;  // a program still running after this is killed
    bool telnet = false;       // the line is a telnet connection
    // When not 0: the caller stops the program (SIGKILL) in the middle of its work, once this
    // many of the line's bytes (telnet data) have reached it.
    std::size_t stop_after = 0;
};

struct OwnTerminalResult {
    int exit_code = -1;         // the exit code, 128 + signal when killed; -1 when not started
    std::string err;            // the program's standard error
    std::size_t from_line = 0;  // the line's bytes (telnet data) that reached the program
};

// Runs `argv` (argv[0] a path) in run.cwd with its standard input and output on its own
// terminal, pumping bytes between that terminal and `line` (the caller's end: the master side
// of the door's pseudo-terminal, or a socket) until the program has ended and what it wrote
// has gone to the line, or until the program is stopped (run.stop_after) or killed for its
// time. Bytes that arrive on the line after the program's end are left there for the caller;
// the line stays open, its file status flags as they were.
OwnTerminalResult run_on_own_terminal(const std::vector<std::string>& argv, int line,
                                      const OwnTerminal& run);

}  // namespace kz::testing
