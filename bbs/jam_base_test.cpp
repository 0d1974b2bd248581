/*
 * Checks the JAM reader against bases that the crashmail tosser writes and against small ones
 * built here from the encode functions. The tossed cases send packets from kUplink to kBoard into
 * a temporary directory, then read the area's files back, often through read_base, which gathers a
 * whole base into one ReadBack. Faults and deletions are made by patching bytes at offsets
 * computed from the index, always before the base is opened for the check. Those cases are skipped
 * where crashmail is not installed; the rest, on index limits, last-read records, name CRCs,
 * subfield tables and dates, need no tosser.
 */
#include "bbs/jam_base.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bbs/jam_records.h"
#include "bbs/jam_subfields.h"
#include "bbs/utc_date.h"
#include "testsupport/crashmail_run.h"
#include "testsupport/fido_packet.h"
#include "testsupport/test_support.h"

namespace kz::door {
namespace {

using kz::testing::Crashmail;
using kz::testing::FidoAddress;
using kz::testing::PacketMessage;
using kz::testing::read_bytes;
using kz::testing::TempDir;
using kz::testing::TossArea;
using kz::testing::write_bytes;

const FidoAddress kBoard{2, 200, 1, 0};
const FidoAddress kUplink{2, 200, 2, 0};

// Every message of a base in index order, with the result of each read.
struct ReadBack {
    // Starts as a failure, so a ReadBack that was never filled cannot pass for an opened base.
    int opened = kJamDamaged;
    JamBaseHeader header;
    // Runs parallel to messages: element i of both belongs to index position i, whatever the read
    // gave.
    std::vector<int> results;
    std::vector<JamMessage> messages;
    // What open reported or, if that was empty, the fault of the first damaged message.
    std::string problem;
};

// Stops after a failed open with header, results and messages still at their defaults, so callers
// must check opened before they index into them.
ReadBack read_base(const std::string& base) {
    ReadBack back;
    JamBase jam;
    back.opened = jam.open(base);
    back.problem = jam.problem();
    if (back.opened != kJamRead) return back;
    back.header = jam.header();
    std::vector<JamIndexEntry> index;
    // EXPECT and not ASSERT, because a fatal gtest assertion needs a function that returns void.
    // If the index read fails, the loop still covers whatever entries were delivered.
    EXPECT_EQ(kJamRead, jam.read_index(index)) << jam.problem();
    for (std::uint32_t position = 0; position < index.size(); ++position) {
        JamMessage message;
        back.results.push_back(jam.read_message(position, index[position], true, message));
        // problem() speaks only of the latest failure, so the first one is copied here before a
        // later message can replace it.
        if (back.results.back() == kJamDamaged && back.problem.empty())
            back.problem = jam.problem();
        // Added for deleted and damaged messages too; otherwise the positions in messages would
        // drift from those in results.
        back.messages.push_back(message);
    }
    return back;
}

// Builds a message with the fixed PID and TZUTC the checks expect. The serial gives each message
// its own MSGID: serial 1 becomes "2:200/2 10000001". Reply, date and extra kludges are left for
// the caller to set.
PacketMessage echo(const std::string& area, const std::string& from, const std::string& to,
                   const std::string& subject, const std::string& body, int serial) {
    PacketMessage message;
    message.area = area;
    message.from = from;
    message.to = to;
    message.subject = subject;
    message.body = body;
    message.msgid = "2:200/2 " + std::to_string(10000000 + serial);
    message.pid = "KzTest 1";
    message.tzutc = "0100";
    return message;
}

// A board whose tosser has three JAM areas, ONE, TWO and THREE, as bases in `dir`.
class TossedBase : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so tosser_ is filled whenever
        // toss() is reached.
        if (!Crashmail::installed()) GTEST_SKIP() << "crashmail is not installed";
        std::vector<TossArea> areas;
        for (const char* tag : {"ONE", "TWO", "THREE"})
            areas.push_back({tag, true, dir_.file(std::string("msg_") + tag)});
        // The tosser can only be built after the check above, which is why it sits in an optional.
        tosser_.emplace(dir_.file("crashmail"), kBoard, kUplink, areas);
    }

