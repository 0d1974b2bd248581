// How the door ends: fatal start-up errors, and the one exit path that every end takes.
#pragma once

#include <string>

#include "platform/console.h"

namespace kz::door {

struct CallLogState;  // the call log (call_log.h)

// Where a fatal error is told: the sysop's console (null before there is one: standard output)
// and the call log, which keeps the error as the reason of the call's end line. Neither is
// owned; both outlive the report.
struct FatalReport {
    platform::Console* console = nullptr;
    CallLogState* call_log = nullptr;  // null: no log to tell
    bool ansi = false;                 // the caller's colours have reached the console
};

// The start-up error report on the local console (never the caller's line): the plain title,
// "Error: <message>", the usage text; then the door ends with exit code 255 (end_run).
[[noreturn]] void fatal_usage(const FatalReport& report, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// fatal_usage for a file that cannot be used: below the "Error: " line the report says which
// path was tried (as the system found it, from the root), and the call log's end line adds it.
[[noreturn]] void fatal_usage_on_file(const FatalReport& report, const std::string& file,
                                      const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The usage text of the error report; --help shows it too, after the title.
extern const char* const kDoorUsageText;

// What `kzp --help` writes: the plain title, the usage text, the two standard options.
std::string door_help_text();

// Ends the door with `code`: when the caller's colours reached the console (`ansi`) its
// attributes are reset (ESC[0m, on the console only), the console (null: none yet) is flushed,
// then std::exit runs the exit handlers (the line's close once registered; the terminal
// restore).
[[noreturn]] void end_run(platform::Console* console, bool ansi, int code);

}  // namespace kz::door
