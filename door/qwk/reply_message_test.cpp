// Replies saved into an area and read back with the message base's own reader: the header,
// the kludges, and the tear and Origin lines of echomail.
#include "door/qwk/reply_message.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "bbs/message_body.h"
#include "bbs/message_stream.h"
#include "bbs/msg_header.h"
#include "bbs/msg_writer.h"
#include "door/text/fido_date.h"
#include "testsupport/test_support.h"

namespace kz::door {
namespace {

using kz::testing::TempDir;

struct ReadBack {
    MsgHeader header;
    std::vector<BodyLine> lines;
};

ReadBack read_back(const std::string& path) {
    ReadBack back;
    MessageStream stream;
    // A file that cannot be opened or decoded gives a result without lines, so the checks on the
    // number of lines fail in the test that asked for it.
    if (stream.open(path) != 1 || read_msg_header(stream, back.header) != 1) return back;
    BodyReader reader(stream);
    std::array<char, kBodyLineRoom> text{};
    std::size_t length = 0;
    LineKind kind = kLineText;
    // The buffer is reused for each line, so the text is copied out by its length before the next
    // read.
    while (reader.read_line(text, length, kind) == kBodyLine)
        back.lines.push_back({std::string(text.data(), length), kind});
    return back;
}

std::vector<std::string> kinds_and_texts(const ReadBack& back) {
    std::vector<std::string> out;
    // The reader delivers a kludge without its leading control byte and marks it by kind. Writing
    // "^A" in front makes it visible and keeps a kludge apart from a text line with the same
    // words.
    for (const BodyLine& line : back.lines)
        out.push_back(std::string(line.kind == kLineKludge ? "^A" : "") + line.text);
    return out;
}

// The program and version a PID kludge line names ("KZ 1.2.3"); empty when it is no PID line.
std::string program_in(const std::string& line) {
    const std::string pid = "^APID: KZ ";
    // The prefix is 10 characters long, so the cut starts at 7, at the "KZ " that belongs to the
    // result. A line with nothing after the prefix counts as no PID line.
    return line.starts_with(pid) && line.size() > pid.size() ? line.substr(pid.size() - 3) : "";
}

const ReplyBoard kBoard{"2:240/5832", "The Sample Board", "CP437 2"};

RepReply reply(const std::string& text, int reference) {
    RepReply r;
    r.conference = 12;
    r.to = "Bob Brown";
    r.subject = "Re: Lunch";
    r.reference = reference;
    r.text = text;
    return r;
}

platform::TimeSeconds a_moment() {
    // Built from local time, so the expected date texts hold in whatever time zone the test runs.
    return platform::local_time_seconds(2027, 1, 3, 9, 5, 7);
}

TEST(ReplyMessage, TheDateIsTheStoredMessagesForm) {
    // The form has two blanks between date and time, a two-digit year, and leading zeros for day
    // and time.
    EXPECT_EQ(fido_date_text(a_moment()), "03 Jan 27  09:05:07");
    EXPECT_EQ(fido_date_text(platform::local_time_seconds(2026, 12, 31, 23, 59, 59)),
              "31 Dec 26  23:59:59");
    // Reading the text back must give the same second, which ties the writer of the date to its
    // parser.
    EXPECT_EQ(fido_date_seconds(fido_date_text(a_moment())), a_moment());
}

TEST(ReplyMessage, AnEchomailReplyCarriesItsKludgesTearAndOrigin) {
    TempDir dir;
    // The answered message, with its own MSGID after another kludge.
    MsgHeader original;
    original.from_name = "Bob Brown";
    original.subject = "Lunch";
    std::string bytes(kMsgHeaderSize, '\0');
    encode_msg_header(original,
                      ByteSpan(reinterpret_cast<std::uint8_t*>(bytes.data()), kMsgHeaderSize));
    // The closing NUL is added as a character of its own: inside the literal it would end the
    // string there and not be stored.
    kz::testing::write_bytes(dir.file("4.msg"),
                             bytes + "\x01PID: X\r\x01MSGID: 1:2/3 12345678\rLunch?\r" + '\0');

    int number = 0;
    ASSERT_EQ(save_reply(reply("Noon.\r", 4), dir.path(), true, "Sample Caller", kBoard, a_moment(),
                         number),
              kMsgWritten);
    // The directory holds only 4.msg, and a new message takes the number after the highest.
    EXPECT_EQ(number, 5);
    const ReadBack back = read_back(dir.file("5.msg"));
    EXPECT_EQ(back.header.from_name, "Sample Caller");
    EXPECT_EQ(back.header.to_name, "Bob Brown");
    EXPECT_EQ(back.header.subject, "Re: Lunch");
    EXPECT_EQ(back.header.date_time, "03 Jan 27  09:05:07");
    EXPECT_EQ(back.header.reply_to, 4);
    EXPECT_EQ(back.header.attribute, kMsgAttrLocal);
    const std::vector<std::string> lines = kinds_and_texts(back);
    // Four kludges, the text, the tear line and the Origin line make seven; the eighth is the
    // empty line the reader gives after the last CR.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_TRUE(lines[0].starts_with("^AMSGID: 2:240/5832 ")) << lines[0];
    // The serial is random, so only its width of 8 digits can be checked.
    EXPECT_EQ(lines[0].size(), std::string("^AMSGID: 2:240/5832 ").size() + 8);
    // The version is taken from the PID line and expected again in the tear line, so the test does
    // not change with each release.
    const std::string program = program_in(lines[2]);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
              (std::vector<std::string>{"^AREPLY: 1:2/3 12345678", "^APID: " + program,
                                        "^ACHRS: CP437 2", "Noon.", "--- " + program,
                                        " * Origin: The Sample Board (2:240/5832)", ""}));
}

TEST(ReplyMessage, TheReadersOwnTearLineStandsInForTheDoors) {
    TempDir dir;
    int number = 0;
    ASSERT_EQ(save_reply(reply("Noon.\r\r--- MultiMail/Linux v0.52\r", 0), dir.path(), true,
                         "Sample Caller", kBoard, a_moment(), number),
              kMsgWritten);
    // In an empty directory an echomail area's first message gets number 2, so the file is 2.msg.
    const std::vector<std::string> lines = kinds_and_texts(read_back(dir.file("2.msg")));
    ASSERT_GE(lines.size(), 4u);
    // The last four lines are the blank one from the text, the reader's tear line, the Origin line
    // and the empty end. A second tear line from the door would push the blank line out of these
    // four.
    EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()),
              (std::vector<std::string>{"", "--- MultiMail/Linux v0.52",
                                        " * Origin: The Sample Board (2:240/5832)", ""}));
    // A line that only looks like one is text: the door's tear line follows it.
    ASSERT_EQ(save_reply(reply("---and more\r", 0), dir.path(), true, "Sample Caller", kBoard,
                         a_moment(), number),
              kMsgWritten);
    const std::vector<std::string> second = kinds_and_texts(read_back(dir.file("3.msg")));
    ASSERT_GE(second.size(), 3u);
    // From the end stand the empty line, the Origin line and then the door's tear line. The PID is
    // at index 1 because a reply with reference 0 has no REPLY line between MSGID and PID.
    EXPECT_EQ(second[second.size() - 3], "--- " + program_in(second[1]));
}