    // The ASSERT leaves only this function. After a failed toss the calling test goes on, and its
    // own checks on the base have to stop it.
    void toss(const std::vector<PacketMessage>& messages) {
        const kz::testing::ProcessResult run =
            tosser_->toss(kz::testing::fido_packet(kUplink, kBoard, messages));
        ASSERT_EQ(0, run.exit_code) << run.out << run.err;
    }

    // Must form the same path as SetUp gives the tosser for the tag. It has no extension, since
    // the reader adds those itself.
    std::string base(const char* tag) const { return dir_.file(std::string("msg_") + tag); }

    // Declared before tosser_ and so destroyed after it: the directory outlasts the tosser that
    // works in it.
    TempDir dir_;
    std::optional<Crashmail> tosser_;
};

TEST_F(TossedBase, EveryMessageIsFoundWithItsFieldsAndText) {
    PacketMessage first = echo("ONE", "Anna Sender", "All", "Hello there",
                               "Line one\rLine two, a little longer\r", 1);
    first.date = "03 Jan 27  12:30:45";
    PacketMessage answer =
        echo("ONE", "Bob Writer", "Anna Sender", "Re: Hello there", "An answer\r\r  indented\r", 2);
    answer.reply = first.msgid;
    answer.date = "29 Feb 28  23:59:59";
    answer.kludges = {"CHRS: CP437 2"};
    PacketMessage other = echo("TWO", "Carl", "Dora Receiver", "Elsewhere", "Two\r", 3);
    // One packet carries both areas, with the message for TWO between the two for ONE. Area ONE
    // must still number its own messages 1 and 2 without a gap.
    toss({first, other, answer});

    const ReadBack one = read_base(base("ONE"));
    ASSERT_EQ(kJamRead, one.opened) << one.problem;
    EXPECT_EQ(1u, one.header.base_msg_num);
    EXPECT_EQ(2u, one.header.active_msgs);
    // Fatal, because messages[0] and messages[1] are used below and exist only if two entries were
    // read.
    ASSERT_EQ((std::vector<int>{kJamRead, kJamRead}), one.results) << one.problem;

    const JamMessage& hello = one.messages[0];
    EXPECT_EQ(1u, hello.number);
    EXPECT_EQ(1u, hello.header.message_number);
    EXPECT_EQ("Anna Sender", hello.fields.sender);
    EXPECT_EQ("All", hello.fields.receiver);
    EXPECT_EQ("Hello there", hello.fields.subject);
    EXPECT_EQ(first.msgid, hello.fields.msgid);
    EXPECT_EQ("", hello.fields.reply);
    EXPECT_EQ("KzTest 1", hello.fields.pid);
    EXPECT_EQ("2:200/2", hello.fields.origin_address);
    // The tosser keeps TZUTC as a kludge of its own kind; either way it is no body line.
    EXPECT_EQ((std::vector<std::string>{"TZUTC: 0100"}), hello.fields.kludges);
    // The two nodes are 2:200/1 and 2:200/2; the net is written once and the second node takes it
    // over, hence "200/1 2".
    EXPECT_EQ((std::vector<std::string>{"200/1 2"}), hello.fields.seen_by);
    ASSERT_FALSE(hello.fields.path.empty());
    // find() giving 0 means the line begins with the uplink's node. What follows it is left open.
    EXPECT_EQ(0u, hello.fields.path[0].find("200/2"));
    // The text has neither the AREA line nor kludges nor SEEN-BY and PATH: they are subfields.
    EXPECT_EQ("Line one\rLine two, a little longer\r--- \r * Origin: A test node (2:200/2)\r",
              hello.text);
    EXPECT_NE(0u, hello.header.attribute & kJamAttrTypeEcho);
    EXPECT_EQ(0u, hello.header.attribute & (kJamAttrDeleted | kJamAttrPrivate));
    // The packet's wall-clock time, stored as if it were UTC.
    const UtcDate written = utc_date(hello.header.date_written);
    // The packet's two-digit year 27 has to come back as 2027. Comparing the parts as one vector
    // shows the whole date when any part is wrong.
    EXPECT_EQ((std::vector<int>{2027, 1, 3, 12, 30, 45}),
              (std::vector<int>{written.year, written.month, written.day, written.hour,
                                written.minute, written.second}));

    const JamMessage& reply = one.messages[1];
    EXPECT_EQ(2u, reply.number);
    EXPECT_EQ("Anna Sender", reply.fields.receiver);
    EXPECT_EQ(first.msgid, reply.fields.reply);
    // The header's MSGID and REPLY CRCs (and the index's receiver CRCs) are not compared: this
    // tosser's do not follow the JAM CRC (one value for both here), so nothing may rest on them.
    EXPECT_EQ((std::vector<std::string>{"TZUTC: 0100", "CHRS: CP437 2"}), reply.fields.kludges);
    // The empty line and the indentation inside the body must survive: the reader neither joins
    // CRs nor trims blanks.
    EXPECT_EQ("An answer\r\r  indented\r--- \r * Origin: A test node (2:200/2)\r", reply.text);
    // The last second of a leap day, where an error of one in the day count or the leap rule would
    // move the date into March.
    const UtcDate leap = utc_date(reply.header.date_written);
    EXPECT_EQ(
        (std::vector<int>{2028, 2, 29, 23, 59, 59}),
        (std::vector<int>{leap.year, leap.month, leap.day, leap.hour, leap.minute, leap.second}));

    const ReadBack two = read_base(base("TWO"));
    ASSERT_EQ((std::vector<int>{kJamRead}), two.results) << two.problem;
    EXPECT_EQ("Dora Receiver", two.messages[0].fields.receiver);
    EXPECT_EQ("Two\r--- \r * Origin: A test node (2:200/2)\r", two.messages[0].text);

    // The area's path as a board writes it: a backslash, other letter case.
    const std::string board_path = dir_.path().substr(0, dir_.path().size() - 1) + "\\MSG_two";
    // The path drops the last character of the directory's name, its separator, and puts a
    // backslash there, then spells msg_TWO as MSG_two. The open has to find the files all the
    // same.
    JamBase by_board_path;
    EXPECT_EQ(kJamRead, by_board_path.open(board_path)) << by_board_path.problem();

    // An area nothing was tossed into has no base yet: no messages, no fault.
    JamBase three;
    EXPECT_EQ(kJamNoBase, three.open(base("THREE")));
}

