// Replies taken into JAM areas: replies to a message that crashmail tossed into a base, read
// back by the base reader with every field, and crashmail scanning a base as the board's
// echomail scanner, sending the reply on to its uplink and tossing after it.
#include "door/qwk/jam_reply.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bbs/jam_base.h"
#include "bbs/utc_date.h"
#include "door/qwk/reply_import.h"
#include "testsupport/crashmail_run.h"
#include "testsupport/fido_packet.h"
#include "testsupport/rep_writer.h"
#include "testsupport/test_support.h"

namespace kz::door {
namespace {

using kz::testing::Crashmail;
using kz::testing::FidoAddress;
using kz::testing::RepWriteMessage;
using kz::testing::TempDir;

const FidoAddress kBoard{2, 200, 1, 0};
const FidoAddress kUplink{2, 200, 2, 0};
constexpr platform::TimeSeconds kNow = 1798000000;

RepWriteMessage reply_to(const std::string& conference, const std::string& to,
                         const std::string& subject, const std::string& reference,
                         const std::string& text) {
    RepWriteMessage m;
    m.number_field = conference;
    m.to = to;
    m.from = "SAMPLE CALLER";
    m.subject = subject;
    m.reference = reference;
    m.lines = {text};
    return m;
}

class JamReply : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!Crashmail::installed()) GTEST_SKIP() << "crashmail is not installed";
        echo_ = dir_.file("chat");
        local_ = dir_.file("local");
        tosser_.emplace(dir_.file("toss"), kBoard, kUplink,
                        std::vector<kz::testing::TossArea>{{"CHAT", true, echo_}});
    }

    void toss_hello() {
        kz::testing::PacketMessage hello;
        hello.area = "CHAT";
        hello.from = "Anna Sender";
        hello.to = "All";
        hello.subject = "Hello there";
        hello.msgid = "2:200/2 20000001";
        hello.body = "Hello, all\r";
        const kz::testing::ProcessResult toss =
            tosser_->toss(kz::testing::fido_packet(kUplink, kBoard, {hello}));
        ASSERT_EQ(0, toss.exit_code) << toss.out << toss.err;
    }

    // The packet imported for the caller into the echo area (conference 20) and a local one
    // (12) that takes private mail, both JAM.
    ReplyImport import(const std::vector<RepWriteMessage>& messages) {
        ReplyImportSetting setting;
        setting.bbsid = "KZBBS";
        setting.limits = {std::size_t{64} * 128, 100};
        setting.board = {"2:200/1", "The Sample Board", "CP437 2"};
        setting.taken_path = dir_.file("kz_reply.dat");
        std::vector<ReplyArea> areas = {{20, echo_, true, false}, {12, local_, false, true}};
        for (ReplyArea& area : areas) area.jam = true;
        return import_replies(kz::testing::make_rep("KZBBS", messages), "Sample Caller", areas,
                              setting, kNow);
    }

    static std::vector<JamMessage> messages(const std::string& base) {
        JamBase reader;
        std::vector<JamMessage> all;
        std::vector<JamIndexEntry> index;
        EXPECT_EQ(kJamRead, reader.open(base)) << reader.problem();
        EXPECT_EQ(kJamRead, reader.read_index(index)) << reader.problem();
        for (std::uint32_t p = 0; p < index.size(); ++p)
            EXPECT_EQ(kJamRead, reader.read_message(p, index[p], true, all.emplace_back()))
                << reader.problem();
        return all;
    }

    TempDir dir_;
    std::string echo_;
    std::string local_;
    std::optional<Crashmail> tosser_;
};

