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

void put_char(CallerLine& line, char ch) {
    if (!line.local_mode && line.port != nullptr && line.port_handle != 0)
        line.port->port_write_char(line.port_handle, static_cast<std::uint8_t>(ch));
    if (ch != kBell) line.console->write(&ch, 1);
}

void put_text(CallerLine& line, std::string_view text) {
    for (char ch : text) {
        if (ch == '\0') break;
        if (ch == '\r') {
            if (line.ansi) {
                put_char(line, '\x1b');
                put_char(line, '[');
                put_char(line, 'K');
            } else {
                // A caller without ANSI would see it as noise; the console is a terminal.
                put_console_text(line, kEraseToEndOfLine);
            }
        }
        put_char(line, ch);
    }
}

void put_format(CallerLine& line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = format_text_v(format, args);
    va_end(args);
    if (!text.empty()) put_text(line, text);
}

void set_colour(CallerLine& line, int attr) {
    if (!line.ansi) return;
    put_format(line, "\x1b[%d;%d;%d;%dm", (attr & 0x80) ? 5 : 0, (attr & 0x08) ? 1 : 0,
               kBackground[(attr >> 4) & 7], kForeground[attr & 7]);
}

void clear_screen(CallerLine& line) {
    // The cursor goes home too: terminals of the VT kind (every one callers use today) leave
    // it where it was at ESC[2J alone.
    put_text(line, line.ansi ? "\x1b[2J\x1b[H" : "\r\n");
}

void put_console_text(CallerLine& line, std::string_view text) {
    line.console->write(text.data(), text.size());
}

}  // namespace kz::door
