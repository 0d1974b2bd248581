// A stored message's body as display lines of at most 79 columns, each marked with what kind
// of line it is, so the bundle can leave out the control lines.
//
// Body bytes:
//   0x0D (CR)                      ends a display line
//   0x00 (NUL)                     ends the display line and the body
//   0x01 (^A) before any text      marks the line as a kludge line; not shown
//   0x09 (TAB), 0x20-0xFF but 0x8D text, one column each
//   0x8D (soft CR), 0x0A (LF),     dropped without trace
//   every other byte below 0x20
// A line whose text begins "SEEN-BY: " is a SEEN-BY line. A line beginning "AREA:" is the
// area tag line: it is dropped through the first CR or soft CR after it.
//
// Text is broken at the last space or TAB that fits in 79 columns (the line keeps that blank);
// a word still open at column 80 moves whole to the next line, without the blanks in front of
// it; a run of more than 60 characters without a blank is broken after every 60. A wrapped
// line's continuation is of the same kind as the line (carried_kind passes it on).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kz::door {

// Kinds of a display line, as bits: a line may be both kludge and SEEN-BY. Kludge and SEEN-BY
// lines are hidden from the bundle.
using LineKind = std::uint8_t;
inline constexpr LineKind kLineText = 0;
inline constexpr LineKind kLineKludge = 1;
inline constexpr LineKind kLineSeenBy = 2;

inline constexpr std::size_t kBodyLineWidth = 79;

struct BodyLine {
    std::string text;  // at most kBodyLineWidth characters
    LineKind kind = kLineText;
};

// Results of read_body_line.
inline constexpr int kBodyLine = 1;
inline constexpr int kBodyEnd = 0;

// REQUIRES: `fd` is an open message file positioned in its body (after the header, or where
// the previous call left it); carried_kind is kLineText before a message's first line and is
// otherwise what the previous call left in it.
// Returns kBodyLine with the next display line in `line`, leaving the file at the first byte
// the line did not use (after the body's NUL: at the end of the file); or kBodyEnd when the
// body has no more lines. A body without NUL ends at the end of the file, its last line
// returned even when empty. A read error ends the body like the end of the file.
[[nodiscard]] int read_body_line(int fd, LineKind& carried_kind, BodyLine& line);

class MessageStream;

// The same, on a message file read through a MessageStream (door/message_stream.h), which
// spares a call to the system for every line.
[[nodiscard]] int read_body_line(MessageStream& stream, LineKind& carried_kind, BodyLine& line);

}  // namespace kz::door
