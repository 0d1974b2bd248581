#include "door/message_body.h"

#include <array>
#include <cstring>

#include "door/message_stream.h"
#include "platform/file.h"

namespace kz::door {

namespace {

constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kSoftCr = 0x8D;
constexpr std::uint8_t kNul = 0x00;
constexpr std::uint8_t kKludgeMark = 0x01;
constexpr std::uint8_t kTab = 0x09;
constexpr std::uint8_t kSpace = 0x20;

constexpr char kAreaTag[] = "AREA:";
constexpr std::size_t kAreaTagLength = 5;
constexpr char kSeenBy[] = "SEEN-BY: ";
constexpr std::size_t kSeenByLength = 9;

// A run of more than this many characters without a blank is broken after each such run.
constexpr std::size_t kLongestPiece = 60;

// The message's bytes from the position where a line starts, read in blocks of 512 into a
// work area of three blocks. Before a line start is tested for "SEEN-BY: " the bytes after it
// are brought into memory, so the test sees them even when they lie across a block boundary.
template <typename Source>
class BodyBytes {
  public:
    static constexpr std::size_t kBlock = 512;
    static constexpr std::size_t kWorkArea = 1536;
    // Fewer than this many bytes after the current one make a line start read ahead.
    static constexpr std::size_t kLookahead = 132;

    BodyBytes(Source& source, std::int64_t start) : source_(source), base_(start) {}

    // Reads the first block; false when nothing can be read.
    bool start() { return read_block(); }

    // The byte `ahead` places after the current one, or -1 beyond the bytes in memory.
    int peek(std::size_t ahead) const { return at_ + ahead < have_ ? bytes_[at_ + ahead] : -1; }

    // The current byte, reading the next block when the work area is used up; -1 at the end.
    int current() {
        if (at_ == have_ && !read_block()) return -1;
        return bytes_[at_];
    }

    void advance() { ++at_; }

    // The file offset of the current byte.
    std::int64_t offset() const { return base_ + static_cast<std::int64_t>(at_); }

    // Makes sure the bytes a line-start test needs are in memory, unless the file ends first.
    void look_ahead() {
        if (have_ - at_ < kLookahead + 1 && !ended_) read_block();
    }

  private:
    // Moves the unused bytes to the front and reads up to one block behind them.
    bool read_block() {
        if (ended_) return false;
        const std::size_t keep = have_ - at_;
        // Only a line-start test reads ahead with bytes left, and then fewer than kLookahead + 1,
        // so the kept bytes and a block always fit. Checked all the same, since the read below
        // writes into the work area: more would end the body here rather than overrun it.
        if (keep > kLookahead || keep + kBlock > kWorkArea) {
            ended_ = true;
            return false;
        }
        std::memmove(bytes_.data(), bytes_.data() + at_, keep);
        base_ += static_cast<std::int64_t>(at_);
        at_ = 0;
        have_ = keep;
        const long got = source_.read(bytes_.data() + have_, kBlock);
        if (got < static_cast<long>(kBlock)) ended_ = true;  // the end, or a read error
        if (got <= 0) return false;
        have_ += static_cast<std::size_t>(got);
        return true;
    }

    Source& source_;
    std::int64_t base_;  // file offset of bytes_[0]
    // Left unset: only bytes below have_ are ever read, and every line makes a new work area.
    std::array<std::uint8_t, kWorkArea> bytes_;
    std::size_t have_ = 0;
    std::size_t at_ = 0;
    bool ended_ = false;
};

bool is_text(std::uint8_t b) {
    return b == kTab || (b >= kSpace && b != kSoftCr);
}

template <typename Source>
bool starts_with(const BodyBytes<Source>& bytes, const char* text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i)
        if (bytes.peek(i) != static_cast<std::uint8_t>(text[i])) return false;
    return true;
}

// Drops an area tag line through the first CR or soft CR after it. A NUL ends the body even
// here, so it is left for the line to meet.
template <typename Source>
void skip_area_tag(BodyBytes<Source>& bytes) {
    for (int b = bytes.current(); b >= 0; b = bytes.current()) {
        if (b == kNul) return;
        bytes.advance();
        if (b == kCr || b == kSoftCr) return;
    }
}

// A message file read straight through its descriptor.
class FileSource {
  public:
    explicit FileSource(int fd) : fd_(fd) {}
    long read(void* buffer, std::size_t n) { return platform::read_file(fd_, buffer, n); }
    std::int64_t position() { return platform::file_position(fd_); }
    void seek(std::int64_t position) { platform::seek_file(fd_, position); }
    void seek_end() { platform::seek_end(fd_); }

  private:
    int fd_;
};

// read_body_line on either kind of source (FileSource, MessageStream).
template <typename Source>
int read_line_from(Source& source, LineKind& carried_kind, BodyLine& line) {
    const std::int64_t start = source.position();
    if (start < 0) return kBodyEnd;
    BodyBytes<Source> bytes(source, start);
    if (!bytes.start()) return kBodyEnd;
    if (starts_with(bytes, kAreaTag, kAreaTagLength)) skip_area_tag(bytes);

    std::size_t column = 1;
    line.kind = carried_kind;
    line.text.clear();
    carried_kind = kLineText;
    // The run of text since the last break point, with the file offset of each character so
    // that a line can end in front of it.
    std::string piece;
    std::array<std::int64_t, kLongestPiece> piece_at;  // set for each character as it joins

    for (int b = bytes.current(); b >= 0; b = bytes.current()) {
        const auto byte = static_cast<std::uint8_t>(b);
        if (column == 1) {
            bytes.look_ahead();
            if (starts_with(bytes, kSeenBy, kSeenByLength)) line.kind |= kLineSeenBy;
        }
        if (is_text(byte)) {
            // A full piece joins the line as soon as it is full, so there is always room in
            // piece_at here; the check keeps the table's bound in every build all the same.
            if (piece.size() >= piece_at.size()) {
                line.text += piece;
                piece.clear();
            }
            piece_at[piece.size()] = bytes.offset();
            piece.push_back(static_cast<char>(byte));
            bytes.advance();
            if (column > kBodyLineWidth) {
                // Full: the open piece moves to the next line without its leading spaces.
                carried_kind = line.kind;
                std::size_t first = 0;
                while (first < piece.size() && piece[first] == ' ') ++first;
                source.seek(first < piece.size() ? piece_at[first] : bytes.offset());
                return kBodyLine;
            }
            if (byte == kSpace || byte == kTab || piece.size() == kLongestPiece) {
                line.text += piece;
                piece.clear();
            }
            ++column;
            continue;
        }
        bytes.advance();
        if (byte == kCr) {
            line.text += piece;
            source.seek(bytes.offset());
            return kBodyLine;
        }
        if (byte == kNul) {
            // The body ends here: nothing after the NUL is ever shown.
            line.text += piece;
            source.seek_end();
            return kBodyLine;
        }
        if (byte == kKludgeMark && column == 1) line.kind |= kLineKludge;
        // Every other control byte, LF and soft CR is dropped without taking a column.
    }
    line.text += piece;
    source.seek_end();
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
