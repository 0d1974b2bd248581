/*
 * Turns the text of a drop file into a DropFileCaller, or into the number and description of the
 * first line at fault. The text is cut into trimmed lines, a LineReader takes them over, and the
 * parser for the form asks it for values by line number. The reader remembers a fault: from then
 * on its reads give placeholder values, so the parsers run straight through and only result
 * decides whether the caller is handed out. As the first fault stays, the order of calls in a
 * parser decides which of several bad lines is reported. The lines are views into the caller's
 * text, which must outlive the parse.
 */
#include "bbs/drop_file.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "common/shown_text.h"

namespace kz::door {

namespace {

constexpr char kEndOfText = 0x1A;  // Ctrl-Z: the end of a text file on the old systems
constexpr std::size_t kDoor32Lines = 11;
constexpr std::size_t kDoorSysShortLines = 31;
constexpr std::size_t kDoorSysAliasLine = 36;
// Ten digits are enough for the highest bound in use, 4294967295, and even 9999999999 is far
// inside 64 bits, so the sum in number cannot overflow.
constexpr std::size_t kMaxNumberDigits = 10;
// The highest handle taken is 2147483646; the bound also keeps the cast to int in parse_door32
// from losing anything.
constexpr std::int64_t kMaxDescriptor = std::numeric_limits<int>::max() - 1;

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// The result is a view of the same characters, not a copy; a text of blanks only becomes empty.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

// The file's lines, each without its line end and the blanks around its value. A last line
// without a line end counts; an empty text after the last line end does not.
std::vector<std::string_view> lines_of(std::string_view text) {
    // The cut comes before the split, so a mark in the middle of a line ends that line there and
    // makes it the last one.
    const std::size_t end_mark = text.find(kEndOfText);
    if (end_mark != std::string_view::npos) text = text.substr(0, end_mark);
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        // The CR goes before the blanks do, because is_blank does not count it: "45 \r" becomes
        // "45 " and then "45".
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(trimmed(line));
        if (lf == std::string_view::npos) break;
        // After the last line feed nothing is left and the loop ends: "a\n" gives one line,
        // "a\n\n" gives two, the second empty.
        text.remove_prefix(lf + 1);
    }
    return lines;
}

// Reads the lines of one file and keeps the first fault.
class LineReader {
  public:
    explicit LineReader(std::vector<std::string_view> lines) : lines_(std::move(lines)) {}

    // Lines count from 1, which leaves 0 free to mean that no fault was found.
    bool failed() const { return error_line_ != 0; }
    std::size_t count() const { return lines_.size(); }

    // Line `number` must be there; a file that ends before it is at fault there.
    std::optional<std::string_view> text(std::size_t number) {
        // After a fault no line is given out any more, which is what makes number and name return
        // their placeholders.
        if (failed()) return std::nullopt;
        if (number > lines_.size()) {
            fail(number,
                 "missing (the file ends after line " + std::to_string(lines_.size()) + ")");
            return std::nullopt;
        }
        return lines_[number - 1];
    }

    // A plain decimal number within [low, high]; `what` names it in the message.
    std::int64_t number(std::size_t line, const char* what, std::int64_t low, std::int64_t high) {
        const std::optional<std::string_view> value = text(line);
        // The low bound is only a placeholder here; the caller it ends up in is dropped by result.
        if (!value) return low;
        // The length is checked before any digit is summed. Leading zeros count towards it, so an
        // eleven-digit "00000000005" is refused.
        bool digits = !value->empty() && value->size() <= kMaxNumberDigits;
        std::int64_t n = 0;
        for (char c : *value) {
            if (c < '0' || c > '9') digits = false;
            if (digits) n = n * 10 + (c - '0');
        }
        if (!digits || n < low || n > high) {
            fail(line, std::string(what) + " '" + shown_text(*value) + "' is not a number from " +
                           std::to_string(low) + " to " + std::to_string(high));
            return low;
        }
        return n;
    }

