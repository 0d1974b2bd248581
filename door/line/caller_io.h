// Everything the caller sees and types. Output goes to the caller's line and is mirrored on
// the local console; keys come from the line or the local keyboard, whichever has one first.
// In local mode the line is never touched. The waits here also keep the two watchdogs that end
// the door: carrier loss and the end of the caller's time (both end it with exit code 0).
//
// Every function takes the line first. REQUIRES (all): line.console is set; outside local
// mode, line.port is set. Time and pauses go through the platform's clock.
#pragma once

#include <cstdint>
#include <string_view>

#include "door/line/caller_line.h"
#include "door/run/door_options.h"

namespace kz::door {

// poll_key's result when carrier is lost.
inline constexpr int kCarrierLost = -2;
// poll_key's result when no key waits.
inline constexpr int kNoKeyWaiting = -1;

inline constexpr const char* kCarrierLostText = "\r\nCarrier Lost...... forced exit!\r\n\r\n";

// --- Output ---

// Sends `ch` to the caller (unless local mode, or no line is open yet), then shows it on the
// console unless it is BEL (7): the bell rings at the caller's end only.
void put_char(CallerLine& line, char ch);

// put_char of every byte of `text` up to its end or its first NUL; before every carriage
// return ESC [ K (erase to end of line): to a caller with ANSI, and always to the console.
void put_text(CallerLine& line, std::string_view text);

// printf-style formatting (into a buffer as large as the text needs), then put_text.
void put_format(CallerLine& line, const char* format, ...) __attribute__((format(printf, 2, 3)));

// For callers with ANSI: ESC[<blink>;<bright>;<background>;<foreground>m for the PC text
// attribute `attr` (bits 0-2 foreground, 3 bright, 4-6 background, 7 blink). Otherwise nothing.
void set_colour(CallerLine& line, int attr);

// ESC[2J ESC[H with ANSI (the screen cleared, the cursor home), else a line end.
void clear_screen(CallerLine& line);

// Text meant for the sysop alone: the console, never the line.
void put_console_text(CallerLine& line, std::string_view text);

// --- Input ---

// Never waits. Outside local mode: kCarrierLost when carrier is gone, else a waiting byte
// from the line. Otherwise a waiting local key (no echo), else kNoKeyWaiting. In local mode
// an ended keyboard (end of a non-terminal input, or a hang-up) counts as carrier loss.
int poll_key(CallerLine& line);

// Waits for a key from either side, 100 ms per pass, checking carrier and time on each pass.
// Carrier loss: the console shows kCarrierLostText and the door ends with exit code 0; time
// used up: the door ends with exit code 0.
int get_key(CallerLine& line);

// The standard pause: "Press a key to continue." in bright white, then waits for any key (or
// carrier loss, which the next get_key reports); time used up ends the door.
void press_a_key(CallerLine& line);

// Reads one line of up to 249 characters into line.input_line, echoing as it goes (the
// console sees control bytes as visible stand-ins, ^X style). Ends at a carriage return or
// after 250 bytes; backspace (8) and DEL (127, the Backspace key of today's terminals) each
// remove the character before it and are echoed as backspace, space, backspace. Carrier loss
// or time used up ends the door as in get_key.
void get_line(CallerLine& line);

// Called once per step of a listing. Counts lines; every lines_per_page + 1 calls it asks
// "More [Y/n]?" and sets line.more_stopped when the caller answers N.
void more_prompt(CallerLine& line);

// Shows `message` + "!" in blinking bright red, then press_a_key.
void report_problem(CallerLine& line, std::string_view message);

// report_problem for a file at fault: the caller sees `message` alone, as ever; the console
// first shows the path tried (from the root, as the system found it) and the call log's
// problem line ends with it.
void report_file_problem(CallerLine& line, std::string_view message, std::string_view file);

// --- Watchdog ---

// 1 when the caller's time is up (TIME LIMIT shown), else 0; shows the one warning once at
// 60 seconds or less. Always 0 in local mode.
int check_time_left(CallerLine& line);

// --- Line ---

// Opens the caller's line (by name com<port_number + 1> with -#, else by number) and purges
// its input. Returns 0, or 255 after "! Trouble openning comm port." on the console.
// When the line is the console's own input or output, that side of the console is left out.
[[nodiscard]] int open_port(CallerLine& line, const DoorOptions& options);

// Closes the line if one is open (never in local mode). Safe to call more than once.
void close_port(CallerLine& line);

// Makes close_port(line) run at every later exit of the program.
// REQUIRES: `line` lives until the program ends; called at most once per process.
void register_close_port(CallerLine& line);

}  // namespace kz::door
