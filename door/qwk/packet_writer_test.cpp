// The packet's files written by the door and read back by the tests' own reader: every header
// field, the block counts and padding, the index files' bytes, the control file, the long
// fields in both their forms and the UTF-8 mark.
#include "door/qwk/packet_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/qwk/mbf_single.h"
#include "testsupport/qwk_reader.h"
#include "testsupport/test_support.h"

namespace kz::door {
namespace {

using kz::testing::QwkPacket;
using kz::testing::read_qwk_directory;

// Turns the array into a string, zero bytes included, to compare with literals and feed mbf_value.
std::string bytes_of(const std::array<std::uint8_t, 4>& bytes) {
    return {bytes.begin(), bytes.end()};
}

TEST(MbfSingle, KnownEncodingsAndTheReaderAgrees) {
    struct Case {
        std::uint32_t value;
        std::string bytes;
    };
    // Lengths are given because the literals hold zero bytes, at which a string built from a bare
    // literal would stop. 128 and 129 differ in the lowest of 8 bits, which lands in the third
    // byte; 0xFFFFFF fills all 24 mantissa bits and is still exact.
    const std::vector<Case> cases = {
        {0, std::string("\x00\x00\x00\x00", 4)},   {1, std::string("\x00\x00\x00\x81", 4)},
        {2, std::string("\x00\x00\x00\x82", 4)},   {3, std::string("\x00\x00\x40\x82", 4)},
        {10, std::string("\x00\x00\x20\x84", 4)},  {128, std::string("\x00\x00\x00\x88", 4)},
        {129, std::string("\x00\x00\x01\x88", 4)}, {0xFFFFFF, std::string("\xFF\xFF\x7F\x98", 4)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bytes_of(mbf_single(c.value)), c.bytes) << c.value;
        // The reader decodes the table's bytes, not the encoder's, so this tests the reader and
        // the table against each other.
        EXPECT_EQ(kz::testing::mbf_value(c.bytes), static_cast<double>(c.value)) << c.value;
    }
    // Steps through numbers of up to 17 bits; all lie below 2 ** 24, so the round trip must be
    // exact.
    for (std::uint32_t value = 1; value < 70000; value += 7)
        EXPECT_EQ(kz::testing::mbf_value(bytes_of(mbf_single(value))), value);
}

QwkMessage short_message() {
    QwkMessage m;
    m.conference = 20;
    m.number = 1234567;
    m.date = "12-05-26";
    m.time = "14:03";
    m.to = "Sam Caller";
    m.from = "Joe Writer";
    m.subject = "Offline readers?";
    m.reply_to = 3;
    m.to_caller = true;
    return m;
}

// The opposite case: sender and subject are cut in the header, and conference 300 does not fit a
// byte, which shows what the index keeps of it. reply_to and to_caller stay at their defaults, so
// the reference is blank and PERSONAL.NDX leaves the message out.
QwkMessage long_message() {
    QwkMessage m;
    m.conference = 300;
    m.number = 8;
    m.date = "01-01-93";
    m.time = "00:00";
    m.to = "All";
    m.from = "Maximilian Longname-Writer III";  // 30
    m.subject = "A subject line well beyond twenty-five characters";
    m.is_private = true;
    return m;
}

// In the order BBSID, name, place, phone and sysop; the control file has the BBSID after the other
// four.
const QwkBoard kBoard = {"KZSAMPLE", "The Sample Board", "Sampleton", "+1 555 0100", "Sam Sysop"};

class PacketRoundTrip : public ::testing::Test {
  protected:
    QwkPacket write_two(bool utf8, const std::string& first_text, const std::string& second_text) {
        QwkPacketWriter writer;
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this
        // method returns a packet.
        EXPECT_EQ(1, writer.open(packet_dir, utf8));
        writer.add_message(short_message(), first_text);
        writer.add_message(long_message(), second_text);
        EXPECT_EQ(2, writer.message_count());
        // Conference 999 has no message: it must be listed in CONTROL.DAT and get no index file.
        EXPECT_EQ(1, writer.finish(kBoard, {{20, "Twenty"}, {300, "Three hundred"}, {999, "Empty"}},
                                   "Sam Caller", "12-24-2026,10:11:12", dir.file("kz.inc")));
        return read_qwk_directory(packet_dir);
    }
    // open creates files but no directory, so the directory has to exist first.
    void SetUp() override { kz::testing::make_dir(packet_dir); }
    kz::testing::TempDir dir;
    // Declared after `dir`, from which it is initialised, and with the closing separator that open
    // expects.
    const std::string packet_dir = dir.file("packet/");
};

TEST_F(PacketRoundTrip, EveryHeaderFieldBlockCountAndPadding) {
    kz::testing::write_bytes(dir.file("kz.inc"), "Welcome!\r\n");
    // 127 text bytes: one block; the second message's 129 with its QWKE lines: two.
    const std::string first = std::string(126, 'a') + "\xE3";
    const QwkPacket packet = write_two(false, first,
                                       "Hi\xE3"
                                       "there\xE3");
    ASSERT_EQ(packet.error, "");
    EXPECT_EQ(packet.producer_block.size(), 128U);
    EXPECT_EQ(packet.producer_block.rfind("Produced by KZ ", 0), 0U);
    EXPECT_EQ(packet.producer_block.back(), ' ');
    ASSERT_EQ(packet.messages.size(), 2U);

    const auto& a = packet.messages[0];
    // The header follows the producer's block directly.
    EXPECT_EQ(a.offset, 128U);
    EXPECT_EQ(a.status, ' ');
    EXPECT_EQ(a.number, "1234567");
    EXPECT_EQ(a.date, "12-05-26");
    EXPECT_EQ(a.time, "14:03");
    EXPECT_EQ(a.to, "Sam Caller");
    EXPECT_EQ(a.from, "Joe Writer");
    EXPECT_EQ(a.subject, "Offline readers?");
    EXPECT_EQ(a.password, "");
    EXPECT_EQ(a.reference, "3");
    EXPECT_EQ(a.blocks, "2");
    EXPECT_EQ(a.active, 0xE1);
    EXPECT_EQ(a.conference, 20);
    EXPECT_EQ(a.logical, 1);
    EXPECT_EQ(a.net_tag, ' ');
    // One space fills the 127 bytes of text up to the block.
    EXPECT_EQ(a.raw_text, first + " ");
    EXPECT_EQ(a.lines, std::vector<std::string>{std::string(126, 'a')});
    EXPECT_TRUE(a.qwke.empty());

    const auto& b = packet.messages[1];
    // 128 for the producer's block and 256 for the first message's two blocks.
    EXPECT_EQ(b.offset, 384U);
    EXPECT_EQ(b.status, '+');
    EXPECT_EQ(b.number, "8");
    EXPECT_EQ(b.to, "All");
    EXPECT_EQ(b.from, "Maximilian Longname-Write");  // the first 25 in the header
    EXPECT_EQ(b.subject, "A subject line well beyon");
    EXPECT_EQ(b.reference, "");
    EXPECT_EQ(b.conference, 300);
    EXPECT_EQ(b.logical, 2);
    EXPECT_EQ(b.qwke.at("From"), "Maximilian Longname-Writer III");
    EXPECT_EQ(b.qwke.at("Subject"), long_message().subject);
    // "All" fits the header, so it gets no lead line, though the HEADERS.DAT section checked below
    // holds all three fields.
    EXPECT_FALSE(b.qwke.contains("To"));
    EXPECT_EQ(b.lines, (std::vector<std::string>{"Hi", "there"}));
    // The From line with its label and end (37), the Subject line (59) and the two text lines (9):
    // 105 bytes, so one block of text and "2" in the header.
    const std::size_t text = 6 + 30 + 1 + 9 + long_message().subject.size() + 1 + 9;
    EXPECT_EQ(b.blocks, std::to_string(1 + (text + 127) / 128));
    // The file ends with the last message's padding: 384 + 2 * 128 = 640 bytes.
    EXPECT_EQ(packet.messages_size, b.offset + std::stoul(b.blocks) * 128);

    // HEADERS.DAT has the fields whole, by the header's offset, for the message that needs it.
    EXPECT_FALSE(packet.headers.contains("80"));
    // Keys are offsets in hexadecimal: 180 is 384, this message's header, and the 80 above is 128.
    EXPECT_EQ(packet.headers.at("180").at("From"), "Maximilian Longname-Writer III");
    EXPECT_EQ(packet.headers.at("180").at("Subject"), long_message().subject);
    EXPECT_EQ(packet.headers.at("180").at("To"), "All");
    EXPECT_FALSE(packet.headers.at("180").contains("Utf8"));
}

TEST_F(PacketRoundTrip, IndexFilesControlFileAndDoorId) {
    kz::testing::write_bytes(dir.file("kz.inc"), "Welcome!\r\n");
    const QwkPacket packet = write_two(false, "x\xE3", "y\xE3");
    ASSERT_EQ(packet.error, "");
    EXPECT_EQ(packet.files, (std::vector<std::string>{
                                "020.NDX", "300.NDX", "CONTROL.DAT", "DOOR.ID", "HEADERS.DAT",
                                "KZ.INC", "MESSAGES.DAT", "PERSONAL.NDX", "TOREADER.EXT"}));
    // The first header is block 2; the second follows the first's two blocks: block 4. The
    // conference byte of 300 is its low byte.
    const std::string first = kz::testing::read_bytes((packet_dir + "020.NDX"));
    // 0x14 is conference 20, and 82 with a zero mantissa is block 2.
    EXPECT_EQ(first, std::string("\x00\x00\x00\x82\x14", 5));
    EXPECT_EQ(kz::testing::read_bytes((packet_dir + "300.NDX")),
              std::string("\x00\x00\x00\x83\x2C", 5));
    // Of the two messages only the first is to the caller.
    EXPECT_EQ(kz::testing::read_bytes((packet_dir + "PERSONAL.NDX")), first);
    // Ties the index to the data: block 4 * 128 - 128 is offset 384.
    EXPECT_EQ(packet.indexes.at("300.NDX")[0].block * 128 - 128, packet.messages[1].offset);
    EXPECT_EQ(kz::testing::read_bytes((packet_dir + "KZ.INC")), "Welcome!\r\n");

    // The first "2" counts messages; the second is the three conferences minus 1.
    EXPECT_EQ(packet.control, (std::vector<std::string>{"The Sample Board",
                                                        "Sampleton",
                                                        "+1 555 0100",
                                                        "Sam Sysop,Sysop",
                                                        "0,KZSAMPLE",
                                                        "12-24-2026,10:11:12",
                                                        "Sam Caller",
                                                        "",
                                                        "0",
                                                        "2",
                                                        "2",
                                                        "20",
                                                        "Twenty",
                                                        "300",
                                                        "Three hundred",
                                                        "999",
                                                        "Empty",
                                                        "KZ.INC",
                                                        "",
                                                        ""}));
    EXPECT_EQ(packet.door_id.at("DOOR"), "KZ");
    EXPECT_EQ(packet.door_id.at("CONTROLNAME"), "KZ");
    EXPECT_EQ(packet.door_id.at("MIXEDCASE"), "YES");
    EXPECT_EQ(packet.door_id.at("FIDOTAG"), "YES");
    EXPECT_FALSE(packet.door_id.contains("CONTROLTYPE"));
}

TEST_F(PacketRoundTrip, Utf8PacketMarksEveryMessageAndCutsNoCharacter) {
    QwkPacketWriter writer;
    ASSERT_EQ(1, writer.open(packet_dir, true));
    QwkMessage m = short_message();
    m.from = "Hans-J\xC3\xBCrgen Oberh\xC3\xA4usen\xC3\xBCller";  // 27 characters, 30 bytes
    // Together with the empty welcome path below, this tests that both optional files are left
    // out.
    m.to_caller = false;
    writer.add_message(m, "\xC3\xA4\xE3");
    ASSERT_EQ(1, writer.finish(kBoard, {{20, "Twenty"}}, "Sam Caller", "12-24-2026,10:11:12", ""));
    const QwkPacket packet = read_qwk_directory(packet_dir);
    ASSERT_EQ(packet.error, "");
    ASSERT_EQ(packet.messages.size(), 1U);
    // 24 bytes: the ü that byte 25 would cut is left out whole.
    EXPECT_EQ(packet.messages[0].from, "Hans-J\xC3\xBCrgen Oberh\xC3\xA4usen");
    EXPECT_EQ(packet.messages[0].qwke.at("From"), m.from);
    // The long From alone would bring a section; the mark in it comes from the packet being UTF-8.
    EXPECT_EQ(packet.headers.at("80").at("Utf8"), "true");
    EXPECT_EQ(packet.headers.at("80").at("From"), m.from);
    EXPECT_FALSE(kz::testing::exists((packet_dir + "PERSONAL.NDX")));
    EXPECT_FALSE(kz::testing::exists((packet_dir + "KZ.INC")));
    // The last three lines name the welcome, news and goodbye files.
    EXPECT_EQ(packet.control.at(packet.control.size() - 3), "");  // no welcome file
}

TEST_F(PacketRoundTrip, AnEmptyPacketIsWhole) {
    QwkPacketWriter writer;
    ASSERT_EQ(1, writer.open(packet_dir, false));
    ASSERT_EQ(1, writer.finish(kBoard, {}, "Sam Caller", "12-24-2026,10:11:12", ""));
    const QwkPacket packet = read_qwk_directory(packet_dir);
    EXPECT_EQ(packet.error, "");
    // Just the producer's block.
    EXPECT_EQ(packet.messages_size, 128U);
    EXPECT_EQ(packet.control.at(9), "0");
    // No conferences: the count minus 1.
    EXPECT_EQ(packet.control.at(10), "-1");
}

TEST(PacketWriter, AMissingDirectoryIsReported) {
    kz::testing::TempDir dir;
    QwkPacketWriter writer;
    // MESSAGES.DAT cannot be created there, and open has to say so with 0 before a message is
    // added.
    EXPECT_EQ(0, writer.open(dir.file("none/"), false));
}

}  // namespace
}  // namespace kz::door
