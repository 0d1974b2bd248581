#include "testsupport/reference_body.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "bbs/message_stream.h"
#include "platform/file.h"

namespace kz::testing {

namespace {

using door::BodyLine;
using door::kBodyLine;
using door::LineKind;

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

constexpr std::size_t kLongestPiece = 60;

// The message's bytes from the position where a line starts. Before a line start is tested
// for "SEEN-BY: " the bytes after it are brought into memory, so the test sees them even when
// they lie across a block boundary.
class BodyBytes {
  public:
    static constexpr std::size_t kBlock = 512;
    static constexpr std::size_t kWorkArea = 1536;
    // Fewer than this many bytes after the current one make a line start read ahead.
    static constexpr std::size_t kLookahead = 132;

    BodyBytes(int fd, std::int64_t start) : fd_(fd), base_(start) {}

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
        if (have_ - at_ < kLookahead + 1 && !ended_) (void)read_block();
    }

  private:
    // Moves the unused bytes to the front and reads up to one block behind them.
    bool read_block() {
        if (ended_) return false;
        const std::size_t keep = have_ - at_;
        std::memmove(bytes_.data(), bytes_.data() + at_, keep);
        base_ += static_cast<std::int64_t>(at_);
        at_ = 0;
        have_ = keep;
        const long got = platform::read_file(fd_, bytes_.data() + have_, kBlock);
        if (got < static_cast<long>(kBlock)) ended_ = true;  // the end, or a read error
        if (got <= 0) return false;
        have_ += static_cast<std::size_t>(got);
        return true;
    }

    int fd_;
    std::int64_t base_;  // file offset of bytes_[0]
    std::array<std::uint8_t, kWorkArea> bytes_{};
    std::size_t have_ = 0;
    std::size_t at_ = 0;
    bool ended_ = false;
};

bool is_text(std::uint8_t b) {
    return b == kTab || (b >= kSpace && b != kSoftCr);
}

bool starts_with(const BodyBytes& bytes, const char* text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i)
        if (bytes.peek(i) != static_cast<std::uint8_t>(text[i])) return false;
    return true;
}

// Drops an area tag line through the first CR or soft CR after it. A NUL ends the body even
// here, so it is left for the line to meet.
void skip_area_tag(BodyBytes& bytes) {
    for (int b = bytes.current(); b >= 0; b = bytes.current()) {
        if (b == kNul) return;
        bytes.advance();
        if (b == kCr || b == kSoftCr) return;
    }
}

}  // namespace

int reference_body_line(int fd, LineKind& carried_kind, BodyLine& line) {
    const std::int64_t start = platform::file_position(fd);
    if (start < 0) return door::kBodyEnd;
    BodyBytes bytes(fd, start);
    if (!bytes.start()) return door::kBodyEnd;
    if (starts_with(bytes, kAreaTag, kAreaTagLength)) skip_area_tag(bytes);

    std::size_t column = 1;
    line.kind = carried_kind;
    line.text.clear();
    carried_kind = door::kLineText;
    // The run of text since the last break point, with the file offset of each character so
    // that a line can end in front of it.
    std::string piece;
    std::array<std::int64_t, kLongestPiece> piece_at{};

    for (int b = bytes.current(); b >= 0; b = bytes.current()) {
        const auto byte = static_cast<std::uint8_t>(b);
        if (column == 1) {
            bytes.look_ahead();
            if (starts_with(bytes, kSeenBy, kSeenByLength)) line.kind |= door::kLineSeenBy;
        }
        if (is_text(byte)) {
            piece_at[piece.size()] = bytes.offset();
            piece.push_back(static_cast<char>(byte));
            bytes.advance();
            if (column > door::kBodyLineWidth) {
                // Full: the open piece moves to the next line without its leading spaces.
                carried_kind = line.kind;
                std::size_t first = 0;
                while (first < piece.size() && piece[first] == ' ') ++first;
                (void)platform::seek_file(fd,
                                          first < piece.size() ? piece_at[first] : bytes.offset());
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
            (void)platform::seek_file(fd, bytes.offset());
            return kBodyLine;
        }
        if (byte == kNul) {
            // The body ends here: nothing after the NUL is ever shown.
            line.text += piece;
            (void)platform::seek_end(fd);
            return kBodyLine;
        }
        if (byte == kKludgeMark && column == 1) line.kind |= door::kLineKludge;
        // Every other control byte, LF and soft CR is dropped without taking a column.
    }
    line.text += piece;
    (void)platform::seek_end(fd);
    return kBodyLine;
}

std::vector<BodyLine> reference_body_lines(const std::string& path, long body_start,
                                           std::size_t most) {
    std::vector<BodyLine> lines;
    const int fd = platform::open_file(path, platform::Access::read, platform::Create::never);
    if (fd < 0) return lines;
    if (platform::seek_file(fd, body_start) == body_start) {
        LineKind carried = door::kLineText;
        BodyLine line;
        while (lines.size() <= most && reference_body_line(fd, carried, line) == kBodyLine)
            lines.push_back(line);
    }
    (void)platform::close_file(fd);  // read only
    return lines;
}

std::vector<BodyLine> door_body_lines(const std::string& path, long body_start, std::size_t most) {
    std::vector<BodyLine> lines;
    door::MessageStream message;
    if (message.open(path) != 1 || message.seek(body_start) != body_start) return lines;
    door::BodyReader body(message);
    std::array<char, door::kBodyLineRoom> text{};
    std::size_t length = 0;
    BodyLine line;
    while (lines.size() <= most && body.read_line(text, length, line.kind) == kBodyLine) {
        line.text.assign(text.data(), length);
        lines.push_back(line);
    }
    return lines;
}

}  // namespace kz::testing
