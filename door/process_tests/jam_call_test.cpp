// Whole calls of the built door (keys on standard input) on a board whose echo the real
// crashmail tossed from the same packets into a JAM base and into a directory of *.MSG files:
// both areas give the caller the same messages, in the text bundle and in the offline reader's
// packet, and the JAM area's pointer lands in the base's own last-read file once the mail is
// made, unless another program holds the base's lock past the bound.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "common/area_record.h"
#include "common/le_codec.h"
#include "door/download/download.h"
#include "door/testing/door_test_support.h"
#include "platform/program.h"
#include "testsupport/crashmail_run.h"
#include "testsupport/fido_packet.h"
#include "testsupport/jam_lock_holder.h"
#include "testsupport/qwk_reader.h"
#include "testsupport/test_support.h"

namespace kz::door {
namespace {

using kz::testing::Crashmail;
using kz::testing::FidoAddress;
using kz::testing::PacketMessage;
using kz::testing::read_bytes;
using kz::testing::TempDir;
using kz::testing::write_bytes;

const FidoAddress kBoard{2, 200, 1, 0};
const FidoAddress kUplink{2, 200, 2, 0};

PacketMessage echo(const std::string& from, const std::string& to, const std::string& subject,
                   const std::string& body, int serial) {
    PacketMessage message;
    message.area = "CHAT";
    message.from = from;
    message.to = to;
    message.subject = subject;
    message.body = body;
    message.date = "0" + std::to_string(serial % 10) + " Jan 27  12:30:45";
    message.msgid = "2:200/2 " + std::to_string(20000000 + serial);
    message.pid = "KzTest 1";
    message.tzutc = "0100";
    message.kludges = {"CHRS: CP437 2"};
    return message;
}

// The packet both tossers get: mail for all, for the caller, from the caller.
std::vector<PacketMessage> chat_mail() {
    return {echo("Anna Sender", "All", "Hello there", "Line one\rLine two\r", 1),
            echo("Bob Writer", "Sample Caller", "For you", "Personal\r\r  indented\r", 2),
            echo("Carl", "Dora", "Gone soon", "Deleted later\r", 3),
            echo("Sample Caller", "Anna Sender", "Re: Hello there", "My answer\r", 4),
            echo("Dora", "All", "Last one", "The end\r", 5)};
}

// One 16-byte record of a JAM last-read file, as the format lays it out.
struct LastReadRecord {
    std::uint32_t user_id = 0;
    std::uint32_t last_read = 0;
    std::uint32_t high_read = 0;
};

std::vector<LastReadRecord> last_read_records(const std::string& base) {
    const std::string bytes = read_bytes(base + ".jlr");
    const ConstByteSpan all(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    std::vector<LastReadRecord> records;
    for (std::size_t at = 0; at + 16 <= bytes.size(); at += 16)
        records.push_back({get_u32(all, at + 4), get_u32(all, at + 8), get_u32(all, at + 12)});
    return records;
}

// The bundle's lines of the area whose box names `desc`, from the line after its box to the
// next area's box (or the end), with each heading's message number and the blank lines left
// out: the two areas number their messages each in its own way, and a *.MSG body's hidden
// SEEN-BY and PATH lines leave a blank line where the JAM text simply ends.
std::string area_messages(const std::string& bundle, const std::string& desc) {
    const std::size_t box = bundle.find("| " + desc);
    if (box == std::string::npos) return "(no area " + desc + ")";
    const std::size_t start = bundle.find("\r\n", bundle.find("\r\n", box) + 2);
    std::size_t end = bundle.find("| ", start);
    if (end != std::string::npos) end = bundle.rfind("\r\n", bundle.rfind("\r\n", end) - 1);
    std::string text = bundle.substr(start, end == std::string::npos ? end : end - start);
    for (std::size_t at = text.find("\r\n#"); at != std::string::npos;
         at = text.find("\r\n#", at + 3)) {
        std::size_t digits = at + 3;
        while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
        text.erase(at + 3, digits - at - 3);
    }
    for (std::size_t at; (at = text.find("\r\n\r\n")) != std::string::npos;) text.erase(at, 2);
    return text;
}

class JamCall : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!Crashmail::installed()) GTEST_SKIP() << "crashmail is not installed";
        test::make_keyboard_board(dir_, "door/kzp_test");
        write_bytes(dir_.file("lastuser.bbs"), test::keyboard_caller_record("Sample Caller", 1));
        kz::testing::make_dir(dir_.file("jam"));
        kz::testing::make_dir(dir_.file("stored"));
        kz::testing::make_dir(dir_.file("stored/chat"));
        jam_base_ = dir_.file("jam/chat");
        msg_dir_ = dir_.file("stored/chat/");
        const std::string packet = kz::testing::fido_packet(kUplink, kBoard, chat_mail());
        for (const auto& [where, jam, path] :
             {std::tuple{"tossjam", true, jam_base_},
              std::tuple{"tossmsg", false, dir_.file("stored/chat")}}) {
            Crashmail tosser(dir_.file(where), kBoard, kUplink, {{"CHAT", jam, path}});
            const kz::testing::ProcessResult run = tosser.toss(packet);
            ASSERT_EQ(0, run.exit_code) << run.out << run.err;
        }
        AreaRecord jam = test::area("70");
        jam.path = jam_base_;
        jam.desc = "Chat from JAM";
        jam.kind = AreaKind::jam;
        AreaRecord msg = test::area("71");
        msg.path = msg_dir_;
        msg.desc = "Chat from MSG";
        write_bytes(dir_.file("kz_area.dat"), test::area_file({jam, msg}));
    }