    // The form has `lines` lines: a shorter file is at fault at its first missing line.
    void require(std::size_t lines, std::string_view form) {
        // Only too few lines are a fault; lines beyond the form's count are ignored.
        if (lines_.size() >= lines) return;
        fail(lines_.size() + 1, "missing (the file ends after line " +
                                    std::to_string(lines_.size()) + "; a " + std::string(form) +
                                    " has " + std::to_string(lines) + " lines)");
    }

    // A name: 1 to kDropNameMax characters, none a control character.
    std::string name(std::size_t line, const char* what) {
        const std::optional<std::string_view> value = text(line);
        if (!value) return {};
        if (value->empty()) {
            fail(line, std::string(what) + " is empty");
            return {};
        }
        if (value->size() > kDropNameMax) {
            fail(line, std::string(what) + " '" + shown_text(*value) + "' is longer than " +
                           std::to_string(kDropNameMax) + " characters");
            return {};
        }
        for (char c : *value) {
            // Without the cast, a signed char from 0x80 up would be negative and pass for a
            // control character; with it, such bytes are allowed in names. A tab inside a name is
            // refused, as trimming takes only those at the ends.
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte == 0x7F) {
                fail(line,
                     std::string(what) + " '" + shown_text(*value) + "' holds a control character");
                return {};
            }
        }
        return std::string(*value);
    }

    void fail(std::size_t line, std::string message) {
        // A later fault must not replace the first one, since it may only follow from it.
        if (failed()) return;
        error_line_ = static_cast<int>(line);
        error_ = std::move(message);
    }

    // On a fault the caller in the result keeps its defaults, so no half-filled values get out.
    DropFileResult result(DropFileCaller caller) {
        DropFileResult r;
        r.ok = !failed();
        if (r.ok)
            r.caller = std::move(caller);
        else {
            r.line = error_line_;
            r.error = error_;
        }
        return r;
    }

  private:
    std::vector<std::string_view> lines_;
    int error_line_ = 0;
    std::string error_;
};

// Folds only the letters a to z, so the result does not depend on the locale.
bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

void take_rate(LineReader& reader, std::size_t line, DropFileCaller& caller) {
    caller.rate = static_cast<std::uint32_t>(
        reader.number(line, "The rate", 0, std::numeric_limits<std::uint32_t>::max()));
    // The check must come before the dereference, because text gives nothing after a fault. The
    // digits stay as written: "0300" gives the rate 300 and the text "0300".
    if (!reader.failed())
        caller.rate_text = std::string(reader.text(line)->substr(0, kDropRateMax));
}

DropFileResult parse_door32(LineReader reader, DropFileName name) {
    DropFileCaller caller;
    // Comes first, so a file that is too short is reported as such even when one of its earlier
    // lines is bad too.
    reader.require(kDoor32Lines, "DOOR32.SYS");
    const std::int64_t comm_type = reader.number(1, "The comm type", 0, 2);
    if (comm_type == 0) {
        caller.line = DropLine::local;
    } else {
        caller.line = DropLine::descriptor;
        caller.telnet = comm_type == 2;
        caller.port = static_cast<int>(reader.number(2, "The comm handle", 0, kMaxDescriptor));
    }
    take_rate(reader, 3, caller);
    caller.user_record = static_cast<int>(reader.number(5, "The user record number", 0, 65535));
    // The real name is checked even when the alias is asked for, so a bad one fails the file
    // either way.
    const std::string real = reader.name(6, "The real name");
    // The alias line may be empty when the real name is used.
    const std::string alias = name == DropFileName::alias ? reader.name(7, "The alias") : "";
    caller.user_name = name == DropFileName::alias ? alias : real;
    caller.security_level = static_cast<int>(reader.number(
        security_level_line(DropFileForm::door32_sys), "The security level", 0, 65535));
    caller.minutes_left = static_cast<int>(reader.number(9, "The minutes left", 0, 65535));
    caller.ansi = reader.number(10, "The emulation", 0, 255) >= 1;
    caller.node = static_cast<int>(reader.number(11, "The node", 0, 65535));
    return reader.result(std::move(caller));
}

