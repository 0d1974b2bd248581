// The drop files today's boards leave for a door: DOOR32.SYS and DOOR.SYS, read as text.
//
// Both are plain text, one value a line; lines end in CR LF or LF, a Ctrl-Z ends the file, and
// blanks and tabs around a value do not count. Lines are counted from 1.
//
// DOOR32.SYS, 11 lines:
//   1  comm type: 0 local, 1 serial, 2 telnet
//   2  comm handle: the descriptor the door inherits for the line
//   3  the caller's rate
//   4  the BBS software's name and version (not used)
//   5  the caller's user record number
//   6  real name
//   7  alias
//   8  security level
//   9  minutes left
//   10 emulation: 0 ASCII, 1 ANSI and up
//   11 node
//
// DOOR.SYS, 52 lines (the older 31-line form is read as well; it has no alias). The lines used:
//   1  COMn: the caller's serial port n (COM1: first), COM0: local
//   2  the caller's rate
//   4  node
//   10 real name
//   15 security level
//   19 minutes left
//   20 graphics: GR ANSI, NG or 7E plain text
//   21 page length (the caller's screen lines)
//   26 the caller's user record number
//   36 alias (52-line form only)
//
// Every line that a form has must be there, also those the door does not use; numbers are plain
// decimal digits within their field's range; names are 1 to 35 characters without control
// characters. The first fault found gives its line and what is wrong.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kz::door {

enum class DropFileForm { door32_sys, door_sys };

// Which of the file's names the door calls the caller by.
enum class DropFileName { real_name, alias };

// How the caller reaches the door.
enum class DropLine {
    local,       // the sysop at the console: no line
    descriptor,  // an inherited descriptor (DOOR32.SYS serial or telnet)
    com_port,    // a serial port opened by its device name (DOOR.SYS COMn:)
};

inline constexpr std::size_t kDropNameMax = 35;     // longest name kept in the caller's record
inline constexpr std::size_t kDropRateMax = 15;     // longest rate text, as the -B option keeps
inline constexpr int kDropDefaultScreenLines = 24;  // DOOR32.SYS has no page length

// What the door takes from a drop file.
struct DropFileCaller {
    std::string user_name;  // the real name or the alias, as asked
    DropLine line = DropLine::local;
    bool telnet = false;     // DOOR32.SYS comm type 2: the descriptor speaks telnet
    int port = 0;            // the descriptor (DropLine::descriptor) or the port counted from 0
    std::string rate_text;   // the rate line as written (digits only)
    std::uint32_t rate = 0;  // its value
    int user_record = 0;     // the user record number: 0 to 65535
    int security_level = 0;  // 0 to 65535
    int minutes_left = 0;    // 0 to 65535
    bool ansi = false;
    int screen_lines = kDropDefaultScreenLines;  // 0 to 255
    int node = 0;                                // 0 to 65535
};

struct DropFileResult {
    bool ok = false;
    DropFileCaller caller;  // complete when ok
    int line = 0;           // when not ok: the line at fault (1-based)
    std::string error;      // when not ok: what is wrong with it
};

// The file name each form has (the file is found in any letter case).
std::string_view drop_file_name(DropFileForm form);

// The lines of the security level and of the comm handle or port in each form, for messages
// about their values.
int security_level_line(DropFileForm form);
int comm_line(DropFileForm form);

// Reads the whole text of a drop file of the given form.
[[nodiscard]] DropFileResult parse_drop_file(DropFileForm form, std::string_view text,
                                             DropFileName name);

}  // namespace kz::door
