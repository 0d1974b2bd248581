#include "bbs/message_body.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "bbs/message_stream.h"
#include "bbs/text_run.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kz::door {

namespace {

constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kSoftCr = 0x8D;
constexpr std::uint8_t kNul = 0x00;
constexpr std::uint8_t kKludgeMark = 0x01;
constexpr std::uint8_t kSpace = 0x20;

constexpr std::string_view kAreaTag = "AREA:";
constexpr std::string_view kSeenBy = "SEEN-BY: ";

// A run of more than this many characters without a blank is broken after each such run.
constexpr std::size_t kLongestPiece = 60;

// The characters after the last blank of the `length` at `text` (all of them when there is
// none): a full line's open word.
std::size_t word_length(const char* text, std::size_t length) {
    std::size_t word = 0;
#if defined(__SSE2__)
    // Sixteen characters at a time from the end, while sixteen are there.
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i tab = _mm_set1_epi8('\t');
    for (; word + 16 <= length; word += 16) {
        const __m128i chunk =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + length - word - 16));
        const auto blanks = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(chunk, space), _mm_cmpeq_epi8(chunk, tab))));
        // The last blank is the highest bit: the characters after it are the word's.
        if (blanks != 0) return word + static_cast<std::size_t>(std::countl_zero(blanks)) - 16;
    }
#endif
    while (word < length && text[length - 1 - word] != ' ' && text[length - 1 - word] != '\t')
        ++word;
    return word;
}

// The line being built in the caller's storage: its text, and where in the file each run of
// its text came from (a run is text taken in one piece; dropped bytes lie between runs), so
// that a full line can end in front of its open piece without following the piece byte by
// byte.
class OpenLine {
  public:
    explicit OpenLine(std::span<char, kBodyLineRoom> text) : text_(text) {}

    std::size_t length() const { return length_; }

    // No column is left: a text character now would stand in column 80.
    bool full() const { return length_ == kBodyLineWidth; }

    // Takes the text characters at the start of `bytes` (the first at file offset `at`), as
    // many as the line's columns up to the last allow. Returns the count taken.
    std::size_t take_text_run(std::span<const std::uint8_t> bytes, std::int64_t at) {
        const std::size_t room = std::min(bytes.size(), kBodyLineWidth - length_);
        // The copy writes at most fifteen bytes past the line's last column, which the room
        // after the width holds.
        static_assert(kBodyLineRoom >= kBodyLineWidth + 15);
        const std::size_t count =
            copy_text_run(bytes.data(), room, bytes.size(), text_.data() + length_);
        if (count == 0) return 0;
        // At most one run for each column, so the table always has room; checked all the
        // same, since it is written here.
        if (runs_ < run_text_.size()) {
            run_text_[runs_] = length_;
            run_offset_[runs_] = at;
            ++runs_;
        }
        length_ += count;
        return count;
    }

    // The line is full and `byte`, at file offset `at`, is text. Drops the open piece from
    // the text and returns the file offset where the next line starts: the piece's first
    // character, or past a space that would open a piece here (a piece drops its leading
    // spaces, and holds a space only as its last character).
    std::int64_t break_before(std::uint8_t byte, std::int64_t at) {
        const std::size_t piece = open_piece_length();
        if (piece == 0) return byte == kSpace ? at + 1 : at;
        const std::size_t first = length_ - piece;
        length_ = first;
        std::size_t run = runs_;
        while (run > 1 && run_text_[run - 1] > first) --run;
        return run == 0
                   ? at
                   : run_offset_[run - 1] + static_cast<std::int64_t>(first - run_text_[run - 1]);
    }

  private:
    // The characters of the open piece: a piece is closed by a blank (which it keeps) and by
    // its 60th character, so the open one is what follows the last blank, less whole pieces
    // of 60.
    std::size_t open_piece_length() const {
        return word_length(text_.data(), length_) % kLongestPiece;
    }

    std::span<char, kBodyLineRoom> text_;
    std::size_t length_ = 0;
    // The runs of the line: where each begins in the text and in the file. Left unset: only
    // the first runs_ entries are ever read.
    std::array<std::size_t, kBodyLineWidth> run_text_;
    std::array<std::int64_t, kBodyLineWidth> run_offset_;
    std::size_t runs_ = 0;
};

// How a common line ends, as take_common_line finds it.
enum class CommonLine { none, ends_at_cr, wraps };

