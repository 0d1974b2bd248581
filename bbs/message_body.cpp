#include "bbs/message_body.h"

#include <algorithm>
#include <array>
#include <bit>
#include <span>
#include <string_view>

#include "bbs/message_stream.h"
#include "platform/file.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kz::door {

namespace {

constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kSoftCr = 0x8D;
constexpr std::uint8_t kNul = 0x00;
constexpr std::uint8_t kKludgeMark = 0x01;
constexpr std::uint8_t kTab = 0x09;
constexpr std::uint8_t kSpace = 0x20;

constexpr std::string_view kAreaTag = "AREA:";
constexpr std::string_view kSeenBy = "SEEN-BY: ";

// A run of more than this many characters without a blank is broken after each such run.
constexpr std::size_t kLongestPiece = 60;

// Fewer than this many bytes held after the current one make a line-start test read ahead.
constexpr std::size_t kLookahead = 132;

bool is_text(std::uint8_t b) {
    return b == kTab || (b >= kSpace && b != kSoftCr);
}

// How many of the first `room` bytes at `bytes` are text before the first that is not, of the
// `held` bytes there (room <= held). Looks at sixteen bytes at a time where it can, also past
// `room` while they are held: the export passes every byte of every body here.
std::size_t text_run_length(const std::uint8_t* bytes, std::size_t room, std::size_t held) {
    std::size_t count = 0;
#if defined(__SSE2__)
    const __m128i tab = _mm_set1_epi8(static_cast<char>(kTab));
    const __m128i soft_cr = _mm_set1_epi8(static_cast<char>(kSoftCr));
    const __m128i below_space = _mm_set1_epi8(static_cast<char>(kSpace - 1));
    for (; count < room && count + 16 <= held; count += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + count));
        // A control byte (other than the tab) is one that the unsigned minimum with 0x1F
        // leaves as it is.
        const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(chunk, below_space), chunk);
        const __m128i not_text = _mm_or_si128(_mm_andnot_si128(_mm_cmpeq_epi8(chunk, tab), control),
                                              _mm_cmpeq_epi8(chunk, soft_cr));
        const auto stops = static_cast<unsigned>(_mm_movemask_epi8(not_text));
        if (stops != 0)
            return std::min(room, count + static_cast<std::size_t>(std::countr_zero(stops)));
    }
    if (count >= room) return room;
#endif
    while (count < room && is_text(bytes[count])) ++count;
    return count;
}

// A message file read straight through its descriptor, in blocks of 512 into a work area of
// three blocks. Made afresh for each line, it leaves the descriptor where the line ends.
class FileSource {
  public:
    static constexpr std::size_t kBlock = 512;
    static constexpr std::size_t kWorkArea = 1536;

    explicit FileSource(int fd) : fd_(fd) {}

    std::int64_t position() { return platform::file_position(fd_); }
    std::int64_t seek(std::int64_t position) { return platform::seek_file(fd_, position); }
    std::int64_t seek_end() { return platform::seek_end(fd_); }

    // As MessageStream::bytes_from, for a `from` inside the bytes read for this line or at
    // their end (any other moves the descriptor there first).
    std::span<const std::uint8_t> bytes_from(std::int64_t from, std::size_t wanted) {
        if (from < start_ || from > start_ + static_cast<std::int64_t>(have_)) {
            if (have_ > 0 && platform::seek_file(fd_, from) < 0) return {};
            start_ = from;
            have_ = 0;
            ended_ = false;
        }
        std::size_t at = static_cast<std::size_t>(from - start_);
        if (have_ - at < wanted && !ended_) {
            // The unused bytes move to the front and a block is read behind them. Only a
            // line-start test asks with bytes left, and then for fewer than a block, so they
            // always fit; checked all the same, since the read writes into the work area.
            const std::size_t keep = have_ - at;
            if (keep + kBlock > kWorkArea) return {bytes_.data() + at, keep};
            std::copy(bytes_.begin() + static_cast<std::ptrdiff_t>(at),
                      bytes_.begin() + static_cast<std::ptrdiff_t>(have_), bytes_.begin());
            start_ = from;
            at = 0;
            have_ = keep;
            const long got = platform::read_file(fd_, bytes_.data() + have_, kBlock);
            if (got < static_cast<long>(kBlock)) ended_ = true;  // the end, or a read error
            if (got > 0) have_ += static_cast<std::size_t>(got);
        }
        return {bytes_.data() + at, have_ - at};
    }