TEST(ReplyMessage, ALocalPrivateReplyToNoMessageOfTheArea) {
    TempDir dir;
    // This message makes the next number 2 although the area is local, and its body without
    // kludges serves the second half of the test.
    kz::testing::write_bytes(dir.file("1.MSG"), std::string(kMsgHeaderSize, '\0') + "x");
    RepReply r = reply("Just you.\r", 9);  // no message 9 here
    r.is_private = true;
    int number = 0;
    ASSERT_EQ(save_reply(r, dir.path(), false, "Sample Caller", kBoard, a_moment(), number),
              kMsgWritten);
    const ReadBack back = read_back(dir.file("2.msg"));
    // The missing message 9 leaves the link at 0, but the reply is saved all the same.
    EXPECT_EQ(back.header.reply_to, 0);
    EXPECT_EQ(back.header.attribute, kMsgAttrLocal | kMsgAttrPrivate);
    const std::vector<std::string> lines = kinds_and_texts(back);
    // MSGID, PID, CHRS, the text and the empty end: a local area gets neither tear nor Origin
    // line, even though the board has an address and an origin.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_FALSE(program_in(lines[1]).empty());
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()),
              (std::vector<std::string>{"^ACHRS: CP437 2", "Just you.", ""}));
    // The answered message is there but carries no MSGID: reply_to without a REPLY kludge.
    ASSERT_EQ(save_reply(reply("Again.\r", 1), dir.path(), false, "Sample Caller", kBoard,
                         a_moment(), number),
              kMsgWritten);
    const ReadBack again = read_back(dir.file("3.msg"));
    EXPECT_EQ(again.header.reply_to, 1);
    // The PID is still the second line, the place a REPLY kludge would have taken.
    EXPECT_FALSE(program_in(kinds_and_texts(again)[1]).empty());
}

// A board that names no FTN address keeps its replies local: no MSGID with an empty address.
TEST(ReplyMessage, ABoardWithoutAnAddressGivesNoMsgid) {
    ReplyBoard board = kBoard;
    board.address.clear();
    // The empty braces stand for no answered message, so with the MSGID left out as well the PID
    // becomes the first line of the body. The serial 7 goes unused.
    const ReplyMessage message =
        compose_reply(reply("Hi.\r", 0), "Sample Caller", board, false, {}, a_moment(), 7);
    EXPECT_FALSE(message.body.starts_with("\x01MSGID"));
    EXPECT_TRUE(message.body.starts_with("\x01PID: KZ ")) << message.body;
}

}  // namespace
}  // namespace kz::door
