/*
 * Turns the events of a call into log lines and appends them to a file through one descriptor in
 * CallLogState. open_call_log must come first: it opens the file and registers an exit handler
 * that writes the closing line. The event functions build their text and pass it to write_line,
 * which adds the mark, time and node. The figures of a download gather in the state until
 * log_download prints them. A descriptor of -1 turns writing off, so callers need not ask whether
 * a log exists.
 */
#include "door/run/call_log.h"

#include <cinttypes>
#include <cstdlib>
#include <string>

#include "common/count_text.h"
#include "door/text/text_format.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/program.h"
#include "platform/program_exit.h"

namespace kz::door {

namespace {

constexpr char kMarkCall = '+';
constexpr char kMarkDownload = '#';
constexpr char kMarkProblem = '!';

// The log that still awaits its end line. An exit handler takes no arguments, so it finds the log
// here; null makes it do nothing.
CallLogState* log_to_end = nullptr;

bool acts_on_a_terminal(unsigned char byte) {
    return byte < 0x20 || (byte >= 0x7F && byte <= 0x9F);
}

// Text for the sysop alone, as the line's put_console_text writes it.
void put_on_console(platform::Console& console, const std::string& text) {
    console.write(text.data(), text.size());
}

// Turns the log off after a failed open, write or handler registration. The descriptor becomes -1,
// which makes later write_line calls return at once, and `failed` keeps the console message from
// being repeated.
void give_up(CallLogState& log) {
    // The log is given up: nothing more goes to it.
    if (log.fd >= 0) (void)platform::close_file(log.fd);
    log.fd = -1;
    if (!log.failed && log.console != nullptr)
        put_on_console(*log.console, "\r\n( Sys Msg:  The call log " + log.path +
                                         " cannot be written; the call goes on without it. )\r\n");
    log.failed = true;
}

void write_line(CallLogState& log, char mark, std::string_view text) {
    if (log.fd < 0) return;
    const std::string line = call_log_line(mark, platform::now_seconds(),
                                           log.task_number != nullptr ? *log.task_number : 0, text);
    if (platform::append_to_file(log.fd, line.data(), line.size()) < 0) give_up(log);
}

// Runs from std::atexit. A reason left by note_call_end wins over the one the exit gives, and the
// bare code is the last resort: code 1 with no reason gives "Call ends: exit code 1". The mark
// follows the code alone, so a noted reason with a nonzero code still gets '!'.
void log_call_end_at_exit() {
    if (log_to_end == nullptr) return;
    CallLogState& log = *log_to_end;
    // Cleared before the work, so a second run of the handler would write no second end line.
    log_to_end = nullptr;
    const int code = platform::exit_code_in_progress();
    std::string text = "Call ends: ";
    const std::string_view reason = platform::exit_reason_in_progress();
    if (!log.end_reason.empty())
        text += log.end_reason;
    else if (!reason.empty())
        text += "exit code " + std::to_string(code) + ", " + std::string(reason);
    else
        text += "exit code " + std::to_string(code);
    write_line(log, code == 0 ? kMarkCall : kMarkProblem, text);
    // The last line is written; a failed close could be told nowhere.
    if (log.fd >= 0) (void)platform::close_file(log.fd);
    log.fd = -1;
}

// A negative count means the size is not known and prints as "-"; an empty file prints as "0
// bytes".
std::string size_text(std::int64_t bytes) {
    return bytes < 0 ? std::string("-") : std::to_string(bytes) + " bytes";
}

}  // namespace

std::string call_log_line(char mark, std::int64_t when, int task_number, std::string_view text) {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const platform::LocalTime t = platform::local_time(when);
    // A month outside 1 to 12 falls back to the first name, which keeps the index inside the
    // table.
    const char* month = kMonths[(t.month >= 1 && t.month <= 12) ? t.month - 1 : 0];
    std::string line = format_text("%c %02d %s %02d:%02d:%02d KZP", mark, t.day, month, t.hour,
                                   t.minute, t.second);
    if (task_number != 0) line += std::to_string(task_number);
    line += ' ';
    // The replacement works byte by byte and before the '\n' is added, so the line holds one line
    // end: "A\nB" becomes "A?B".
    for (char c : text) line += acts_on_a_terminal(static_cast<unsigned char>(c)) ? '?' : c;
    line += '\n';
    return line;
}

void open_call_log(CallLogState& log, const std::string& path, const int& task_number,
                   platform::Console* console) {
    log.path = path;
    log.task_number = &task_number;
    log.console = console;
    // With no path, or while a log already awaits its end line, nothing is opened.
    if (log.path.empty() || log_to_end != nullptr) return;
    log.fd = platform::open_file(log.path, platform::Access::append, platform::Create::if_missing);
    if (log.fd < 0) {
        give_up(log);
        return;
    }
    // Without the handler the log misses the call's end line; the call goes on all the same.
    if (std::atexit(log_call_end_at_exit) != 0) {
        give_up(log);
        return;
    }
    // Set last, so a log given up above is never handed to the exit handler.
    log_to_end = &log;
}

void log_call_start(CallLogState& log, std::string_view user_name, bool local_mode,
                    bool telnet_line, std::string_view baud_text) {
    std::string text = "Call begins: " + std::string(user_name);
    if (local_mode) {
        text += ", local";
    } else {
        // A telnet caller has no line rate unless the BBS passes one on.
        text += telnet_line ? ", remote, telnet" : ", remote";
        if (!baud_text.empty())
            text += ", " + std::string(baud_text) + " baud";
        else if (!telnet_line)
            text += ", rate not given";
    }
    write_line(log, kMarkCall, text);
}

void log_problem(CallLogState& log, std::string_view message) {
    write_line(log, kMarkProblem, "Problem: " + std::string(message));
}

void log_sysop_problem(CallLogState& log, std::string_view text) {
    write_line(log, kMarkProblem, text);
}

void note_call_end(CallLogState& log, std::string_view reason) {
    log.end_reason = std::string(reason);
}

void note_download_export(CallLogState& log, const std::string& bundle_path, int messages) {
    log.download_messages = messages;
    // Both sizes are reset before the early returns, so figures of an earlier download cannot
    // appear in this one's line. For the same reason note_download_archive has to be called after
    // this function.
    log.archive_bytes = -1;
    log.bundle_bytes = -1;
    if (log.fd < 0) return;
    const int fd =
        platform::open_file(bundle_path, platform::Access::read, platform::Create::never);
    if (fd < 0) return;
    log.bundle_bytes = platform::file_length(fd);
    (void)platform::close_file(fd);  // read only
}

void note_download_archive(CallLogState& log, std::int64_t bytes) {
    log.archive_bytes = bytes;
}

void log_download(CallLogState& log, int area_count, std::string_view protocol_name,
                  std::string_view protocol_key, std::string_view result) {
    const std::string text = "Download: " + count_text(area_count, "area", "areas") + ", " +
                             count_text(log.download_messages, "message", "messages") +
                             ", bundle " + size_text(log.bundle_bytes) + ", archive " +
                             size_text(log.archive_bytes) + ", " + std::string(protocol_name) +
                             " (" + std::string(protocol_key) + "): " + std::string(result);
    write_line(log, kMarkDownload, text);
}

void log_pointer_reset(CallLogState& log, int days, int areas, int moved) {
    write_line(log, kMarkDownload,
               "Pointer reset: " + count_text(days, "day", "days") + " back, " +
                   count_text(areas, "area", "areas") + ", " +
                   count_text(moved, "pointer", "pointers") + " moved");
}

void log_reply_upload(CallLogState& log, std::string_view result) {
    write_line(log, kMarkDownload, "Replies: " + std::string(result));
}

// The checks go from strongest to weakest: a start error leaves no run to judge, and a success
// counts as "sent" even when the carrier is gone. Otherwise a nonzero signal is named in place of
// the exit status. Status 2 gives "failed, status 2" with the carrier up and "hang-up, status 2"
// without it.
std::string transfer_result(const platform::ProgramEnd& end, bool carrier) {
    if (end.start_error != 0)
        return "failed, dload.cmd could not start (error " + std::to_string(end.start_error) + ")";
    if (end.succeeded()) return "sent";
    const std::string how = end.signal != 0 ? "killed by signal " + std::to_string(end.signal)
                                            : "status " + std::to_string(end.exit_status);
    if (!carrier) return "hang-up, " + how;
    return "failed, " + how;
}

}  // namespace kz::door