  private:
    int fd_;
    // Left unset: only bytes below have_ are ever read.
    std::array<std::uint8_t, kWorkArea> bytes_;
    std::int64_t start_ = -1;  // file offset of bytes_[0]; the descriptor stands at its have_
    std::size_t have_ = 0;
    bool ended_ = false;
};

// The bytes of a line as the reader walks them: a view of the bytes its source holds from the
// current one on, asked for anew when it is used up. The source keeps the bytes; the cursor
// keeps only file offsets, so a source may move them between two views.
template <typename Source>
class BodyCursor {
  public:
    BodyCursor(Source& source, std::int64_t start) : source_(source), view_start_(start) {}

    // The current byte, asking the source for more when the view is used up; -1 at the end.
    int current() {
        if (at_ == view_.size() && !ask(1)) return -1;
        return view_[at_];
    }

    // The bytes held from the current one on (none at the end of the view).
    std::span<const std::uint8_t> rest() const { return view_.subspan(at_); }

    void advance(std::size_t count = 1) { at_ += count; }

    // The file offset of the current byte.
    std::int64_t offset() const { return view_start_ + static_cast<std::int64_t>(at_); }

    // True when the bytes from the current one begin with `text`. The bytes after it are
    // brought in first, so the test sees them even when they lie beyond the view; a file that
    // ends sooner does not match.
    bool starts_with(std::string_view text) {
        if (view_.size() - at_ < text.size()) ask(kLookahead + 1);
        const std::span<const std::uint8_t> here = rest();
        return here.size() >= text.size() &&
               std::equal(text.begin(), text.end(), here.begin(),
                          [](char t, std::uint8_t b) { return static_cast<std::uint8_t>(t) == b; });
    }

  private:
    bool ask(std::size_t wanted) {
        view_start_ = offset();
        at_ = 0;
        view_ = source_.bytes_from(view_start_, wanted);
        return !view_.empty();
    }

    Source& source_;
    std::span<const std::uint8_t> view_;
    std::int64_t view_start_;  // file offset of view_[0]
    std::size_t at_ = 0;
};

// Drops an area tag line through the first CR or soft CR after it. A NUL ends the body even
// here, so it is left for the line to meet.
template <typename Source>
void skip_area_tag(BodyCursor<Source>& bytes) {
    for (int b = bytes.current(); b >= 0; b = bytes.current()) {
        if (b == kNul) return;
        bytes.advance();
        if (b == kCr || b == kSoftCr) return;
    }
}

// The line being built: its text, its column, and where in the file each run of its text
// came from (a run is text read in one piece; dropped bytes lie between runs), so that a full
// line can end in front of its open piece without following the piece byte by byte.
class OpenLine {
  public:
    explicit OpenLine(BodyLine& line) : line_(line) {}

    // The column the next text character would stand in.
    std::size_t column() const { return column_; }

    // Takes the text characters at the start of `bytes` (the first at file offset `at`), as
    // many as the line's columns up to the last allow. Returns the count taken.
    std::size_t take_text_run(std::span<const std::uint8_t> bytes, std::int64_t at) {
        const std::size_t room = std::min(bytes.size(), kBodyLineWidth + 1 - column_);
        const std::size_t count = text_run_length(bytes.data(), room, bytes.size());
        if (count == 0) return 0;
        // At most one run for each column, so the table always has room; checked all the
        // same, since it is written here.
        if (runs_ < run_text_.size()) {
            run_text_[runs_] = line_.text.size();
            run_offset_[runs_] = at;
            ++runs_;
        }
        line_.text.append(reinterpret_cast<const char*>(bytes.data()), count);
        column_ += count;
        return count;
    }

