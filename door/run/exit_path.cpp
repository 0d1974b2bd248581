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

void to_console(CallerIoState& io, const std::string& text) {
    if (io.console != nullptr)
        io.console->write(text.data(), text.size());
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
[[noreturn]] void end_with_error_report(DoorRun& run, const std::string& message,
                                        const std::string& tried) {
    note_call_end(run.call_log,
                  "exit code 255, " + message + (tried.empty() ? "" : " (" + tried + ")"));
    to_console(run.io, std::string(kPlainTitle) + "\n\n");
    to_console(run.io, "Error: " + message + "\n");
    if (!tried.empty()) to_console(run.io, "       The path tried: " + tried + "\n");
    to_console(run.io, "\n");
    to_console(run.io, kDoorUsageText);
    end_run(run, 255);
}

}  // namespace

void fatal_usage(DoorRun& run, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string message = format_text_v(format, args);
    va_end(args);
    end_with_error_report(run, message, "");
}

void fatal_usage_on_file(DoorRun& run, const std::string& file, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string message = format_text_v(format, args);
    va_end(args);
    end_with_error_report(run, message, platform::absolute_host_path(file));
}

void end_run(DoorRun& run, int code) {
    if (run.io.console != nullptr) {
        // The door's colours are on the console as well: the sysop's terminal gets its own
        // attributes back.
        if (run.caller.ansi) run.io.console->write(kResetAttributes, sizeof kResetAttributes - 1);
        run.io.console->flush();
    }
    (void)std::fflush(stdout);  // the program ends: nowhere to report a failed flush
    kz::platform::exit_program(code);
}

}  // namespace kz::door