// The common line at `line` (`held` bytes held, REQUIRES: held > 0, the first a text byte that
// opens neither an area tag line nor a SEEN-BY line): its text copied to `text` (which holds
// kBodyLineRoom bytes), its length and the count of bytes it takes in `length` and `used`.
// Returns none, leaving `length` and `used` as they were, when the line is no common one: a
// byte to drop comes before its end, or the held bytes end inside it.
[[gnu::always_inline]] inline CommonLine take_common_line(const std::uint8_t* line,
                                                          std::size_t held, char* text,
                                                          std::size_t& length, std::size_t& used) {
    // Most lines stand whole in the held bytes with the byte after their last column.
    static_assert(kTextWindow == kBodyLineWidth + 1 && kBodyLineRoom >= kTextWindow);
    const std::size_t count = held >= kTextWindow
                                  ? std::min(copy_text_window(line, text), kBodyLineWidth)
                                  : copy_text_run(line, std::min(held, kBodyLineWidth), held, text);
    if (count == held) return CommonLine::none;
    const std::uint8_t next = line[count];
    if (next == kCr) {
        length = count;
        used = count + 1;
        return CommonLine::ends_at_cr;
    }
    if (count == kBodyLineWidth && is_text(next)) {
        // Full: the line ends in front of its open piece (as OpenLine::break_before has it,
        // for a line of one run).
        const std::size_t piece = word_length(text, count) % kLongestPiece;
        length = count - piece;
        used = piece == 0 && next == kSpace ? count + 1 : count - piece;
        return CommonLine::wraps;
    }
    return CommonLine::none;
}

// What the first byte of a line tells of it, by the byte: most open a common line at once,
// the first letters of the tags may open a tag line, and the bytes a line does not show open
// no common line.
enum LineStart : std::uint8_t { kOpensText, kMayOpenTag, kOpensNoText };
constexpr std::array<std::uint8_t, 256> kLineStarts = [] {
    std::array<std::uint8_t, 256> starts{};
    for (std::size_t b = 0; b < starts.size(); ++b)
        starts[b] = is_text(static_cast<std::uint8_t>(b)) ? kOpensText : kOpensNoText;
    starts[static_cast<std::uint8_t>(kAreaTag.front())] = kMayOpenTag;
    starts[static_cast<std::uint8_t>(kSeenBy.front())] = kMayOpenTag;
    return starts;
}();

// True when the `held` bytes at `line` (REQUIRES: held > 0) may open an area tag line or a
// SEEN-BY line: they do, or they end too soon to tell.
bool may_open_tagged_line(const std::uint8_t* line, std::size_t held) {
    const auto opens = [&](std::string_view tag) {
        return held < tag.size() || std::memcmp(line, tag.data(), tag.size()) == 0;
    };
    return (line[0] == static_cast<std::uint8_t>(kAreaTag.front()) && opens(kAreaTag)) ||
           (line[0] == static_cast<std::uint8_t>(kSeenBy.front()) && opens(kSeenBy));
}

}  // namespace

BodyReader::BodyReader(MessageStream& message)
    : message_(message), held_start_(message.position()) {}

// Inlined into read_line, its one caller: most lines are taken here.
[[gnu::always_inline]] inline bool BodyReader::read_plain_line(char* text, std::size_t& length,
                                                               LineKind& kind) {
    if (!is_text(held_[at_]) || at_start_of(kAreaTag) || at_start_of(kSeenBy)) return false;
    std::size_t used = 0;  // the bytes the line takes
    const CommonLine end =
        take_common_line(held_.data() + at_, held_.size() - at_, text, length, used);
    if (end == CommonLine::none) return false;
    kind = carried_kind_;
    // A wrapped line's continuation keeps the kind.
    if (end == CommonLine::ends_at_cr) carried_kind_ = kLineText;
    at_ += used;
    return true;
}

