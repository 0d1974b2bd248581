// A program the caller starts at their own terminal in the middle of a call, as a terminal
// program runs a plain rz for a download: the program gets a pseudo-terminal of its own, and a
// byte pump copies what arrives on the caller's end of the line to that terminal and what the
// program writes there back to the line, every byte as it is and nothing else. The program's
// terminal is raw from the start; the program sets whatever mode it wants on it, and the line's
// own modes are never touched. Nothing about the program's protocol is known here: what it
// sends and what it gets are its own.
#pragma once

#include <string>
#include <vector>

#include "testsupport/test_support.h"

namespace kz::testing {

// Runs `argv` (argv[0] a path) in `cwd` with its standard input and output on its own
// terminal, pumping bytes between that terminal and `line` (the caller's end: the master side
// of the door's pseudo-terminal, or a socket) until the program has ended and what it wrote
// has gone to the line. A program still running after `timeout_seconds` is killed. Bytes that
// arrive on the line after the program's end are left there for the caller. Returns the exit
// code (128 + signal when killed) and the program's standard error.
ProcessResult run_on_own_terminal(const std::vector<std::string>& argv, const std::string& cwd,
                                  int line, int timeout_seconds = 60);

}  // namespace kz::testing
