// Reply packets made by the tests' own writer, read by the door: what each reply becomes, and
// which are refused and why, while the rest of the packet goes on.
#include "door/qwk/rep_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/rep_writer.h"

namespace kz::door {
namespace {

using kz::testing::make_rep;
using kz::testing::RepWriteMessage;

// 30 is a netmail area: offered, but every reply into it is refused.
const std::vector<RepConference> kConferences = {{12, false, RepVerdict::accepted},
                                                 {20, true, RepVerdict::accepted},
                                                 {30, true, RepVerdict::netmail}};
// Sixteen blocks come to 2048 bytes, and at most three replies of a packet are accepted.
constexpr RepLimits kLimits{std::size_t{16} * 128, 3};

// A public reply that conference 12 accepts as it stands. Tests change a field or two of it, so a
// different verdict can be laid to that change.
RepWriteMessage reply_to_12(const std::string& text) {
    RepWriteMessage m;
    m.number_field = "12";
    m.to = "Bob Brown";
    m.from = "SAMPLE CALLER";
    m.subject = "Re: Lunch";
    m.reference = "1234";
    m.lines = {text};
    return m;
}

// The reader is given the id in lower case while the packet holds capitals by default, so these
// calls also depend on the comparison ignoring case.
RepPacket read(const std::vector<RepWriteMessage>& messages, const std::string& bbsid = "KZBBS") {
    const std::vector<std::uint8_t> bytes = make_rep(bbsid, messages);
    return read_rep_packet(bytes, "kzbbs", kLimits, kConferences);
}

TEST(RepReader, AGoodReplyIsTakenAsWritten) {
    RepWriteMessage m = reply_to_12("Hello Bob,");
    // The empty middle line must come back as two CRs in a row: only empty lines at the end of the
    // text are trimmed.
    m.lines.push_back("");
    m.lines.push_back("see you at noon.");
    const RepPacket packet = read({m});
    ASSERT_EQ(packet.fault, RepPacketFault::none);
    ASSERT_EQ(packet.replies.size(), 1u);
    const RepReply& r = packet.replies[0];
    EXPECT_EQ(r.verdict, RepVerdict::accepted);
    EXPECT_EQ(r.conference, 12);
    EXPECT_EQ(r.to, "Bob Brown");
    EXPECT_EQ(r.subject, "Re: Lunch");
    EXPECT_EQ(r.reference, 1234);
    EXPECT_FALSE(r.is_private);
    // 0xE3 ends each line, the block's space padding is gone.
    EXPECT_EQ(r.text, "Hello Bob,\r\rsee you at noon.\r");
}

// The cases travel in one packet, so the test also shows that a refusal leaves the replies after
// it readable. Results are matched to cases by position.
TEST(RepReader, RefusedRepliesAreNamedAndTheRestGoOn) {
    struct Case {
        const char* what;
        RepWriteMessage message;
        RepVerdict verdict;
    };
    RepWriteMessage closed = reply_to_12("to an area not offered");
    closed.number_field = "13";
    // The writer's separate conference value names 12 here, yet the reply must end as
    // no_conference, because the reader looks only at the number field.
    RepWriteMessage binary_only = reply_to_12("the number field is what counts");
    binary_only.number_field = "";
    binary_only.conference = 12;
    // Conference 12 takes public replies only, so '*' is refused there, while 20 accepts a private
    // reply marked '+'. Between them both private marks are tried.
    RepWriteMessage private_12 = reply_to_12("private where only public replies go");
    private_12.status = '*';
    RepWriteMessage private_20 = reply_to_12("private where the sysop allows it");
    private_20.number_field = "20";
    private_20.status = '+';
    // The text alone fills 16 blocks, so with its header the reply takes at least 17 blocks, 2176
    // bytes, against the limit of 2048.
    RepWriteMessage oversize = reply_to_12(std::string(std::size_t{16} * 128, 'x'));
    RepWriteMessage deleted = reply_to_12("deleted in the reader");
    deleted.active = 0xE2;
    RepWriteMessage netmail = reply_to_12("to a netmail area");
    netmail.number_field = "30";
    const std::vector<Case> cases = {
        {"closed", closed, RepVerdict::conference_closed},
        {"no number", binary_only, RepVerdict::no_conference},
        {"private refused", private_12, RepVerdict::private_refused},
        {"private allowed", private_20, RepVerdict::accepted},
        {"oversize", oversize, RepVerdict::too_large},
        {"deleted", deleted, RepVerdict::deleted},
        {"netmail", netmail, RepVerdict::netmail},
        {"good", reply_to_12("fine"), RepVerdict::accepted},
    };
    // Two of the eight are accepted, below the limit of three; adding more than one accepted case
    // would turn the later ones into too_many.
    std::vector<RepWriteMessage> messages;
    for (const Case& c : cases) messages.push_back(c.message);
    const RepPacket packet = read(messages);
    ASSERT_EQ(packet.fault, RepPacketFault::none);
    ASSERT_EQ(packet.replies.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(packet.replies[i].verdict, cases[i].verdict) << cases[i].what;
    // Positions 3 and 7 are "private allowed" and "good" in the list above, so these indexes must
    // move with it.
    EXPECT_TRUE(packet.replies[3].is_private);
    EXPECT_EQ(packet.replies[7].text, "fine\r");
}

TEST(RepReader, AcceptedRepliesPastTheCountAreRefused) {
    // The count of accepted replies is 1 after the first, stays 1 for the closed area and reaches
    // 3 with "3", so "4" and "5" are refused.
    RepWriteMessage closed = reply_to_12("refused: does not count");
    closed.number_field = "99";
    const RepPacket packet = read({reply_to_12("1"), closed, reply_to_12("2"), reply_to_12("3"),
                                   reply_to_12("4"), reply_to_12("5")});
    ASSERT_EQ(packet.replies.size(), 6u);
    const std::vector<RepVerdict> verdicts = {RepVerdict::accepted, RepVerdict::conference_closed,
                                              RepVerdict::accepted, RepVerdict::accepted,
                                              RepVerdict::too_many, RepVerdict::too_many};
    for (std::size_t i = 0; i < verdicts.size(); ++i)
        EXPECT_EQ(packet.replies[i].verdict, verdicts[i]) << i;
}

TEST(RepReader, ABrokenPacketYieldsWhatStandsBeforeTheBreak) {
    struct Case {
        const char* what;
        std::string bbsid;
        std::string second_blocks;  // the second reply's block count
        RepPacketFault fault;
        std::size_t replies;
    };
    // Each reply is a header and one text block, so the packet has 7 blocks and the second reply
    // starts with 4 left. A count of 5 is one too many, 0 is below the least, and "2x" and "-2"
    // hold a character that is no digit. Each of these leaves just the first reply.
    const std::vector<Case> cases = {
        {"another board", "OTHERBBS", "", RepPacketFault::wrong_bbsid, 0},
        {"a prefix of the id", "KZBBSX", "", RepPacketFault::wrong_bbsid, 0},
        {"id in other case", "kzBbs", "", RepPacketFault::none, 3},
        {"count past the end", "KZBBS", "5", RepPacketFault::blocks_broken, 1},
        {"count far past the end", "KZBBS", "999999", RepPacketFault::blocks_broken, 1},
        {"count zero", "KZBBS", "0", RepPacketFault::blocks_broken, 1},
        {"count no number", "KZBBS", "2x", RepPacketFault::blocks_broken, 1},
        {"count negative", "KZBBS", "-2", RepPacketFault::blocks_broken, 1},
    };
    for (const Case& c : cases) {
        RepWriteMessage second = reply_to_12("second");
        second.blocks = c.second_blocks;
        // The third reply's header stands where the broken count would skip over it.
        const std::vector<RepWriteMessage> messages = {reply_to_12("first"), second,
                                                       reply_to_12("third")};
        const std::vector<std::uint8_t> bytes = make_rep(c.bbsid, messages);
        const RepPacket packet = read_rep_packet(bytes, "KZBBS", kLimits, kConferences);
        EXPECT_EQ(packet.fault, c.fault) << c.what;
        EXPECT_EQ(packet.replies.size(), c.replies) << c.what;
    }
    // Size is checked before the id: 100 blanks are less than a block and give too_short, not
    // wrong_bbsid.
    const std::vector<std::uint8_t> short_file(100, ' ');
    EXPECT_EQ(read_rep_packet(short_file, "KZBBS", kLimits, kConferences).fault,
              RepPacketFault::too_short);
}

TEST(RepReader, FromIsNeverTakenAndFieldsAreCleaned) {
    // A full From of 25 characters with a QWKE "From:" line naming the sysop: neither reaches
    // the reply, whose writer is the caller.
    RepWriteMessage forged;
    forged.number_field = "12";
    // The addressee and subject below are exactly 25 characters as well, which is what makes the
    // reader look for their QWKE lines at all.
    forged.from = "THE SYSOP OF THIS BOARD X";
    forged.to = "A Person With A Long Name";
    forged.subject = "A subject that runs on an";
    // The three header lines stand in another order than the reader tries them, which its loop
    // allows for. The NUL is added as a char because a string literal would end at it.
    forged.lines = {"From: The Sysop Of This Board Xavier", "To: A Person With A Long Name Indeed",
                    "Subject: A subject that runs on and on past twenty-five and past seventy-one "
                    "characters, which is the field",
                    std::string("\x01MSGID: 9:9/9 forged") + '\0' + "cut\x1b[2J\r\nhere"};
    const RepPacket packet = read({forged});
    ASSERT_EQ(packet.replies.size(), 1u);
    const RepReply& r = packet.replies[0];
    ASSERT_EQ(r.verdict, RepVerdict::accepted);
    EXPECT_EQ(r.to, "A Person With A Long Name Indeed");  // whole: it fits the 35 of *.MSG
    // The subject line is longer than the stored field, so it stops at 71, in the middle of
    // "characters".
    EXPECT_EQ(r.subject.size(), 71u);
    EXPECT_EQ(r.subject, std::string("A subject that runs on and on past twenty-five and past "
                                     "seventy-one cha"));
    // No From line, no ^A, NUL or escape byte; the CR LF left as one line end.
    EXPECT_EQ(r.text, "MSGID: 9:9/9 forgedcut[2J\rhere\r");
    EXPECT_EQ(r.text.find("Sysop"), std::string::npos);

    // A text that merely begins with "To: " where the header's To is short keeps it.
    RepWriteMessage plain = reply_to_12("To: everyone reading this");
    // "Bob Brown" fills 9 of the 25 places, so the line is never tried as a header field.
    EXPECT_EQ(read({plain}).replies[0].text, "To: everyone reading this\r");
    EXPECT_EQ(read({plain}).replies[0].to, "Bob Brown");
}

}  // namespace
}  // namespace kz::door
