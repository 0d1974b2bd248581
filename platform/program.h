// Starting another program and waiting for it: the command interpreter that runs the sysop's
// scripts.
//
// A program is started directly with the argument vector it is given (no shell reads a
// command line built from it). It starts with every signal at its default disposition and
// none blocked (the door ignores SIGPIPE and catches others; a child must not inherit that),
// with no descriptor of the door beyond 0, 1 and 2, and with those three as asked. While a
// started program runs, the door ignores SIGINT and SIGQUIT as system(3) does, so that a
// Ctrl-C at the console stops the program (when it runs in the door's process group) and not
// the door.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kz::platform {

// Where one of the program's standard streams comes from or goes to.
struct ChildStream {
    enum class Kind {
        inherit,      // the door's own descriptor of the same number
        null_device,  // /dev/null
        descriptor,   // the door's descriptor `fd`
    };
    Kind kind = Kind::inherit;
    int fd = -1;
};

inline ChildStream inherit_stream() {
    return {};
}
inline ChildStream null_stream() {
    return {ChildStream::Kind::null_device, -1};
}
inline ChildStream descriptor_stream(int fd) {
    return {ChildStream::Kind::descriptor, fd};
}

// Where a started program stands among the door's processes.
enum class ProgramGroup {
    door,     // in the door's own process group and session
    own,      // leads a process group of its own, so that end_program_group reaches all of it
    session,  // leads a session of its own whose controlling terminal is its standard input
              // (a terminal): a hang-up of that terminal reaches it as a hang-up
};

struct ProgramStart {
    std::string path;                    // the file to run, as the system names it
    std::vector<std::string> arguments;  // the argument vector, argument zero first
    ChildStream input;                   // becomes descriptor 0
    ChildStream output;                  // becomes descriptor 1
    ChildStream error;                   // becomes descriptor 2
    ProgramGroup group = ProgramGroup::door;
    // When above 0, the largest file the program (and every program it starts) may write, in
    // bytes (RLIMIT_FSIZE): a write beyond it fails, and the signal SIGXFSZ ends the writer.
    std::int64_t file_size_limit = 0;
};

// How a program ended.
struct ProgramEnd {
    int start_error = 0;   // the errno of a start that failed; 0 when the program ran
    int exit_status = -1;  // its exit status when it ended by exiting, else -1
    int signal = 0;        // the signal that killed it, else 0
    // True only for a program that ran and exited with status 0.
    bool succeeded() const { return start_error == 0 && signal == 0 && exit_status == 0; }
};

// A started program not yet waited for.
struct RunningProgram {
    int pid = -1;
    bool leads_group = false;  // started with a group of its own (its id is the pid)
};

// Starts the program. Returns 0 with `running` set, or the errno of the failure (the file
// cannot be run, no process can be made, a stream cannot be set up) with `running` unset.
// Everything written to the door's standard output so far is flushed first, so that the
// program's output follows it. REQUIRES: descriptors given in `start` are open.
[[nodiscard]] int start_program(const ProgramStart& start, RunningProgram& running);

// Never waits: true, with `end` filled and `running` unset, once the program has ended;
// false while it runs. A program not started counts as ended (start_error EINVAL).
[[nodiscard]] bool program_ended(RunningProgram& running, ProgramEnd& end);

// Polls for the program's end for up to `ms` (through the platform's clock): true, with `end`
// filled and `running` unset, once it has ended; false while it still runs after that.
[[nodiscard]] bool ended_within(RunningProgram& running, ProgramEnd& end, int ms);

// Waits until the program ends (a signal to the door does not cut the wait short) and
// returns how it ended; `running` is unset afterwards.
[[nodiscard]] ProgramEnd wait_program(RunningProgram& running);

// How long end_program_group lets a program whose caller has gone end by itself, and how long
// it waits after each signal; through the platform's clock, so that a test clock shortens them.
inline constexpr int kHangUpGraceMs = 5000;
inline constexpr int kSignalWaitMs = 2000;

// For a program whose caller has gone: waits up to kHangUpGraceMs for it to end by itself,
// then sends its process group SIGHUP, SIGTERM and SIGKILL in turn, each followed by a wait of
// up to kSignalWaitMs, until the program has ended; then SIGKILL ends whatever of its group
// still runs. Returns how the program ended (signal SIGKILL when it could not even be reaped
// after that). `running` is unset afterwards. REQUIRES: started with ProgramGroup::own or
// ProgramGroup::session; otherwise only the program itself is signalled.
ProgramEnd end_program_group(RunningProgram& running);

// start_program, then wait_program. A failed start gives start_error.
[[nodiscard]] ProgramEnd run_program(const ProgramStart& start);

// The first executable regular file named `name` along the PATH environment variable: the
// exact name in every directory of PATH first, then the name in any letter case (in the first
// directory that has one; of several there, the smallest name). An empty PATH entry is the
// current directory. Empty when there is none, or PATH is not set.
std::string find_on_path(std::string_view name);

// A program-built name in the form a started program can use: every '\' becomes '/', the
// directories on the way are found without regard to letter case as the file calls find
// them, and the last component stays as written (the file may not exist yet). A name without
// a directory is given back as written.
std::string argument_path(std::string_view name);

}  // namespace kz::platform