TEST_F(TossedBase, LaterTossesAreNumberedOnAndALongTextIsWhole) {
    // Comes to 6690 bytes: 14 fixed characters in each of 400 lines, plus 1090 digits.
    std::string long_body;
    for (int line = 0; line < 400; ++line)
        long_body += "Line " + std::to_string(line) + " of many\r";
    toss({echo("ONE", "A", "B", "first", "1\r", 10)});
    JamBase reader;
    ASSERT_EQ(kJamRead, reader.open(base("ONE")));
    std::vector<JamIndexEntry> index;
    ASSERT_EQ(kJamRead, reader.read_index(index));
    ASSERT_EQ(1u, index.size());
    // Copied out as a number, because header() returns a reference to the reader's own member. It
    // is compared at the end with the header of a fresh open.
    const std::uint32_t counter = reader.header().mod_counter;
    // Read once before the next toss, so that the reader holds the files' ends as they were.
    JamMessage first;
    ASSERT_EQ(kJamRead, reader.read_message(0, index[0], true, first)) << reader.problem();
    EXPECT_EQ("first", first.fields.subject);

    // Tossed while the reader holds the base open: the new messages are found.
    toss({echo("ONE", "A", "B", "second", long_body, 11),
          echo("ONE", "A", "B", "third", "3\r", 12)});
    // The vector still holds the entry of the first read. A size of 3 and not 4 shows that
    // read_index replaces the contents instead of adding to them.
    ASSERT_EQ(kJamRead, reader.read_index(index));
    ASSERT_EQ(3u, index.size());
    JamMessage message;
    ASSERT_EQ(kJamRead, reader.read_message(1, index[1], true, message)) << reader.problem();
    EXPECT_EQ(2u, message.number);
    EXPECT_EQ("second", message.fields.subject);
    // Position 0 means the text starts with the complete long body; the tear line and origin line
    // come after it.
    EXPECT_EQ(0u, message.text.find(long_body));
    // Reuses the message that still holds the long text. Without with_text the old text must be
    // emptied, not left to look like that of message 3.
    ASSERT_EQ(kJamRead, reader.read_message(2, index[2], false, message)) << reader.problem();
    EXPECT_EQ("third", message.fields.subject);
    EXPECT_EQ("", message.text);

    // A second open is needed here, as the base header is read at open and the reader's copy dates
    // from before the second toss.
    const ReadBack again = read_base(base("ONE"));
    EXPECT_EQ(3u, again.header.active_msgs);
    // Only growth is checked, not by how much the tosser raises the counter.
    EXPECT_LT(counter, again.header.mod_counter);
}

