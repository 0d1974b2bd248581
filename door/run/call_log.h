// The call log: what the door did on each call, one line per event, for the sysop. It is kept
// only when kzp.ctl names a file with `call_log`; several nodes may share one file.
//
// A line is   <mark> <dd Mon hh:mm:ss> KZP<node> <text>   as BBS programs write their logs,
// with the mark '+' for the call's start and end, '#' for a download, a reply upload or a
// pointer reset and '!' for a problem shown to the caller, one told to the sysop alone, or an
// end by an error exit; the node is the task number (none for 0):
//   + 25 Dec 09:15:44 KZP2 Call begins: Joe Caller, remote, 38400 baud
//   + 25 Dec 09:15:44 KZP3 Call begins: Tom Telnet, remote, telnet
//   # 25 Dec 09:17:02 KZP2 Download: 3 areas, 45 messages, bundle 12345 bytes, archive 4567
//     bytes, Zmodem (Z): sent                                       (one line in the file)
//   # 25 Dec 09:16:30 KZP2 Pointer reset: 7 days back, 2 areas, 2 pointers moved
//   # 25 Dec 09:17:20 KZP2 Replies: KZBBS.REP 1234 bytes, protocol Z: 3 saved, 1 refused,
//     0 duplicates                                                  (one line in the file)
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

#include "platform/console.h"

namespace kz::platform {
struct ProgramEnd;
}

namespace kz::door {

// What the log keeps for the run.
struct CallLogState {
    std::string path;  // kzp.ctl's call_log; empty: no log
    // The node every line names, read as each line is written: a drop file may give the node
    // after the log is open. Not owned; null: node 0.
    const int* task_number = nullptr;
    platform::Console* console = nullptr;  // where a failing log is told; not owned
    int fd = -1;             // the open log; -1 when there is none (not asked for, or failed)
    bool failed = false;     // the log failed and was told once: no more attempts
    std::string end_reason;  // how the call ends, when the code that ends it has said
    // The download in progress, for its line.
    int download_messages = 0;
    std::int64_t bundle_bytes = -1;
    std::int64_t archive_bytes = -1;  // -1 while no archive has been measured
};

// Makes `log` the log of the node whose number `task_number` holds (it must outlive the log) in
// the file `path` (empty: none), a failure of which is told on `console`: opens the file for
// appending when there is one, and makes the call's end line be written at every later exit. Called
// once, right after the control file is read. REQUIRES: `log` lives until the program ends.
void open_call_log(CallLogState& log, const std::string& path, const int& task_number,
                   platform::Console* console);

// The start of the call: the node, the caller's name, local or remote (`telnet_line`: over
// telnet), the rate as the command line (or the drop file) gave it (`baud_text`; may be empty).
void log_call_start(CallLogState& log, std::string_view user_name, bool local_mode,
                    bool telnet_line, std::string_view baud_text);

// A problem shown to the caller (report_problem's message).
void log_problem(CallLogState& log, std::string_view message);

// A problem told to the sysop alone, on the console; the caller sees nothing of it.
void log_sysop_problem(CallLogState& log, std::string_view text);

// Says how the call ends before the code that ends it exits ("quit", "carrier lost"); an end
// that nobody explained is logged with its exit code.
void note_call_end(CallLogState& log, std::string_view reason);

// The download's facts as they become known: the messages exported (and the bundle's size, from
// the file `bundle_path`), then the archive's size.
void note_download_export(CallLogState& log, const std::string& bundle_path, int messages);
void note_download_archive(CallLogState& log, std::int64_t bytes);

// The download's line for `area_count` selected areas sent by the protocol `protocol_name`
// (key `protocol_key`), with its result ("sent", "refused for time", ...).
void log_download(CallLogState& log, int area_count, std::string_view protocol_name,
                  std::string_view protocol_key, std::string_view result);

// A pointer reset of `areas` selected areas to `days` days back, `moved` of their pointers
// moved (the others stayed: no message that young, or the pointer could not be stored).
void log_pointer_reset(CallLogState& log, int days, int areas, int moved);

// A reply packet's upload with its result ("KZBBS.REP 1234 bytes, protocol Z: 3 saved, 1
// refused, 0 duplicates", or why nothing was taken).
void log_reply_upload(CallLogState& log, std::string_view result);

// The result text of a transfer that ran (or failed to start) as `end` says, with `carrier`
// whether the caller was still on the line after it.
std::string transfer_result(const platform::ProgramEnd& end, bool carrier);

// The log line for `text` at `when` (local time) from node `task_number` with `mark`,
// its text's control bytes replaced, ending in "\n".
std::string call_log_line(char mark, std::int64_t when, int task_number, std::string_view text);

}  // namespace kz::door
