#include "bbs/message_body.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bbs/message_stream.h"
#include "testsupport/reference_body.h"
#include "testsupport/test_support.h"

namespace kz::door {
namespace {

using kz::testing::TempDir;

struct Line {
    std::string text;
    LineKind kind;
    bool operator==(const Line&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Line& line) {
    return out << "{\"" << line.text << "\", kind " << int(line.kind) << "}";
}

std::vector<Line> as_lines(const std::vector<BodyLine>& read) {
    std::vector<Line> lines;
    for (const BodyLine& line : read) lines.push_back({line.text, line.kind});
    return lines;
}

// Every display line of a message body, read as the bundle reads it, and the same lines read
// by the reference reader.
std::vector<Line> body_lines(const std::string& body) {
    TempDir dir;
    kz::testing::write_bytes(dir.file("1.MSG"), body);
    // A body that never ends is a fault: either list then holds more than 1000 lines.
    std::vector<Line> lines = as_lines(kz::testing::door_body_lines(dir.file("1.MSG"), 0, 1000));
    EXPECT_EQ(as_lines(kz::testing::reference_body_lines(dir.file("1.MSG"), 0, 1000)), lines);
    return lines;
}

constexpr LineKind T = kLineText;
constexpr LineKind K = kLineKludge;
constexpr LineKind S = kLineSeenBy;

std::string repeat(char c, std::size_t n) {
    return std::string(n, c);
}

struct BodyCase {
    const char* what;
    std::string body;
    std::vector<Line> lines;
};

TEST(ReadBodyLine, TurnsBodyBytesIntoDisplayLines) {
    const std::string words79 = repeat('a', 39) + " " + repeat('b', 39);  // exactly 79 columns
    const std::string seen_by_200 = "SEEN-BY: " + repeat('1', 50) + " " + repeat('2', 50) + " " +
                                    repeat('3', 50) + " " + repeat('4', 20) + " " + repeat('5', 17);
    const BodyCase cases[] = {
        {"area tag line dropped, NUL gives a last empty line",
         std::string("AREA:ECHOTAG\rHello\r") + '\0',
         {{"Hello", T}, {"", T}}},
        {"area tag ended by a soft CR", "AREA:TAG\x8Dthere\r", {{"there", T}}},
        {"every line may start with a dropped area tag line",
         "Hi\rAREA:TAG\rthere\r",
         {{"Hi", T}, {"there", T}}},
        {"kludge line", "\x01MSGID: 1:2/3 4\rHi\r", {{"MSGID: 1:2/3 4", K}, {"Hi", T}}},
        {"a ^A after text is dropped",
         "a\x01"
         "b\r",
         {{"ab", T}}},
        {"SEEN-BY with its space", "SEEN-BY: 1/2 3\r", {{"SEEN-BY: 1/2 3", S}}},
        {"SEEN-BY without the space is text", "SEEN-BY:1/2\r", {{"SEEN-BY:1/2", T}}},
        {"kludge and SEEN-BY at once", "\x01SEEN-BY: 1\r", {{"SEEN-BY: 1", K | S}}},
        {"SEEN-BY after a dropped LF", "x\r\nSEEN-BY: 9\r", {{"x", T}, {"SEEN-BY: 9", S}}},
        {"a long SEEN-BY line carries its kind to the continuations",
         seen_by_200 + "\rnext\r",
         {{"SEEN-BY: " + repeat('1', 50) + " ", S},
          {repeat('2', 50) + " ", S},
          {repeat('3', 50) + " " + repeat('4', 20) + " ", S},
          {repeat('5', 17), S},
          {"next", T}}},
        {"a 100-letter word breaks after 60",
         repeat('w', 100) + "\r",
         {{repeat('w', 60), T}, {repeat('w', 40), T}}},
        {"exactly 79 columns stay one line", words79 + "\r", {{words79, T}}},
        {"the 80th column moves the open word",
         words79 + "c\r",
         {{repeat('a', 39) + " ", T}, {repeat('b', 39) + "c", T}}},
        {"a blank in column 80 is dropped from the next line",
         repeat('a', 40) + " " + repeat('b', 37) + "  z\r",
         {{repeat('a', 40) + " " + repeat('b', 37) + " ", T}, {"z", T}}},
        {"TABs are text and break points",
         "a\tb\r" + repeat('x', 70) + "\t" + repeat('y', 20) + "\r",
         {{"a\tb", T}, {repeat('x', 70) + "\t", T}, {repeat('y', 20), T}}},
        {"soft CR and control bytes vanish", "one\x8Dtwo\x02\n\r", {{"onetwo", T}}},
        {"bytes after the NUL never show",
         std::string("text\r") + '\0' + "hidden\rmore\r",
         {{"text", T}, {"", T}}},
        {"a body without NUL ends at the end of the file",
         "first\rlast",
         {{"first", T}, {"last", T}}},
        {"an empty last line before the end", "only\r", {{"only", T}}},
        {"an empty body has no lines", "", {}},
        {"a NUL at once", std::string(1, '\0'), {{"", T}}},
        {"an area tag line that runs to the end", "AREA:TAG", {{"", T}}},
        {"an area tag line stops at the NUL", std::string("AREA:TAG") + '\0' + "x\r", {{"", T}}},
        {"high bytes are text", "\xC4\xB3\x8D\xFF\r", {{"\xC4\xB3\xFF", T}}},
    };
    for (const BodyCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.lines, body_lines(c.body));
    }
}

TEST(ReadBodyLine, SeesSeenByAcrossTheReadBoundary) {
    // The reference reads a line in blocks of 512 from its first byte, the door's reader holds
    // the stream's buffer; bytes that take no column (a dropped area tag line, LFs, a kludge
    // mark) can push a line's start to the end of a block or of the buffer, so that
    // "SEEN-BY: " lies in two of them.
    constexpr std::size_t kHeld = MessageStream::kBufferSize;
    for (const std::size_t start :
         std::array<std::size_t, 6>{503, 508, 511, 512, kHeld - 4, kHeld}) {
        SCOPED_TRACE(start);
        const std::string after_tag = "AREA:" + repeat('T', start - 6) + "\r";
        const std::string lfs = repeat('\n', start);
        const std::string kludge = "\x01" + repeat('\n', start - 1);
        EXPECT_EQ((std::vector<Line>{{"SEEN-BY: 100/1 2", S}, {"after", T}}),
                  body_lines(after_tag + "SEEN-BY: 100/1 2\rafter\r"));
        EXPECT_EQ((std::vector<Line>{{"SEEN-BY: 100/1 2", S}, {"after", T}}),
                  body_lines(lfs + "SEEN-BY: 100/1 2\rafter\r"));
        EXPECT_EQ((std::vector<Line>{{"SEEN-BY: 100/1 2", K | S}}),
                  body_lines(kludge + "SEEN-BY: 100/1 2\r"));
        // Cut short by the end of the file, it is text.
        EXPECT_EQ((std::vector<Line>{{"SEEN-BY:", T}}), body_lines(lfs + "SEEN-BY:"));
    }
}

TEST(ReadBodyLine, LongBodiesLoseNothing) {
    // Many lines over many blocks: every character comes back, in order, wrapped or not.
    std::string body;
    std::string expected;
    for (int i = 0; i < 300; ++i) {
        const std::string text = "line " + std::to_string(i) + " " + repeat('x', i % 70);
        body += text + "\r";
        expected += text;
    }
    std::string seen;
    for (const Line& line : body_lines(body)) seen += line.text;
    EXPECT_EQ(expected, seen);
}

TEST(ReadBodyLine, StaysEndedAndLeavesTheStreamAtTheEnd) {
    TempDir dir;
    const std::string bytes = std::string("ab\r") + '\0' + "hidden\r";
    kz::testing::write_bytes(dir.file("2.MSG"), bytes);
    MessageStream stream;
    ASSERT_EQ(1, stream.open(dir.file("2.MSG")));
    BodyReader body(stream);
    std::array<char, kBodyLineRoom> text{};
    std::size_t length = 0;
    LineKind kind = kLineText;
    ASSERT_EQ(kBodyLine, body.read_line(text, length, kind));
    EXPECT_EQ("ab", std::string(text.data(), length));
    ASSERT_EQ(kBodyLine, body.read_line(text, length, kind));
    EXPECT_EQ(0u, length);
    EXPECT_EQ(kBodyEnd, body.read_line(text, length, kind));
    EXPECT_EQ(kBodyEnd, body.read_line(text, length, kind));
    EXPECT_EQ(static_cast<std::int64_t>(bytes.size()), stream.position());
}

// A random body made of the pieces the rules treat apart: words and blanks, runs longer than
// a piece, lines of exactly 79 and 80 columns, CRs, soft CRs, LFs, other control bytes, ^A
// marks, SEEN-BY and area tag lines (and near misses), high bytes, now and then a NUL; about
// `length` bytes long.
std::string random_body(std::mt19937& random, std::size_t length) {
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    const auto letters = [&](std::size_t n) {
        std::string word;
        for (std::size_t i = 0; i < n; ++i) word += static_cast<char>('a' + pick(26));
        return word;
    };
    static const char* const kMarks[] = {"SEEN-BY: ", "SEEN-BY:", "AREA:TAG", "\x01",
                                         "\x01SEEN-BY: "};
    std::string body;
    while (body.size() < length) {
        switch (pick(14)) {
            case 0:
                body += letters(61 + pick(140));
                break;
            case 1:
                body += letters(79 + pick(2)) + '\r';
                break;
            case 2:
                body += std::string(1 + pick(3), pick(3) == 0 ? '\t' : ' ');
                break;
            case 3:
                body += '\r';
                break;
            case 4:
                body += pick(2) == 0 ? '\n' : '\x8d';
                break;
            case 5:
                body += static_cast<char>(1 + pick(31));
                break;  // any control byte but NUL
            case 6:
                body += kMarks[pick(std::size(kMarks))];
                break;
            case 7:
                body += static_cast<char>(0x80 + pick(128));
                break;
            case 8:
                if (pick(length / 100 + 1) == 0) body += '\0';  // about one body in two has one
                break;
            default:
                body += letters(1 + pick(12)) + ' ';
                break;
        }
    }
    return body;
}

// Over many random bodies, some longer than the stream's buffer and each behind a header of
// any length, the door's reader gives the reference's lines and kinds.
TEST(ReadBodyLine, GivesTheReferenceLinesForRandomBodies) {
    TempDir dir;
    const std::string path = dir.file("1.MSG");
    std::mt19937 random(19);
    for (int round = 0; round < 600; ++round) {
        const std::size_t length =
            round % 25 == 0 ? MessageStream::kBufferSize + random() % 70000 : random() % 3000;
        const long body_start = static_cast<long>(random() % 400);
        const std::string body = random_body(random, length);
        kz::testing::write_bytes(path,
                                 std::string(static_cast<std::size_t>(body_start), 'H') + body);
        SCOPED_TRACE("round " + std::to_string(round));
        const std::vector<Line> expected =
            as_lines(kz::testing::reference_body_lines(path, body_start));
        ASSERT_EQ(expected, as_lines(kz::testing::door_body_lines(path, body_start)));
    }
}

// The shown lines of the body at `body_start` of `path`, each followed by `line_end`, read as
// the export reads them: runs of common lines by read_text_lines into a room of a size that
// `room_size` picks anew each time, every other line by read_line.
std::string shown_text(const std::string& path, long body_start, std::string_view line_end,
                       const std::function<std::size_t()>& room_size) {
    MessageStream message;
    if (message.open(path) != 1 || message.seek(body_start) != body_start) return "not open";
    BodyReader body(message);
    std::string shown;
    std::array<char, kBodyLineRoom> text{};
    std::size_t length = 0;
    LineKind kind = kLineText;
    // A body that never ends is a fault: the text then says so.
    for (int line = 0; line < 100000; ++line) {
        // Exactly the room's size, so that a write past it is a fault the sanitizers see.
        std::vector<char> room(room_size());
        shown.append(room.data(), body.read_text_lines(room, line_end));
        if (body.read_line(text, length, kind) != kBodyLine) return shown;
        if (kind == kLineText) shown.append(text.data(), length).append(line_end);
    }
    return shown + "...never ends";
}

std::string reference_shown_text(const std::string& path, long body_start,
                                 std::string_view line_end) {
    std::string shown;
    for (const BodyLine& line : kz::testing::reference_body_lines(path, body_start))
        if (line.kind == kLineText) shown.append(line.text).append(line_end);
    return shown;
}

TEST(ReadTextLines, TakeRunsOfCommonLinesAndLeaveTheRestToReadLine) {
    const std::string words79 = repeat('a', 39) + " " + repeat('b', 39);
    const struct {
        const char* what;
        std::string body;
        std::string shown;
    } cases[] = {
        {"common lines, then the NUL's empty line", std::string("one\rtwo\r\rthree\r") + '\0',
         "one|two||three||"},
        {"wrapped lines", words79 + "c\r" + repeat('w', 100) + "\r",
         repeat('a', 39) + " |" + repeat('b', 39) + "c|" + repeat('w', 60) + "|" + repeat('w', 40) +
             "|"},
        {"a wrapped kludge line hides its common continuation",
         "\x01" + repeat('k', 100) + "\rshown\r", "shown|"},
        {"a wrapped SEEN-BY line hides its continuations",
         "before\rSEEN-BY: " + repeat('1', 75) + " 2/3\rafter\r", "before|after|"},
        {"tags amid common lines, and lines that only look like them",
         "Any\rAREA:TAG\rSo\rSEEN-BY: 1/2\rAREA\rSEEN-BY:1\rA\rS\r", "Any|So|AREA|SEEN-BY:1|A|S|"},
        {"a byte to drop inside a line", "ab\ncd\rok\r", "abcd|ok|"},
        {"a last line without its CR", "first\rlast", "first|last|"},
        {"looks like a tag at the end of the file", "x\rSEEN-BY", "x|SEEN-BY|"},
    };
    TempDir dir;
    const std::string path = dir.file("1.MSG");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kz::testing::write_bytes(path, c.body);
        ASSERT_EQ(reference_shown_text(path, 0, "|"), c.shown);
        // Rooms that hold no line, exactly one, a few, and a whole buffer's worth.
        for (const std::size_t room : {std::size_t{0}, kBodyLineRoom - 1, kBodyLineRoom,
                                       3 * kBodyLineRoom, std::size_t{8192}}) {
            SCOPED_TRACE(room);
            EXPECT_EQ(c.shown, shown_text(path, 0, "|", [&] { return room; }));
        }
    }
}

// Over many random bodies, some longer than the stream's buffer, each behind a header of any
// length, read into rooms of any size with either line end, the shown text is the reference's.
TEST(ReadTextLines, GiveTheReferenceTextForRandomBodiesInAnyRoom) {
    TempDir dir;
    const std::string path = dir.file("1.MSG");
    std::mt19937 random(23);
    for (int round = 0; round < 400; ++round) {
        const std::size_t length =
            round % 25 == 0 ? MessageStream::kBufferSize + random() % 70000 : random() % 3000;
        const long body_start = static_cast<long>(random() % 400);
        kz::testing::write_bytes(path, std::string(static_cast<std::size_t>(body_start), 'H') +
                                           random_body(random, length));
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string_view line_end = round % 2 == 0 ? "\r\n" : "\xE3";
        const std::string shown = shown_text(path, body_start, line_end, [&] {
            return static_cast<std::size_t>(random() % 4 == 0 ? random() % (2 * kBodyLineRoom)
                                                              : random() % 8192);
        });
        ASSERT_EQ(reference_shown_text(path, body_start, line_end), shown);
    }
}

}  // namespace
}  // namespace kz::door