// The byte offsets of index entry `position` and of the header it points to.
std::uint32_t header_offset(const std::string& base, std::uint32_t position) {
    // The entry starts at position times the entry size of 8, so position 1 is at byte 8. The
    // position must be one the index really has.
    const std::string index = read_bytes(base + ".jdx");
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(index.data());
    return decode_jam_index_entry(
               ConstByteSpan(bytes, index.size()).subspan(position * kJamIndexEntrySize))
        .header_offset;
}

// Overwrites four bytes in place, low byte first as JAM stores them: 0x004D414B is written as 4B
// 41 4D 00, "KAM" where "JAM" belongs. The file never grows, since a range past its end fails the
// assertion before anything is written.
void patch_u32(const std::string& file, std::size_t at, std::uint32_t value) {
    std::string bytes = read_bytes(file);
    ASSERT_LE(at + 4, bytes.size());
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    write_bytes(file, bytes);
}

TEST_F(TossedBase, DeletedMessagesAreToldApartFromTheRest) {
    toss({echo("ONE", "A", "B", "kept", "1\r", 20), echo("ONE", "A", "B", "flagged", "2\r", 21),
          echo("ONE", "A", "B", "unlisted", "3\r", 22), echo("ONE", "A", "B", "last", "4\r", 23)});
    const std::string one = base("ONE");
    // A message deleted in its header keeps its place in the index.
    const std::uint32_t flagged = header_offset(one, 1);
    const std::string headers = read_bytes(one + ".jhr");
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(headers.data());
    // The stored attribute is read first so that only the deleted bit is added and the tosser's
    // other bits stay as they were.
    const std::uint32_t attribute =
        decode_jam_message_header(ConstByteSpan(bytes, headers.size()).subspan(flagged)).attribute;
    patch_u32(one + ".jhr", flagged + kJamHeaderAttributeAt, attribute | kJamAttrDeleted);
    // One deleted in the index has no header to read.
    patch_u32(one + ".jdx", 2 * kJamIndexEntrySize + kJamIndexOffsetAt, kJamNoHeader);

    const ReadBack back = read_base(one);
    // Both ways of deleting give the same result, and neither disturbs the messages before and
    // after.
    EXPECT_EQ((std::vector<int>{kJamRead, kJamDeleted, kJamDeleted, kJamRead}), back.results)
        << back.problem;
    // The subject is there because a header marked deleted is still decoded; only the text is left
    // unread.
    EXPECT_EQ("flagged", back.messages[1].fields.subject);
    EXPECT_EQ("", back.messages[1].text);
    // Even an entry without a header has its number, since that comes from the position: base
    // number 1 plus position 2.
    EXPECT_EQ(3u, back.messages[2].number);
    EXPECT_EQ("last", back.messages[3].fields.subject);
    EXPECT_EQ(4u, back.messages[3].number);
}

