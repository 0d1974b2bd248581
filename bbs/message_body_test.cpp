#include "bbs/message_body.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbs/message_stream.h"
#include "platform/file.h"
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

// Every display line of a message body, read the way the bundle reads it: carried_kind
// starts as text and the calls go on until the end.
std::vector<Line> body_lines(const std::string& body) {
    TempDir dir;
    kz::testing::write_bytes(dir.file("1.MSG"), body);
    const int fd =
        platform::open_file(dir.file("1.MSG"), platform::Access::read, platform::Create::never);
    EXPECT_GE(fd, 0);
    std::vector<Line> lines;
    LineKind carried = kLineText;
    BodyLine line;
    while (read_body_line(fd, carried, line) == kBodyLine) {
        EXPECT_LE(line.text.size(), kBodyLineWidth);
        lines.push_back({line.text, line.kind});
        if (lines.size() > 1000) break;  // a body that never ends is a fault
    }
    EXPECT_EQ(kBodyEnd, read_body_line(fd, carried, line));  // and stays ended
    EXPECT_EQ(0, platform::close_file(fd));

    // Through a message stream, the same lines.
    MessageStream stream;
    EXPECT_EQ(1, stream.open(dir.file("1.MSG")));
    std::vector<Line> streamed;
    carried = kLineText;
    while (read_body_line(stream, carried, line) == kBodyLine && streamed.size() <= 1000)
        streamed.push_back({line.text, line.kind});
    EXPECT_EQ(kBodyEnd, read_body_line(stream, carried, line));
    EXPECT_EQ(lines, streamed);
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
    // A line is read in blocks of 512 from its first byte; bytes that take no column (a
    // dropped area tag line, LFs, a kludge mark) can push its start to the end of the first
    // block, so that "SEEN-BY: " lies in two blocks.
    for (std::size_t start : {503u, 508u, 511u, 512u}) {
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

TEST(ReadBodyLine, LeavesTheFileAtTheFirstUnusedByte) {
    TempDir dir;
    kz::testing::write_bytes(dir.file("2.MSG"), "ab\rcd\r");
    const int fd =
        platform::open_file(dir.file("2.MSG"), platform::Access::read, platform::Create::never);
    ASSERT_GE(fd, 0);
    LineKind carried = kLineText;
    BodyLine line;
    ASSERT_EQ(kBodyLine, read_body_line(fd, carried, line));
    EXPECT_EQ(3, platform::file_position(fd));
    EXPECT_EQ(0, platform::close_file(fd));
}

}  // namespace
}  // namespace kz::door
