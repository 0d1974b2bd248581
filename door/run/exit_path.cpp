/*
 * Ends the program, with or without an error report. Both fatal functions format their message and
 * pass it to end_with_error_report, which tells the call log and the console and then calls
 * end_run. That function resets the colours, flushes and exits with the code, so nothing after a
 * call to any of them runs.
 */
#include "door/run/exit_path.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "door/run/call_log.h"
#include "door/run/titles.h"
#include "door/text/text_format.h"
#include "platform/file.h"
#include "platform/program_exit.h"

namespace kz::door {

namespace {

constexpr char kResetAttributes[] = "\x1b[0m";

void to_console(platform::Console* console, const std::string& text) {
    if (console != nullptr)
        console->write(text.data(), text.size());
    else
        (void)std::fwrite(text.data(), 1, text.size(), stdout);  // nowhere else to report to
}

}  // namespace

const char* const kDoorUsageText =
    "Usage: KZP -Pn -B -K -Tn\n\n"
    "      -p ,specifies which comm port handle. Please consult\n"
    "          the documentation for more info.\n"
    "      -b ,caller's baud rate. See documentation for more info.\n"
    "      -k ,forces local mode.\n"
    "      -t ,where n is the task number for this node.\n"
    "          Defaults to 0.\n\n"
    "      -n ,the comm port handle is a telnet connection.\n\n";

std::string door_help_text() {
    return std::string(kPlainTitle) + "\n\n" + kDoorUsageText +
           "      --help ,shows this text.  --version ,shows the version.\n"
           "          See kzp(1) for the files, the exit codes and the control file.\n";
}

namespace {

// The error report of fatal_usage; `tried` (when not empty) is the path of the file at fault.
[[noreturn]] void end_with_error_report(const FatalReport& report, const std::string& message,
                                        const std::string& tried) {
    // The log is told first, while the reason is at hand, since end_run does not come back. With a
    // path the line reads "exit code 255, <message> (<path>)".
    if (report.call_log != nullptr)
        note_call_end(*report.call_log,
                      "exit code 255, " + message + (tried.empty() ? "" : " (" + tried + ")"));
    to_console(report.console, std::string(kPlainTitle) + "\n\n");
    to_console(report.console, "Error: " + message + "\n");
    if (!tried.empty()) to_console(report.console, "       The path tried: " + tried + "\n");
    to_console(report.console, "\n");
    to_console(report.console, kDoorUsageText);
    end_run(report.console, report.ansi, 255);
}

}  // namespace

void fatal_usage(const FatalReport& report, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The message is finished text from here on and is never used as a format again, so a percent
    // sign in a file name stays as it is.
    const std::string message = format_text_v(format, args);
    va_end(args);
    // The empty path leaves out the "The path tried" line and the brackets in the log.
    end_with_error_report(report, message, "");
}

void fatal_usage_on_file(const FatalReport& report, const std::string& file, const char* format,
                         ...) {
    va_list args;
    va_start(args, format);
    const std::string message = format_text_v(format, args);
    va_end(args);
    // Made absolute because the name may be relative to the directory the door was started in,
    // which the reader of the report may not know.
    end_with_error_report(report, message, platform::absolute_host_path(file));
}

void end_run(platform::Console* console, bool ansi, int code) {
    if (console != nullptr) {
        // The door's colours are on the console as well: the sysop's terminal gets its own
        // attributes back.
        if (ansi) console->write(kResetAttributes, sizeof kResetAttributes - 1);
        // Comes after the reset, so that the reset is flushed out with the report before the
        // program ends.
        console->flush();
    }
    (void)std::fflush(stdout);  // the program ends: nowhere to report a failed flush
    kz::platform::exit_program(code);
}

}  // namespace kz::door
