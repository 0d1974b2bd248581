// How run_process and PtyCall start a program: pipes on its standard streams, the descriptors
// it is handed, its directory and its extra environment. For the test support's own use.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "testsupport/test_support.h"

namespace kz::testing {

struct StartedChild {
    pid_t pid = -1;  // -1: nothing was started (no pipes, or no fork)
    int in = -1;     // the write end of its standard input
    int out = -1;    // the read ends of its standard output and error
    int err = -1;
};

// Starts `argv` (argv[0] a path) with options.cwd, options.env and options.descriptors;
// `line` (when >= 0) is handed over as descriptor `line_descriptor` before those. The program
// gets SIGPIPE's default handling back. options.stdin_bytes is the caller's to feed.
StartedChild start_child(const std::vector<std::string>& argv, const ProcessOptions& options,
                         int line = -1, int line_descriptor = -1);

}  // namespace kz::testing