    // A call that selects `selection` (area names, ",P" for personal only; none: the profile's
    // selections as they stand), downloads and quits; what the caller saw.
    // The door's pauses (the lock's five seconds) pass a thousand times faster.
    std::string call(const std::string& selection, const std::string& download = "D  Q") {
        kz::testing::ProcessOptions options;
        options.cwd = dir_.path();
        options.env = {"TZ=UTC", "KZ_TEST_CLOCK_SCALE=1000"};
        options.stdin_bytes = (selection.empty() ? "" : "CA+" + selection + "\rQQ") + download;
        const kz::testing::ProcessResult run =
            kz::testing::run_process({dir_.file("kzp"), "-K"}, options);
        EXPECT_EQ(0, run.exit_code) << run.out;
        return test::shown_text(run.out);
    }

    std::string bundle() const { return read_bytes(dir_.file("out/KZ_MSG.TXT")); }

    // The numbers of the *.MSG files crashmail wrote (it names them in lower case), in order.
    std::vector<int> msg_numbers() const {
        std::vector<int> numbers;
        for (int n = 1; n <= 10; ++n)
            if (std::filesystem::exists(msg_dir_ + std::to_string(n) + ".msg"))
                numbers.push_back(n);
        return numbers;
    }

    void patch_u32(const std::string& file, std::size_t at, std::uint32_t value) {
        std::string bytes = read_bytes(file);
        ASSERT_LE(at + 4, bytes.size());
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
        write_bytes(file, bytes);
    }

    TempDir dir_;
    std::string jam_base_;
    std::string msg_dir_;
};

// All new mail of both areas, with the third message deleted in each (in the JAM base by its
// header's deleted bit, in the directory by its file gone): the same headings and bodies, and
// the pointers at the last message, the JAM one in a record of the caller's own.
TEST_F(JamCall, BothAreasExportTheSameMessagesAndStoreThePointers) {
    const std::vector<int> stored = msg_numbers();
    ASSERT_EQ(5u, stored.size());
    ASSERT_EQ(0, std::remove((msg_dir_ + std::to_string(stored[2]) + ".msg").c_str()));
    const std::string index = read_bytes(jam_base_ + ".jdx");
    ASSERT_GE(index.size(), 3u * 8);
    const std::uint32_t header_at =
        get_u32(ConstByteSpan(reinterpret_cast<const std::uint8_t*>(index.data()), index.size()),
                2 * 8 + 4);
    const std::string headers = read_bytes(jam_base_ + ".jhr");
    const std::uint32_t attribute = get_u32(
        ConstByteSpan(reinterpret_cast<const std::uint8_t*>(headers.data()), headers.size()),
        header_at + 52);
    patch_u32(jam_base_ + ".jhr", header_at + 52, attribute | 0x80000000U);

    const std::string shown = call("70 71");
    EXPECT_NE(std::string::npos, shown.find("Exported 8 messages.")) << shown;
    const std::string text = bundle();
    const std::string from_jam = area_messages(text, "Chat from JAM");
    EXPECT_EQ(area_messages(text, "Chat from MSG"), from_jam);
    for (const char* seen : {"Hello there", "Personal", "  indented", "My answer", "The end"})
        EXPECT_NE(std::string::npos, from_jam.find(seen)) << seen << "\n" << from_jam;
    for (const char* hidden : {"Deleted later", "MSGID", "SEEN-BY", "CHRS", "PATH"})
        EXPECT_EQ(std::string::npos, from_jam.find(hidden)) << hidden << "\n" << from_jam;

    const std::vector<LastReadRecord> records = last_read_records(jam_base_);
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(1u, records[0].user_id);
    EXPECT_EQ(5u, records[0].last_read);
    EXPECT_EQ(5u, records[0].high_read);
    EXPECT_FALSE(std::filesystem::exists(jam_base_ + "LASTREAD.BBS"));

    // A second call finds nothing new in either.
    const std::string again = call("");
    EXPECT_NE(std::string::npos, again.find("Exported 0 messages.")) << again;
}

