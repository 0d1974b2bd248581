#include "door/run/call_log.h"

#include <cinttypes>
#include <cstdlib>
#include <string>

#include "common/count_text.h"
#include "door/run/door_run.h"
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

DoorRun* run_to_log = nullptr;

bool acts_on_a_terminal(unsigned char byte) {
    return byte < 0x20 || (byte >= 0x7F && byte <= 0x9F);
}

// Text for the sysop alone, as the line's put_console_text writes it.
void put_on_console(CallerIoState& io, const std::string& text) {
    io.console->write(text.data(), text.size());
}

void give_up(DoorRun& run) {
    // The log is given up: nothing more goes to it.
    if (run.call_log.fd >= 0) (void)platform::close_file(run.call_log.fd);
    run.call_log.fd = -1;
    if (!run.call_log.failed && run.io.console != nullptr)
        put_on_console(run.io, "\r\n( Sys Msg:  The call log " + run.settings.call_log_path +
                                   " cannot be written; the call goes on without it. )\r\n");
    run.call_log.failed = true;
}

void write_line(DoorRun& run, char mark, std::string_view text) {
    if (run.call_log.fd < 0) return;
    const std::string line =
        call_log_line(mark, platform::now_seconds(), run.options.task_number, text);
    if (platform::append_to_file(run.call_log.fd, line.data(), line.size()) < 0) give_up(run);
}

void log_call_end_at_exit() {
    if (run_to_log == nullptr) return;
    DoorRun& run = *run_to_log;
    run_to_log = nullptr;
    const int code = platform::exit_code_in_progress();
    std::string text = "Call ends: ";
    const std::string_view reason = platform::exit_reason_in_progress();
    if (!run.call_log.end_reason.empty())
        text += run.call_log.end_reason;
    else if (!reason.empty())
        text += "exit code " + std::to_string(code) + ", " + std::string(reason);
    else
        text += "exit code " + std::to_string(code);
    write_line(run, code == 0 ? kMarkCall : kMarkProblem, text);
    // The last line is written; a failed close could be told nowhere.
    if (run.call_log.fd >= 0) (void)platform::close_file(run.call_log.fd);
    run.call_log.fd = -1;
}

std::string size_text(std::int64_t bytes) {
    return bytes < 0 ? std::string("-") : std::to_string(bytes) + " bytes";
}

}  // namespace

std::string call_log_line(char mark, std::int64_t when, int task_number, std::string_view text) {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const platform::LocalTime t = platform::local_time(when);
    const char* month = kMonths[(t.month >= 1 && t.month <= 12) ? t.month - 1 : 0];
    std::string line = format_text("%c %02d %s %02d:%02d:%02d KZP", mark, t.day, month, t.hour,
                                   t.minute, t.second);
    if (task_number != 0) line += std::to_string(task_number);
    line += ' ';
    for (char c : text) line += acts_on_a_terminal(static_cast<unsigned char>(c)) ? '?' : c;
    line += '\n';
    return line;
}

void open_call_log(DoorRun& run) {
    if (run.settings.call_log_path.empty() || run_to_log != nullptr) return;
    run.call_log.fd = platform::open_file(run.settings.call_log_path, platform::Access::append,
                                          platform::Create::if_missing);
    if (run.call_log.fd < 0) {
        give_up(run);
        return;
    }
    // Without the handler the log misses the call's end line; the call goes on all the same.
    if (std::atexit(log_call_end_at_exit) != 0) {
        give_up(run);
        return;
    }
    run_to_log = &run;
}

void log_call_start(DoorRun& run) {
    std::string text = "Call begins: " + run.caller.record.user_name;
    if (run.options.local_mode) {
        text += ", local";
    } else {
        // A telnet caller has no line rate unless the BBS passes one on.
        text += run.options.telnet_line ? ", remote, telnet" : ", remote";
        if (!run.options.baud_text.empty())
            text += ", " + run.options.baud_text + " baud";
        else if (!run.options.telnet_line)
            text += ", rate not given";
    }
    write_line(run, kMarkCall, text);
}

void log_problem(DoorRun& run, std::string_view message) {
    write_line(run, kMarkProblem, "Problem: " + std::string(message));
}

void log_sysop_problem(DoorRun& run, std::string_view text) {
    write_line(run, kMarkProblem, text);
}

void note_call_end(CallLogState& log, std::string_view reason) {
    log.end_reason = std::string(reason);
}

void note_download_export(DoorRun& run, int messages) {
    CallLogState& log = run.call_log;
    log.download_messages = messages;
    log.archive_bytes = -1;
    log.bundle_bytes = -1;
    if (log.fd < 0) return;
    const int fd = platform::open_file(run.paths.bundle_text_path, platform::Access::read,
                                       platform::Create::never);
    if (fd < 0) return;
    log.bundle_bytes = platform::file_length(fd);
    (void)platform::close_file(fd);  // read only
}

void note_download_archive(CallLogState& log, std::int64_t bytes) {
    log.archive_bytes = bytes;
}

void log_download(DoorRun& run, std::string_view result) {
    const CallLogState& log = run.call_log;
    const std::string text =
        "Download: " + count_text(run.profile.selection_count, "area", "areas") + ", " +
        count_text(log.download_messages, "message", "messages") + ", bundle " +
        size_text(log.bundle_bytes) + ", archive " + size_text(log.archive_bytes) + ", " +
        run.download.protocol_name + " (" + run.download.protocol_key + "): " + std::string(result);
    write_line(run, kMarkDownload, text);
}

void log_pointer_reset(DoorRun& run, int days, int areas, int moved) {
    write_line(run, kMarkDownload,
               "Pointer reset: " + count_text(days, "day", "days") + " back, " +
                   count_text(areas, "area", "areas") + ", " +
                   count_text(moved, "pointer", "pointers") + " moved");
}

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
