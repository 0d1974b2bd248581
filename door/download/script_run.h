// The sysop's scripts pack.cmd and dload.cmd, run by the command interpreter.
//
// The interpreter is an executable named CMD.EXE found along PATH (as the platform's
// program start finds it), run as   CMD.EXE /c <script> <arguments...>;  without one, /bin/sh runs
// the script as sh <script> <arguments...>.  Either is started directly with that vector and waited
// for, so no shell ever reads a command line the door built. The script's path and every argument
// are handed over in the system's path form, so that a Linux script gets paths it can open.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "door/line/caller_line.h"
#include "door/run/door_options.h"
#include "platform/program.h"

namespace kz::door {

// Where the script's standard streams come from and go to.
struct ScriptStreams {
    platform::ChildStream input;
    platform::ChildStream output;
    platform::ChildStream error;
    // The script is handed the caller's line (input and output are the line's descriptor):
    // the line runs it (the serial port's run_program_on_line), so that a telnet line
    // relays for it.
    bool on_line = false;
    // When above 0, the largest file the script and its programs may write (the program
    // start's file_size_limit).
    std::int64_t file_size_limit = 0;
};

// The program and argument vector that run `script_path` with `arguments`, as described above.
platform::ProgramStart script_start(const std::string& script_path,
                                    const std::vector<std::string>& arguments,
                                    const ScriptStreams& streams);

// Runs the script and waits for it. The local keyboard is lent to the script meanwhile (the
// console's lending) and taken back afterwards. Returns how the interpreter ended.
[[nodiscard]] platform::ProgramEnd run_script(CallerLine& line, const std::string& script_path,
                                              const std::vector<std::string>& arguments,
                                              const ScriptStreams& streams);

// Runs the transfer script `script_path` on the caller's line as
//   <protocol_key> <file_path> <options.port_number + 1> [<options.baud_text>]
// (no fourth argument without a rate), the port suspended meanwhile. The script's input and
// output are the line's descriptor, and the line runs it, when the port has one; else both are
// /dev/null. `error` and `file_size_limit` are as ScriptStreams has them.
[[nodiscard]] platform::ProgramEnd run_transfer_script(CallerLine& line, const DoorOptions& options,
                                                       const std::string& script_path,
                                                       const std::string& protocol_key,
                                                       const std::string& file_path,
                                                       platform::ChildStream error,
                                                       std::int64_t file_size_limit);

// The stream a script gets for the local console: the door's own descriptor, or /dev/null
// when the console is the caller's line (nothing meant for the console may reach the caller).
platform::ChildStream console_stream_for_script(const CallerLine& line);

// The same for the door's descriptor `fd` (1 or 2) of a script that runs under a file size
// limit: /dev/null as well where that descriptor is a regular file (a console logged to a
// file), which the limit would bind too, so that the script's first message past the limit
// would end it.
platform::ChildStream limited_console_stream(const CallerLine& line, int fd);

}  // namespace kz::door