// Low byte first, like patch_u32: revision 2 becomes the bytes 02 00.
void patch_u16(const std::string& file, std::size_t at, std::uint16_t value) {
    std::string bytes = read_bytes(file);
    ASSERT_LE(at + 2, bytes.size());
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8);
    write_bytes(file, bytes);
}

// Each row damages one thing of a tossed base of two messages: the open, or the first
// message's read, gives kJamDamaged naming the fault, and where only the first message was hit
// the second is read still.
TEST_F(TossedBase, ADamagedBaseGivesTheFaultNeverACrash) {
    toss({echo("ONE", "Anna", "Bob", "first", "one\r", 30),
          echo("ONE", "Bob", "Anna", "second", "two\r", 31)});
    // An untouched copy that every case starts from, so the damage of one case never carries over
    // into the next.
    const std::string clean = dir_.file("clean");
    for (const char* extension : {".jhr", ".jdx", ".jdt", ".jlr"})
        write_bytes(clean + extension, read_bytes(base("ONE") + extension));
    // Taken from the untouched copy, yet valid for each damaged one, because they begin as the
    // same bytes.
    const std::uint32_t first = header_offset(clean, 0);
    // The subfield table follows the fixed message header directly, so this is where the first
    // subfield of the first message begins.
    const std::size_t subfield = first + kJamMessageHeaderSize;

    struct Case {
        const char* name;
        std::function<void(const std::string& base)> damage;
        bool at_open;  // the open fails; else the first message's read
        // Looked for inside problem(), not compared with all of it, so a case need not spell out
        // the file name or lengths that depend on the tosser.
        const char* problem;
    };
    // The lambdas that capture by reference use first and subfield, which outlive this vector.
    const std::vector<Case> cases = {
        {"base signature", [](const std::string& b) { patch_u32(b + ".jhr", 0, 0x004D414B); }, true,
         "the base header lacks the signature"},
        {"short base header",
         [](const std::string& b) {
             // Cutting at 1000 of 1024 bytes leaves the signature at the start whole, so the
             // length is what fails.
             write_bytes(b + ".jhr", read_bytes(b + ".jhr").substr(0, 1000));
         },
         true, "the base header (1024 bytes at 0) lies past the end of the file (1000 bytes)"},
        {"missing text file", [](const std::string& b) { (void)std::remove((b + ".jdt").c_str()); },
         true, ".jdt is missing beside its .jhr"},
        {"index past .jhr",
         [](const std::string& b) { patch_u32(b + ".jdx", kJamIndexOffsetAt, 900000); }, false,
         "the header of index position 0 (76 bytes at 900000) lies past the end"},
        {"index into the base header",
         [](const std::string& b) { patch_u32(b + ".jdx", kJamIndexOffsetAt, 20); }, false,
         "the header of index position 0 is at 20, inside the base header"},
        {"header signature", [&](const std::string& b) { patch_u32(b + ".jhr", first, 0); }, false,
         "lacks the signature"},
        {"header revision",
         [&](const std::string& b) { patch_u16(b + ".jhr", first + kJamHeaderRevisionAt, 2); },
         false, "is of revision 2, not 1"},
        {"subfield table length",
         [&](const std::string& b) {
             // Chosen to wrap in 32-bit arithmetic: the header's 76 bytes plus 0xFFFFFFF0 would
             // come out as 60, a range that seems to fit. The check has to add in 64 bits.
             patch_u32(b + ".jhr", first + kJamHeaderSubfieldLenAt, 0xFFFFFFF0);
         },
         false, "the subfields of the header of index position 0"},
        {"a subfield's length",
         [&](const std::string& b) {
             // The table's own length stays right here; only the first subfield claims more than
             // the table has left.
             patch_u32(b + ".jhr", subfield + kJamSubfieldLengthAt, 0x7FFFFFFF);
         },
         false, "claims 2147483647 bytes"},
        {"text offset",
         [&](const std::string& b) {
             // With 32-bit sums, this offset plus a text of n bytes would end at n - 1, inside the
             // file.
             patch_u32(b + ".jhr", first + kJamHeaderTextOffsetAt, 0xFFFFFFFF);
         },
         false, ".jdt: the text of message 1"},
        {"text length",
         [&](const std::string& b) {
             // Would be negative as a signed 32-bit number; the expected message shows it must be
             // handled as 2147483648. The offset is 0 because the first message's text opens the
             // file.
             patch_u32(b + ".jhr", first + kJamHeaderTextLengthAt, 0x80000000);
         },
         false, ".jdt: the text of message 1 (2147483648 bytes at 0) lies past the end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string damaged = dir_.file(std::string("damaged_") + c.name);
        for (const char* extension : {".jhr", ".jdx", ".jdt", ".jlr"})
            write_bytes(damaged + extension, read_bytes(clean + extension));
        // Has to come after all four files are copied, since a case may remove one of them.
        c.damage(damaged);
        const ReadBack back = read_base(damaged);
        if (c.at_open) {
            EXPECT_EQ(kJamDamaged, back.opened);
        } else {
            ASSERT_EQ(kJamRead, back.opened) << back.problem;
            // Damage to the first message must not spoil the second, even though both are read
            // through the same JamBase.
            EXPECT_EQ((std::vector<int>{kJamDamaged, kJamRead}), back.results);
            // The EXPECT above does not stop the test, so the size is checked before messages[1]
            // is touched.
            if (back.messages.size() == 2) {
                EXPECT_EQ("second", back.messages[1].fields.subject);
            }
        }
        EXPECT_NE(std::string::npos, back.problem.find(c.problem)) << back.problem;
    }
}

TEST(JamBase, IndexNumbersMayNotPassThe32BitRange) {
    TempDir dir;
    std::vector<std::uint8_t> header(kJamBaseHeaderSize);
    JamBaseHeader base;
    // The highest number there is: position 0 gets 0xFFFFFFFF, and position 1 would need one more
    // than 32 bits hold.
    base.base_msg_num = 0xFFFFFFFF;
    encode_jam_base_header(base, header);
    write_bytes(dir.file("b.jhr"), std::string(header.begin(), header.end()));
    // Empty but present, because a .jhr without its .jdt counts as a damaged base at open.
    write_bytes(dir.file("b.jdt"), "");
    // One entry is message 0xFFFFFFFF and stands; two would need 2^32; a piece of an entry at
    // the end (a writer adding one) is not yet an entry.
    for (const auto& [index, result] : std::vector<std::pair<std::string, int>>{
             {std::string(8, '\xFF'), kJamRead},
             {std::string(8, '\xFF') + "\xFF\xFF\xFF", kJamRead},
             {std::string(16, '\xFF'), kJamDamaged}}) {
        write_bytes(dir.file("b.jdx"), index);
        JamBase jam;
        ASSERT_EQ(kJamRead, jam.open(dir.file("b")));
        std::vector<JamIndexEntry> entries;
        // The index size, 8, 11 or 16 bytes, tells the rounds apart in a failure.
        EXPECT_EQ(result, jam.read_index(entries)) << index.size();
        if (result == kJamRead) {
            ASSERT_EQ(1u, entries.size());
            JamMessage message;
            // Bytes of FF give the entry the header offset that marks a deleted message, so
            // nothing is looked up in the .jhr, which has only the base header here.
            EXPECT_EQ(kJamDeleted, jam.read_message(0, entries[0], true, message));
            EXPECT_EQ(0xFFFFFFFFu, message.number);
        }
    }
}

TEST(JamBase, LastReadRecordsAreReadInFileOrder) {
    TempDir dir;
    std::vector<std::uint8_t> header(kJamBaseHeaderSize);
    encode_jam_base_header(JamBaseHeader{}, header);
    write_bytes(dir.file("b.jhr"), std::string(header.begin(), header.end()));
    write_bytes(dir.file("b.jdx"), "");
    write_bytes(dir.file("b.jdt"), "");
    {
        JamBase jam;
        ASSERT_EQ(kJamRead, jam.open(dir.file("b")));  // no .jlr: nobody has a pointer yet
        // Starts with one record in it, so the empty result shows that the vector is cleared even
        // when there is no file to read.
        std::vector<JamLastRead> records{JamLastRead{}};
        ASSERT_EQ(kJamRead, jam.read_last_reads(records));
        EXPECT_TRUE(records.empty());
    }
    // The four values within a record all differ, so swapped fields would show. 0xFFFFFFFE and
    // 70000 would not survive being cut to 16 bits.
    const std::vector<JamLastRead> written = {{jam_name_crc("Anna Example"), 7, 120, 130},
                                              {jam_name_crc("bob"), 0xFFFFFFFE, 70000, 1}};
    std::string file;
    for (const JamLastRead& record : written) {
        std::uint8_t bytes[kJamLastReadSize];
        encode_jam_last_read(record, bytes);
        file.append(reinterpret_cast<const char*>(bytes), sizeof bytes);
    }
    write_bytes(dir.file("b.jlr"), file + std::string(9, '\x01'));  // a record's piece at the end
    JamBase jam;
    ASSERT_EQ(kJamRead, jam.open(dir.file("b")));
    std::vector<JamLastRead> records;
    ASSERT_EQ(kJamRead, jam.read_last_reads(records));
    // Fatal, as the loop below indexes two records.
    ASSERT_EQ(2u, records.size());
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(written[i].user_crc, records[i].user_crc);
        EXPECT_EQ(written[i].user_id, records[i].user_id);
        EXPECT_EQ(written[i].last_read, records[i].last_read);
        EXPECT_EQ(written[i].high_read, records[i].high_read);
    }
    // The record was written for "Anna Example"; a user is found again whatever the letter case of
    // the name.
    EXPECT_EQ(jam_name_crc("anna example"), records[0].user_crc);
}