// Personal only: the messages to and from the caller, the pointer past them all; and a
// pointer of the BBS's is where the scan starts.
TEST_F(JamCall, PersonalOnlyTakesTheCallersMessagesFromThePointerOn) {
    const std::string shown = call("70,P");
    EXPECT_NE(std::string::npos, shown.find("Exported 2 messages.")) << shown;
    const std::string from_jam = area_messages(bundle(), "Chat from JAM");
    EXPECT_NE(std::string::npos, from_jam.find("For you")) << from_jam;
    EXPECT_NE(std::string::npos, from_jam.find("My answer")) << from_jam;
    EXPECT_EQ(std::string::npos, from_jam.find("Line one")) << from_jam;
    std::vector<LastReadRecord> records = last_read_records(jam_base_);
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(5u, records[0].last_read);

    // The BBS sets the caller back to message 3: message 4 is the one personal one left.
    patch_u32(jam_base_ + ".jlr", 8, 3);
    const std::string again = call("");
    EXPECT_NE(std::string::npos, again.find("Exported 1 messages.")) << again;
    EXPECT_NE(std::string::npos, bundle().find("My answer"));
    EXPECT_EQ(std::string::npos, bundle().find("For you"));
    records = last_read_records(jam_base_);
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(5u, records[0].last_read);
}

// A base whose header lost its signature, or whose numbers would pass 32 bits: the area's skip
// report, the other area exported as before, and no pointer written into the damaged base.
TEST_F(JamCall, ADamagedBaseIsSkippedWithItsReport) {
    struct Damage {
        const char* file;
        std::size_t at;
        std::uint32_t value;
    };
    for (const Damage damage : {Damage{".jhr", 0, 0x7FFFFFF0U}, Damage{".jhr", 20, 0xFFFFFFFEU}}) {
        SCOPED_TRACE(damage.at);
        const std::string file = jam_base_ + damage.file;
        const std::string intact = read_bytes(file);
        patch_u32(file, damage.at, damage.value);
        // The first round selects the areas; the profile keeps them for the next.
        const std::string shown = call(damage.at == 0 ? "70 71" : "");
        EXPECT_NE(std::string::npos, shown.find("Area: 70 Chat from JAM\r\n"
                                                "(Damaged message base.. skipping)"))
            << shown;
        EXPECT_NE(std::string::npos, shown.find("Exported 5 messages.")) << shown;
        EXPECT_TRUE(last_read_records(jam_base_).empty());
        write_bytes(file, intact);
        // The *.MSG area's pointer goes back for the next round.
        ASSERT_EQ(0, std::remove((msg_dir_ + "LASTREAD.BBS").c_str()));
    }
}

