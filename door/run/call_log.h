// The call log: what the door did on each call, one line per event, for the sysop. It is kept
// only when kzp.ctl names a file with `call_log`; several nodes may share one file.
//
// A line is   <mark> <dd Mon hh:mm:ss> KZP<node> <text>   as BBS programs write their logs,
// with the mark '+' for the call's start and end, '#' for a download or a pointer reset and
// '!' for a problem shown to the caller, one told to the sysop alone, or an end by an error
// exit; the node is the task number (none for 0):
//   + 25 Dec 09:15:44 KZP2 Call begins: Joe Caller, remote, 38400 baud
//   + 25 Dec 09:15:44 KZP3 Call begins: Tom Telnet, remote, telnet
//   # 25 Dec 09:17:02 KZP2 Download: 3 areas, 45 messages, bundle 12345 bytes, archive 4567
//     bytes, Zmodem (Z): sent                                       (one line in the file)
//   # 25 Dec 09:16:30 KZP2 Pointer reset: 7 days back, 2 areas, 2 pointers moved
//   ! 25 Dec 09:17:40 KZP2 Problem: No archiver is defined in KZ's control file, ...
//   + 25 Dec 09:18:10 KZP2 Call ends: quit
//   ! 25 Dec 09:18:10 KZP2 Call ends: exit code 1, ERROR WHILE READING FILE - Record Number 1024
// Each line reaches the file in one append, so lines of several nodes never mix. Every byte
// of a line's text that could act on a terminal (C0 controls, DEL, 0x80-0x9F) becomes '?', so
// no name or text from a caller or a file can end a line early, forge one or carry an escape.
// A log that cannot be opened or written is told once on the console and is then left alone;
// it never ends or changes the call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kz::platform {
struct ProgramEnd;
}

namespace kz::door {

struct DoorRun;

// What the log keeps for the run.
struct CallLogState {
    int fd = -1;             // the open log; -1 when there is none (not asked for, or failed)
    bool failed = false;     // the log failed and was told once: no more attempts
    std::string end_reason;  // how the call ends, when the code that ends it has said
    // The download in progress, for its line.
    int download_messages = 0;
    std::int64_t bundle_bytes = -1;
    std::int64_t archive_bytes = -1;  // -1 while no archive has been measured
};

// Opens run.settings.call_log_path for appending when it is set, and makes the call's end line
// be written at every later exit. Called once, right after the control file is read.
void open_call_log(DoorRun& run);

// The start of the call: the node, the caller's name, local or remote, the rate.
void log_call_start(DoorRun& run);

// A problem shown to the caller (report_problem's message).
void log_problem(DoorRun& run, std::string_view message);

// A problem told to the sysop alone, on the console; the caller sees nothing of it.
void log_sysop_problem(DoorRun& run, std::string_view text);

// Says how the call ends before the code that ends it exits ("quit", "carrier lost"); an end
// that nobody explained is logged with its exit code.
void note_call_end(CallLogState& log, std::string_view reason);

// The download's facts as they become known: the messages exported (and the bundle's size, from
// run.paths.bundle_text_path), then the archive's size.
void note_download_export(DoorRun& run, int messages);
void note_download_archive(CallLogState& log, std::int64_t bytes);

// The download's line, with its result ("sent", "refused for time", ...).
void log_download(DoorRun& run, std::string_view result);

// A pointer reset of `areas` selected areas to `days` days back, `moved` of their pointers
// moved (the others stayed: no message that young, or the pointer could not be stored).
void log_pointer_reset(DoorRun& run, int days, int areas, int moved);

// The result text of a transfer that ran (or failed to start) as `end` says, with `carrier`
// whether the caller was still on the line after it.
std::string transfer_result(const platform::ProgramEnd& end, bool carrier);

// The log line for `text` at `when` (local time) from node `task_number` with `mark`,
// its text's control bytes replaced, ending in "\n".
std::string call_log_line(char mark, std::int64_t when, int task_number, std::string_view text);

}  // namespace kz::door