TEST(JamNameCrc, IsTheUninvertedCrc32OfTheLowerCasedBytes) {
    // The CRC-32 check value of "123456789" is 0xCBF43926; JAM leaves out the final inversion.
    EXPECT_EQ(0x340BC6D9u, jam_name_crc("123456789"));
    EXPECT_EQ(0xFFFFFFFFu, jam_name_crc(""));
    EXPECT_EQ(jam_name_crc("sam sysop"), jam_name_crc("Sam SYSOP"));
    // Only A-Z are lowered: bytes of other sets stay as they are.
    EXPECT_NE(jam_name_crc("\x8E"), jam_name_crc("\x84"));
    // "[" is 0x5B, the byte right after "Z", and "{" is 0x7B. Lowering by adding 0x20 to one byte
    // too many would make the two equal.
    EXPECT_NE(jam_name_crc("["), jam_name_crc("{"));
}

TEST(JamSubfields, TableFaultsAndRepeatedKinds) {
    std::vector<std::uint8_t> table;
    append_jam_subfield(kJamSubSender, "First Sender", table);
    append_jam_subfield(kJamSubSender, "Second Sender", table);
    // A kind the reader has no field for: it is stepped over by its length, and the subfields
    // after it are still found.
    append_jam_subfield(9, "an enclosed file", table);
    append_jam_subfield(kJamSubKludge, "CHRS: LATIN-1 2", table);
    // An empty kludge is kept as an entry of its own, so the list below has two elements.
    append_jam_subfield(kJamSubKludge, "", table);
    append_jam_subfield(kJamSubTzutc, "-0500", table);
    // The length of 8 is given because a plain literal would end at the NUL. Subfield data is
    // counted, not terminated.
    append_jam_subfield(kJamSubSubject, std::string("with\0NUL", 8), table);
    JamMessageFields fields;
    std::string problem;
    ASSERT_EQ(1, decode_jam_subfields(table, fields, problem)) << problem;
    // For a field with a single value the first subfield wins, while kludges collect every one in
    // table order.
    EXPECT_EQ("First Sender", fields.sender);
    EXPECT_EQ((std::vector<std::string>{"CHRS: LATIN-1 2", ""}), fields.kludges);
    EXPECT_EQ("-0500", fields.tzutc);
    EXPECT_EQ(std::string("with\0NUL", 8), fields.subject);

    // A kind with a high id is none the reader knows.
    std::vector<std::uint8_t> high;
    append_jam_subfield(kJamSubReceiver, "Nobody", high);
    // Only the high half of the id changes. A decoder that looked at the low half alone would
    // still take this for a receiver.
    high[kJamSubfieldIdHighAt] = 1;
    ASSERT_EQ(1, decode_jam_subfields(high, fields, problem));
    EXPECT_EQ("", fields.receiver);

    struct Case {
        std::size_t cut;  // table bytes kept
        const char* problem;
    };
    // Each subfield is an 8-byte header plus its data: "Anna" fills bytes 0 to 11 and "Bob" bytes
    // 12 to 22. The cuts at 4 and 15 fall inside a header, and those at 10 and 22 leave two bytes
    // of the data.
    std::vector<std::uint8_t> two;
    append_jam_subfield(kJamSubSender, "Anna", two);
    append_jam_subfield(kJamSubReceiver, "Bob", two);
    for (const Case c :
         {Case{4, "the subfield table ends inside a subfield header at byte 0 of 4"},
          Case{10, "the subfield at byte 0 claims 4 bytes, 2 are left"},
          Case{15, "the subfield table ends inside a subfield header at byte 12 of 15"},
          Case{22, "the subfield at byte 12 claims 3 bytes, 2 are left"}}) {
        // Emptied so that the message of the round before cannot satisfy the comparison.
        problem.clear();
        EXPECT_EQ(0, decode_jam_subfields(ConstByteSpan(two).first(c.cut), fields, problem));
        EXPECT_EQ(c.problem, problem);
    }
    // A table of no bytes is sound: it ends exactly where a subfield could begin.
    EXPECT_EQ(1, decode_jam_subfields(ConstByteSpan(two).first(0), fields, problem));
}

TEST(UtcDate, UnixSecondsAsCalendarDates) {
    struct Case {
        // Unsigned, so the range runs on past 2038, up to the year 2106 in the last case.
        std::uint32_t seconds;
        std::vector<int> date;
    };
    // The cases sit on the edges of the leap rule: 2000 has a 29 February because 400 divides it,
    // while 2100 has none, so 4107542400, day 59 of that year counted from 0, is already 1 March.
    for (const Case& c : std::vector<Case>{{0, {1970, 1, 1, 0, 0, 0}},
                                           {951782400, {2000, 2, 29, 0, 0, 0}},
                                           {1709251199, {2024, 2, 29, 23, 59, 59}},
                                           {1798761599, {2026, 12, 31, 23, 59, 59}},
                                           {4107542400, {2100, 3, 1, 0, 0, 0}},
                                           {0xFFFFFFFF, {2106, 2, 7, 6, 28, 15}}}) {
        const UtcDate d = utc_date(c.seconds);
        EXPECT_EQ(c.date, (std::vector<int>{d.year, d.month, d.day, d.hour, d.minute, d.second}))
            << c.seconds;
    }
}

}  // namespace
}  // namespace kz::door