// The pointer store after the download meets another program holding the base's lock past the
// bound: the caller is told that what was read could not be noted, the base's last-read file
// is not touched, and the next call starts from the old pointer and takes the same mail.
TEST_F(JamCall, ABusyLockAtThePointerStoreLeavesTheOldPointer) {
    ASSERT_NE(std::string::npos, call("70").find("Exported 5 messages."));
    // The BBS sets the caller back to message 2.
    patch_u32(jam_base_ + ".jlr", 8, 2);
    const std::string before = read_bytes(jam_base_ + ".jlr");
    std::string shown;
    {
        const kz::testing::JamLockHolder holder(jam_base_);
        ASSERT_GT(holder.pid(), 0);
        shown = call("");
    }
    EXPECT_NE(std::string::npos, shown.find("Exported 3 messages.")) << shown;
    EXPECT_NE(std::string::npos, shown.find(kPointersNotStoredText)) << shown;
    EXPECT_EQ(before, read_bytes(jam_base_ + ".jlr"));

    shown = call("");
    EXPECT_NE(std::string::npos, shown.find("Exported 3 messages.")) << shown;
    EXPECT_EQ(std::string::npos, shown.find(kPointersNotStoredText)) << shown;
    const std::vector<LastReadRecord> records = last_read_records(jam_base_);
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(5u, records[0].last_read);
    EXPECT_EQ(5u, records[0].high_read);
}

// Trailing empty lines left out: a *.MSG body's hidden SEEN-BY and PATH lines leave an empty
// line where the JAM text simply ends.
std::vector<std::string> text_lines(std::vector<std::string> lines) {
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

// The offline reader's packet made from both areas holds the same messages for each, the JAM
// one's pointer stored as after the text bundle.
TEST_F(JamCall, ThePacketHoldsTheSameMessagesFromBothAreas) {
    if (platform::find_on_path("zip").empty() || platform::find_on_path("unzip").empty())
        GTEST_SKIP() << "zip and unzip are needed";
    write_bytes(dir_.file("kzp.ctl"), read_bytes(dir_.file("kzp.ctl")) +
                                          "qwk_bbsid KZSAMPLE\nqwk_bbs_name :The Sample Board\n"
                                          "packer QWK K :QWK packet for mail readers\n");
    // The areas; the packet as the archiver, out of the menu; D and its two keys; quit.
    const std::string shown = call("70 71", "CCKQD  Q");
    EXPECT_NE(std::string::npos, shown.find("Exported 10 messages.")) << shown;
    const std::string packet_path = dir_.file("out/KZQWK/KZSAMPLE.QWK");
    ASSERT_TRUE(kz::testing::exists(packet_path)) << shown;
    kz::testing::make_dir(dir_.file("unpacked"));
    kz::testing::ProcessOptions in_unpacked;
    in_unpacked.cwd = dir_.file("unpacked");
    ASSERT_EQ(0, kz::testing::run_process({platform::find_on_path("unzip"), "-q", packet_path},
                                          in_unpacked)
                     .exit_code);
    const kz::testing::QwkPacket packet = kz::testing::read_qwk_directory(dir_.file("unpacked/"));
    EXPECT_EQ("", packet.error);
    std::map<int, std::vector<const kz::testing::QwkReadMessage*>> by_conference;
    for (const kz::testing::QwkReadMessage& message : packet.messages)
        by_conference[message.conference].push_back(&message);
    ASSERT_EQ(2u, by_conference.size());
    const auto& jam = by_conference.begin()->second;
    const auto& msg = std::next(by_conference.begin())->second;
    ASSERT_EQ(5u, jam.size());
    ASSERT_EQ(5u, msg.size());
    for (std::size_t i = 0; i < jam.size(); ++i) {
        SCOPED_TRACE(jam[i]->subject);
        EXPECT_EQ(msg[i]->from, jam[i]->from);
        EXPECT_EQ(msg[i]->to, jam[i]->to);
        EXPECT_EQ(msg[i]->subject, jam[i]->subject);
        EXPECT_EQ(msg[i]->date, jam[i]->date);
        EXPECT_EQ(msg[i]->time, jam[i]->time);
        EXPECT_EQ(text_lines(msg[i]->lines), text_lines(jam[i]->lines));
        for (const std::string& line : jam[i]->lines)
            for (const char* hidden : {"MSGID", "SEEN-BY", "CHRS", "PATH"})
                EXPECT_EQ(std::string::npos, line.find(hidden)) << line;
    }
    EXPECT_EQ("Personal", jam[1]->lines.at(0));
    const std::vector<LastReadRecord> records = last_read_records(jam_base_);
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(5u, records[0].last_read);
}

}  // namespace
}  // namespace kz::door