    // The line is full: a text character at file offset `at` would stand in column 80. Drops
    // the open piece from the text and returns the file offset where the next line starts:
    // the piece's first character, or past a space that would open a piece here (a piece
    // drops its leading spaces, and holds a space only as its last character).
    std::int64_t break_before(std::uint8_t byte, std::int64_t at) {
        const std::size_t piece = open_piece_length();
        if (piece == 0) return byte == kSpace ? at + 1 : at;
        const std::size_t first = line_.text.size() - piece;
        line_.text.resize(first);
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
        std::size_t word = 0;
        for (auto c = line_.text.rbegin(); c != line_.text.rend() && *c != ' ' && *c != '\t'; ++c)
            ++word;
        return word % kLongestPiece;
    }

    BodyLine& line_;
    std::size_t column_ = 1;
    // The runs of the line: where each begins in the text and in the file. Left unset: only
    // the first runs_ entries are ever read.
    std::array<std::size_t, kBodyLineWidth> run_text_;
    std::array<std::int64_t, kBodyLineWidth> run_offset_;
    std::size_t runs_ = 0;
};

// Moves `source` to where the next line starts. A move the file refuses (only a read error
// can) leaves the source where reading stopped, and the next line starts there.
template <typename Source>
void move_to(Source& source, std::int64_t position) {
    (void)source.seek(position);
}

// Moves `source` to the end of the file; a refusal is as for move_to.
template <typename Source>
void move_to_end(Source& source) {
    (void)source.seek_end();
}

// read_body_line on either kind of source (FileSource, MessageStream).
template <typename Source>
int read_line_from(Source& source, LineKind& carried_kind, BodyLine& line) {
    const std::int64_t start = source.position();
    if (start < 0) return kBodyEnd;
    BodyCursor<Source> bytes(source, start);
    if (bytes.current() < 0) return kBodyEnd;
    if (bytes.starts_with(kAreaTag)) skip_area_tag(bytes);

    line.kind = carried_kind;
    line.text.clear();
    carried_kind = kLineText;
    OpenLine open(line);

    for (int b = bytes.current(); b >= 0; b = bytes.current()) {
        const auto byte = static_cast<std::uint8_t>(b);
        if (open.column() == 1 && bytes.starts_with(kSeenBy)) line.kind |= kLineSeenBy;
        if (is_text(byte)) {
            if (open.column() > kBodyLineWidth) {
                // Full: the line ends in front of the open piece.
                carried_kind = line.kind;
                move_to(source, open.break_before(byte, bytes.offset()));
                return kBodyLine;
            }
            // The current byte and the text after it on this line, up to column 79.
            bytes.advance(open.take_text_run(bytes.rest(), bytes.offset()));
            continue;
        }
        bytes.advance();
        if (byte == kCr) {
            move_to(source, bytes.offset());
            return kBodyLine;
        }
        if (byte == kNul) {
            // The body ends here: nothing after the NUL is ever shown.
            move_to_end(source);
            return kBodyLine;
        }
        if (byte == kKludgeMark && open.column() == 1) line.kind |= kLineKludge;
        // Every other control byte, LF and soft CR is dropped without taking a column.
    }
    move_to_end(source);
    return kBodyLine;
}

}  // namespace

int read_body_line(int fd, LineKind& carried_kind, BodyLine& line) {
    FileSource source(fd);
    return read_line_from(source, carried_kind, line);
}

int read_body_line(MessageStream& stream, LineKind& carried_kind, BodyLine& line) {
    return read_line_from(stream, carried_kind, line);
}

}  // namespace kz::door
