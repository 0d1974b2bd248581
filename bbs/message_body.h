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
// area tag line: it is dropped through the first CR or soft CR after it. Every line, a wrapped
// line's continuation too, may begin with such a dropped area tag line.
//
// Text is broken at the last space or TAB that fits in 79 columns (the line keeps that blank);
// a word still open at column 80 moves whole to the next line, without the blanks in front of
// it; a run of more than 60 characters without a blank is broken after every 60. A wrapped
// line's continuation is of the same kind as the line (the kind is carried on to it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kz::door {

// Kinds of a display line, as bits: a line may be both kludge and SEEN-BY. Kludge and SEEN-BY
// lines are hidden from the bundle.
using LineKind = std::uint8_t;
inline constexpr LineKind kLineText = 0;
inline constexpr LineKind kLineKludge = 1;
inline constexpr LineKind kLineSeenBy = 2;

inline constexpr std::size_t kBodyLineWidth = 79;
// The storage a line is read into: the line's width and sixteen bytes more, which the reader
// may write over (it copies text sixteen bytes at a time).
inline constexpr std::size_t kBodyLineRoom = kBodyLineWidth + 16;

// A display line held apart from the file (the UTF-8 body, the tests).
struct BodyLine {
    std::string text;  // at most kBodyLineWidth characters
    LineKind kind = kLineText;
};

// Results of reading a display line.
inline constexpr int kBodyLine = 1;
inline constexpr int kBodyEnd = 0;

class MessageStream;

// A message body read line by line from a MessageStream. The reader
// walks the bytes the stream holds in place, from line to line, and asks the stream only when
// it has used them up (a stored message is held whole after its first read), so a line costs
// no call into the stream. The kind a wrapped line carries on lives in the reader: one reader
// reads one message.
class BodyReader {
  public:
    // REQUIRES: `message` is open and positioned at the body's first byte (after the header).
    // The stream is the reader's until the body has ended: nothing else reads or moves it.
    explicit BodyReader(MessageStream& message);

    // Writes the next display line's text into the front of `text` and returns kBodyLine, with
    // the line's length (at most kBodyLineWidth) and kind in `length` and `kind`; the bytes of
    // `text` after the line are left undefined. Or returns kBodyEnd when the body has no more
    // lines (and on every later call). A body without NUL ends at the end of the file, its
    // last line returned even when empty; a read error ends it in the same way. After
    // kBodyEnd the stream stands at the end of the file.
    [[nodiscard]] int read_line(std::span<char, kBodyLineRoom> text, std::size_t& length,
                                LineKind& kind);

    // Writes the text lines that come next into the front of `out`, each followed by
    // `line_end` (REQUIRES: at most two bytes), for as long as each is a common line (text from
    // its first byte, opening no area tag or SEEN-BY line, with nothing to drop, ended by its
    // CR or its wrap within the held bytes), is shown (no hidden kind carried on to it) and
    // `out` still has kBodyLineRoom bytes for it. Returns the count of bytes written; the bytes
    // after them, within the last line's room, are left undefined. The lines are those
    // read_line would give, in the same order: it reads on from the first line left here. Most
    // lines of real mail are taken here, without a call for each.
    [[nodiscard]] std::size_t read_text_lines(std::span<char> out, std::string_view line_end);

  private:
    // The common line, taken in one piece: it begins with a text byte that opens neither an
    // area tag line nor a SEEN-BY line, and its text runs, with no byte to drop, to its CR
    // or to where it wraps, all within the held bytes. Returns false for any other line,
    // which then starts where it did (only `text` may have changed).
    bool read_plain_line(char* text, std::size_t& length, LineKind& kind);
    // Any line, by the rules one byte kind at a time (REQUIRES: its first byte held).
    void read_any_line(std::span<char, kBodyLineRoom> text, std::size_t& length, LineKind& kind);
    // The current byte, asking the stream for more when the held bytes are used up; -1 at the
    // end of the file.
    int current() {
        if (at_ == held_.size() && !ask(1)) return -1;
        return held_[at_];
    }
    // The held bytes from the current one on.
    std::span<const std::uint8_t> rest() const { return held_.subspan(at_); }
    void advance(std::size_t count = 1) { at_ += count; }
    // The file offset of the current byte.
    std::int64_t offset() const { return held_start_ + static_cast<std::int64_t>(at_); }
    // Makes the byte at file offset `position` the current one.
    void move_to(std::int64_t position);
    // True when the bytes from the current one (REQUIRES: held) begin with `text`, read ahead
    // as needed; a file that ends sooner does not match. Most bytes fail at the first.
    bool at_start_of(std::string_view text) {
        return held_[at_] == static_cast<std::uint8_t>(text.front()) && starts_with(text);
    }
    bool starts_with(std::string_view text);
    // Asks the stream for the bytes from the current one on, at least `wanted` of them unless
    // the file ends sooner. False when there are none.
    bool ask(std::size_t wanted);
    void skip_area_tag();
    int end_of_body();

    MessageStream& message_;
    std::span<const std::uint8_t> held_;  // bytes the stream holds, valid until the next ask
    std::int64_t held_start_;             // file offset of held_[0]
    std::size_t at_ = 0;
    LineKind carried_kind_ = kLineText;
    bool ended_ = false;
};

}  // namespace kz::door