std::size_t BodyReader::read_text_lines(std::span<char> out, std::string_view line_end) {
    // A hidden kind carried on would make the next line hidden too: read_line takes it.
    if (ended_ || carried_kind_ != kLineText || line_end.empty()) return 0;
    // Both bytes of the end are stored after every line (the room after the line's width
    // holds them); only the end's own length counts.
    static_assert(kBodyLineRoom >= kBodyLineWidth + 2);
    const char end_first = line_end.front();
    const char end_second = line_end.back();
    const std::size_t end_size = std::min<std::size_t>(line_end.size(), 2);
    // The reader's place is kept here while the lines are taken: the stores into `out` could
    // otherwise make every line read it afresh.
    const std::uint8_t* const bytes = held_.data();
    const std::size_t held = held_.size();
    std::size_t at = at_;
    char* const to = out.data();
    std::size_t written = 0;
    while (at < held && out.size() - written >= kBodyLineRoom) {
        const std::uint8_t* const line = bytes + at;
        const std::uint8_t start = kLineStarts[line[0]];
        if (start != kOpensText && (start == kOpensNoText || may_open_tagged_line(line, held - at)))
            break;
        std::size_t length = 0;
        std::size_t used = 0;
        // Either end leaves the kind as it was: shown.
        if (take_common_line(line, held - at, to + written, length, used) == CommonLine::none)
            break;
        to[written + length] = end_first;
        to[written + length + 1] = end_second;
        written += length + end_size;
        at += used;
    }
    at_ = at;
    return written;
}

int BodyReader::read_line(std::span<char, kBodyLineRoom> text, std::size_t& length,
                          LineKind& kind) {
    if (ended_ || current() < 0) return end_of_body();
    if (!read_plain_line(text.data(), length, kind)) read_any_line(text, length, kind);
    return kBodyLine;
}

void BodyReader::read_any_line(std::span<char, kBodyLineRoom> text, std::size_t& length,
                               LineKind& kind) {
    if (at_start_of(kAreaTag)) skip_area_tag();

    kind = carried_kind_;
    carried_kind_ = kLineText;
    OpenLine line(text);
    for (;;) {
        const int b = current();
        if (b < 0) {
            ended_ = true;  // the file ends while the line is open
            break;
        }
        const auto byte = static_cast<std::uint8_t>(b);
        if (line.length() == 0 && at_start_of(kSeenBy)) kind |= kLineSeenBy;
        if (is_text(byte)) {
            if (line.full()) {
                // The line ends in front of its open piece; the next one goes on with it.
                carried_kind_ = kind;
                move_to(line.break_before(byte, offset()));
                break;
            }
            // The current byte and the text after it on this line, up to column 79.
            advance(line.take_text_run(rest(), offset()));
            // Most lines end here, at their CR.
            if (at_ < held_.size() && held_[at_] == kCr) {
                advance();
                break;
            }
            continue;
        }
        advance();
        if (byte == kCr) break;
        if (byte == kNul) {
            ended_ = true;  // nothing after the NUL is ever shown
            break;
        }
        if (byte == kKludgeMark && line.length() == 0) kind |= kLineKludge;
        // Every other control byte, LF and soft CR is dropped without taking a column.
    }
    length = line.length();
}

void BodyReader::move_to(std::int64_t position) {
    if (position >= held_start_ &&
        position <= held_start_ + static_cast<std::int64_t>(held_.size())) {
        at_ = static_cast<std::size_t>(position - held_start_);
        return;
    }
    // Before the held bytes (a long message read a window at a time): the next byte wanted
    // is asked for there.
    held_start_ = position;
    held_ = {};
    at_ = 0;
}

bool BodyReader::starts_with(std::string_view text) {
    if (held_.size() - at_ < text.size()) (void)ask(text.size());  // the test reads ahead
    const std::span<const std::uint8_t> here = rest();
    return here.size() >= text.size() &&
           std::equal(text.begin(), text.end(), here.begin(),
                      [](char t, std::uint8_t b) { return static_cast<std::uint8_t>(t) == b; });
}

bool BodyReader::ask(std::size_t wanted) {
    held_start_ = offset();
    at_ = 0;
    held_ = message_.bytes_from(held_start_, wanted);
    return !held_.empty();
}

// Drops an area tag line through the first CR or soft CR after it. A NUL ends the body even
// here, so it is left for the line to meet.
void BodyReader::skip_area_tag() {
    for (int b = current(); b >= 0; b = current()) {
        if (b == kNul) return;
        advance();
        if (b == kCr || b == kSoftCr) return;
    }
}

int BodyReader::end_of_body() {
    ended_ = true;
    // A move the file refuses (only after a read error) leaves nothing more to read all the
    // same: the reader reads no further.
    (void)message_.seek_end();
    return kBodyEnd;
}

}  // namespace kz::door