// Line 1 of DOOR.SYS: COMn: (the colon may be left out), n from 0 to 255.
void take_com_port(LineReader& reader, DropFileCaller& caller) {
    const std::optional<std::string_view> value = reader.text(1);
    if (!value) return;
    std::string_view port = *value;
    if (!port.empty() && port.back() == ':') port.remove_suffix(1);
    // COM and one to three digits, without the colon. The limit on the size also keeps n small
    // enough for an int.
    bool good =
        port.size() >= 4 && port.size() <= 6 && same_ignoring_case(port.substr(0, 3), "COM");
    int n = 0;
    // With a bad shape the loop gets an empty view, because substr(3) would throw on a port of
    // fewer than three characters.
    for (char c : good ? port.substr(3) : std::string_view()) {
        if (c < '0' || c > '9') good = false;
        n = n * 10 + (c - '0');
    }
    if (!good || n > 255) {
        reader.fail(1, "The port '" + shown_text(*value) + "' is not COM0: to COM255:");
        return;
    }
    // The device ports count from 0: COM2: gives port 1, COM1: gives port 0, and COM0: is no port
    // at all but the local console.
    caller.line = n == 0 ? DropLine::local : DropLine::com_port;
    caller.port = n == 0 ? 0 : n - 1;
}

DropFileResult parse_door_sys(LineReader reader, DropFileName name) {
    DropFileCaller caller;
    reader.require(kDoorSysShortLines, "DOOR.SYS");
    take_com_port(reader, caller);
    take_rate(reader, 2, caller);
    caller.node = static_cast<int>(reader.number(4, "The node", 0, 65535));
    const std::string real = reader.name(10, "The real name");
    caller.security_level = static_cast<int>(
        reader.number(security_level_line(DropFileForm::door_sys), "The security level", 0, 65535));
    caller.minutes_left = static_cast<int>(reader.number(19, "The minutes left", 0, 65535));
    if (const std::optional<std::string_view> graphics = reader.text(20)) {
        if (same_ignoring_case(*graphics, "GR"))
            caller.ansi = true;
        else if (!same_ignoring_case(*graphics, "NG") && !same_ignoring_case(*graphics, "7E"))
            reader.fail(20,
                        "The graphics mode '" + shown_text(*graphics) + "' is not GR, NG or 7E");
    }
    caller.screen_lines = static_cast<int>(reader.number(21, "The page length", 0, 255));
    caller.user_record = static_cast<int>(reader.number(26, "The user record number", 0, 65535));
    if (name == DropFileName::alias) {
        // Must run before the alias is read, as text would otherwise report only that the file
        // ends early, not that this form has no alias.
        if (!reader.failed() && reader.count() < kDoorSysAliasLine)
            reader.fail(kDoorSysAliasLine,
                        "missing: the alias is asked for, and this file has no alias line");
        caller.user_name = reader.name(kDoorSysAliasLine, "The alias");
    } else {
        caller.user_name = real;
    }
    return reader.result(std::move(caller));
}

}  // namespace

std::string_view drop_file_name(DropFileForm form) {
    return form == DropFileForm::door32_sys ? "DOOR32.SYS" : "DOOR.SYS";
}

int security_level_line(DropFileForm form) {
    return form == DropFileForm::door32_sys ? 8 : 15;
}

// For DOOR32.SYS this is the line of the handle, not that of the comm type above it.
int comm_line(DropFileForm form) {
    return form == DropFileForm::door32_sys ? 2 : 1;
}

DropFileResult parse_drop_file(DropFileForm form, std::string_view text, DropFileName name) {
    LineReader reader(lines_of(text));
    return form == DropFileForm::door32_sys ? parse_door32(std::move(reader), name)
                                            : parse_door_sys(std::move(reader), name);
}

}  // namespace kz::door
