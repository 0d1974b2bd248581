// How the door ends: fatal start-up errors, and the one exit path that every end takes.
#pragma once

#include <string>

#include "door/run/door_run.h"

namespace kz::door {

// The start-up error report on the local console (never the caller's line): the plain title,
// "Error: <message>", the usage text; then the door ends with exit code 255.
[[noreturn]] void fatal_usage(DoorRun& run, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// fatal_usage for a file that cannot be used: below the "Error: " line the report says which
// path was tried (as the system found it, from the root), and the call log's end line adds it.
[[noreturn]] void fatal_usage_on_file(DoorRun& run, const std::string& file, const char* format,
                                      ...) __attribute__((format(printf, 3, 4)));

// The usage text of the error report; --help shows it too, after the title.
extern const char* const kDoorUsageText;

// What `kzp --help` writes: the plain title, the usage text, the two standard options.
std::string door_help_text();

// Ends the door with `code`: after a caller with ANSI the console's attributes are reset
// (ESC[0m, on the console only), the console is flushed, then std::exit runs the exit handlers
// (the line's close once registered, door/line/caller_io.h; the terminal restore).
[[noreturn]] void end_run(DoorRun& run, int code);

}  // namespace kz::door