// An echomail reply to the tossed message and a private one into a local area (a base made by
// the reply): every header field and subfield, the text with the tear and Origin lines only in
// echomail, and the receiver's CRC in the index.
TEST_F(JamReply, RepliesReadBackWithEveryField) {
    toss_hello();
    RepWriteMessage secret = reply_to("12", "Sysop", "Between us", "", "Only for you");
    secret.status = '*';
    const ReplyImport imported =
        import({reply_to("20", "Anna Sender", "Re: Hello there", "1", "Hello, Anna"), secret});
    ASSERT_EQ(2u, imported.replies.size());
    EXPECT_EQ(ReplyOutcome::saved, imported.replies[0].outcome);
    EXPECT_EQ(2, imported.replies[0].number);
    EXPECT_EQ(ReplyOutcome::saved, imported.replies[1].outcome);
    EXPECT_EQ(1, imported.replies[1].number);

    const platform::LocalTime local = platform::local_time(kNow);
    const std::string program = reply_program();

    const std::vector<JamMessage> echo = messages(echo_);
    ASSERT_EQ(2u, echo.size());
    const JamMessage& answer = echo[1];
    EXPECT_EQ(2u, answer.number);
    EXPECT_EQ(2u, answer.header.message_number);
    EXPECT_EQ(jam_name_crc("anna sender"), answer.index.receiver_crc);
    EXPECT_EQ("Sample Caller", answer.fields.sender);
    EXPECT_EQ("Anna Sender", answer.fields.receiver);
    EXPECT_EQ("Re: Hello there", answer.fields.subject);
    EXPECT_EQ("2:200/1", answer.fields.origin_address);
    EXPECT_EQ(16u, answer.fields.msgid.size()) << answer.fields.msgid;
    EXPECT_TRUE(answer.fields.msgid.starts_with("2:200/1 ")) << answer.fields.msgid;
    EXPECT_EQ(jam_name_crc(answer.fields.msgid), answer.header.msgid_crc);
    EXPECT_EQ(echo[0].fields.msgid, answer.fields.reply);
    EXPECT_EQ("2:200/2 20000001", answer.fields.reply);
    EXPECT_EQ(jam_name_crc("2:200/2 20000001"), answer.header.reply_crc);
    EXPECT_EQ(1u, answer.header.reply_to);
    EXPECT_EQ(program, answer.fields.pid);
    EXPECT_TRUE(program.starts_with("KZ ")) << program;
    EXPECT_EQ((std::vector<std::string>{"CHRS: CP437 2"}), answer.fields.kludges);
    EXPECT_EQ(kJamAttrLocal | kJamAttrTypeEcho, answer.header.attribute);
    // The board's wall clock, stored as if it were UTC.
    const UtcDate written = utc_date(answer.header.date_written);
    EXPECT_EQ((std::vector<int>{local.year, local.month, local.day, local.hour, local.minute,
                                local.second}),
              (std::vector<int>{written.year, written.month, written.day, written.hour,
                                written.minute, written.second}));
    EXPECT_EQ("Hello, Anna\r--- " + program + "\r * Origin: The Sample Board (2:200/1)\r",
              answer.text);

    const std::vector<JamMessage> mine = messages(local_);
    ASSERT_EQ(1u, mine.size());
    const JamMessage& kept = mine[0];
    EXPECT_EQ(1u, kept.number);
    EXPECT_EQ("Sysop", kept.fields.receiver);
    EXPECT_EQ("", kept.fields.reply);
    EXPECT_EQ(kJamNoCrc, kept.header.reply_crc);
    EXPECT_EQ(0u, kept.header.reply_to);
    EXPECT_EQ(kJamAttrLocal | kJamAttrTypeLocal | kJamAttrPrivate, kept.header.attribute);
    EXPECT_EQ("Only for you\r", kept.text);
}

// The first reply into an echo area makes its base; crashmail's scan sends it to the uplink in
// a packet with its header, AREA line, MSGID and PID, tear and Origin lines (the CHRS kludge
// it leaves out, as of every message), and tosses the next message in after it.
//
// The reply is small and the base's first message for a fault of Debian's crashmail 1.7: it
// reads a base's 32-bit numbers with each byte sign-extended, so it cannot read a message whose
// header offset, subfield table length, text offset or text length has a byte of 0x80 or more
// (a header at 0x4C2, a table of 131 bytes), whoever wrote it. A first message stands at 1024
// in .jhr and at 0 in .jdt, and this one's table and text are under 128 bytes.
TEST_F(JamReply, CrashmailSendsAReplyToItsUplinkAndTossesAfterIt) {
    const ReplyImport imported = import({reply_to("20", "All", "Offline", "", "Written offline.")});
    ASSERT_EQ(1u, imported.replies.size());
    ASSERT_EQ(ReplyOutcome::saved, imported.replies[0].outcome);

    const kz::testing::ProcessResult scan =
        kz::testing::run_process({"/usr/bin/crashmail", "SETTINGS",
                                  tosser_->directory() + "crashmail.prefs", "SCANAREA", "CHAT"});
    ASSERT_EQ(0, scan.exit_code) << scan.out << scan.err;
    EXPECT_NE(std::string::npos, scan.out.find("1 message exported")) << scan.out;
    std::string packet;
    for (const auto& entry : std::filesystem::directory_iterator(tosser_->directory() + "out"))
        if (entry.path().extension() == ".pkt")
            packet = kz::testing::read_bytes(entry.path().string());
    ASSERT_FALSE(packet.empty()) << scan.out;
    for (const std::string& part :
         {std::string("All\0Sample Caller\0Offline\0", 26), std::string("AREA:CHAT\r"),
          std::string("\x01MSGID: 2:200/1 "), std::string("\x01PID: KZ "),
          std::string("\rWritten offline.\r--- KZ "),
          std::string("\r * Origin: The Sample Board (2:200/1)\r")})
        EXPECT_NE(std::string::npos, packet.find(part)) << part;

    toss_hello();
    const std::vector<JamMessage> all = messages(echo_);
    ASSERT_EQ(2u, all.size());
    EXPECT_EQ(
        "Written offline.\r--- " + reply_program() + "\r * Origin: The Sample Board (2:200/1)\r",
        all[0].text);
    EXPECT_NE(0u, all[0].header.attribute & kJamAttrSent) << "the scanner marks what it sent";
    EXPECT_EQ("Hello there", all[1].fields.subject);
    EXPECT_EQ("Hello, all\r", all[1].text.substr(0, 11));
}

}  // namespace
}  // namespace kz::door
