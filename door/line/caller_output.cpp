// Output to the caller, mirrored on the local console.
#include <cstdarg>
#include <string>

#include "door/line/caller_io.h"
#include "door/text/text_format.h"

namespace kz::door {

namespace {

constexpr char kBell = 7;
constexpr std::string_view kEraseToEndOfLine = "\x1b[K";
constexpr int kForeground[8] = {30, 34, 32, 36, 31, 35, 33, 37};
constexpr int kBackground[8] = {40, 44, 42, 46, 41, 45, 43, 47};

}  // namespace

void put_char(DoorRun& run, char ch) {
    CallerIoState& io = run.io;
    if (!run.options.local_mode && io.port != nullptr && io.port_handle != 0)
        io.port->port_write_char(io.port_handle, static_cast<std::uint8_t>(ch));
    if (ch != kBell) io.console->write(&ch, 1);
}

void put_text(DoorRun& run, std::string_view text) {
    for (char ch : text) {
        if (ch == '\0') break;
        if (ch == '\r') {
            if (run.caller.ansi) {
                put_char(run, '\x1b');
                put_char(run, '[');
                put_char(run, 'K');
            } else {
                // A caller without ANSI would see it as noise; the console is a terminal.
                put_console_text(run.io, kEraseToEndOfLine);
            }
        }
        put_char(run, ch);
    }
}

void put_format(DoorRun& run, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = format_text_v(format, args);
    va_end(args);
    if (!text.empty()) put_text(run, text);
}

void set_colour(DoorRun& run, int attr) {
    if (!run.caller.ansi) return;
    put_format(run, "\x1b[%d;%d;%d;%dm", (attr & 0x80) ? 5 : 0, (attr & 0x08) ? 1 : 0,
               kBackground[(attr >> 4) & 7], kForeground[attr & 7]);
}

void clear_screen(DoorRun& run) {
    // The cursor goes home too: terminals of the VT kind (every one callers use today) leave
    // it where it was at ESC[2J alone.
    put_text(run, run.caller.ansi ? "\x1b[2J\x1b[H" : "\r\n");
}

void put_console_text(CallerIoState& io, std::string_view text) {
    io.console->write(text.data(), text.size());
}

}  // namespace kz::door
