// Messages appended to JAM bases on disk and read back by the base reader: every field, a base
// made from nothing, two processes appending at once, refusals, and a failure at every file
// step of an append, which stops the writer as a kill there would.
#include "bbs/jam_writer.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "bbs/jam_base.h"
#include "bbs/jam_records.h"
#include "bbs/utc_date.h"
#include "platform/faults.h"
#include "testsupport/crashmail_run.h"
#include "testsupport/fido_packet.h"
#include "testsupport/jam_lock_holder.h"
#include "testsupport/test_support.h"

namespace kz::door {
namespace {

using kz::testing::FidoAddress;
using kz::testing::read_bytes;
using kz::testing::TempDir;
using kz::testing::write_bytes;

const FidoAddress kBoard{2, 200, 1, 0};
const FidoAddress kUplink{2, 200, 2, 0};

JamNewMessage reply(const std::string& from, const std::string& text) {
    JamNewMessage message;
    message.fields.origin_address = "2:200/1";
    message.fields.sender = from;
    message.fields.receiver = "Anna Sender";
    message.fields.subject = "Re: Hello there";
    message.fields.msgid = "2:200/1 0badf00d";
    message.fields.reply = "2:200/2 20000001";
    message.fields.pid = "KZ 1.0";
    message.fields.kludges = {"CHRS: CP437 2"};
    message.text = text;
    message.date_written = 1798200000;
    message.attribute = kJamAttrLocal | kJamAttrTypeEcho;
    message.reply_to = 1;
    return message;
}

// Every message of the base `base` (none when there is no base), each read whole. A damaged
// base, or any entry that does not read, fails the test.
std::vector<JamMessage> read_all(const std::string& base, JamBaseHeader* header = nullptr) {
    JamBase reader;
    std::vector<JamMessage> messages;
    const int opened = reader.open(base);
    if (opened == kJamNoBase) return messages;
    EXPECT_EQ(kJamRead, opened) << reader.problem();
    if (opened != kJamRead) return messages;
    if (header != nullptr) *header = reader.header();
    std::vector<JamIndexEntry> index;
    EXPECT_EQ(kJamRead, reader.read_index(index)) << reader.problem();
    for (std::uint32_t position = 0; position < index.size(); ++position) {
        JamMessage& message = messages.emplace_back();
        EXPECT_EQ(kJamRead, reader.read_message(position, index[position], true, message))
            << position << ": " << reader.problem();
    }
    return messages;
}

class JamWriter : public ::testing::Test {
  protected:
    int append(const JamNewMessage& message) {
        return append_jam_message(base_, message, 1798000000, number_, problem_);
    }
    TempDir dir_;
    std::string base_ = dir_.file("chat");
    std::uint32_t number_ = 0;
    std::string problem_;
};

// A base that was not there is made, and each message reads back with every field it was
// given, keyed in the index by the format's CRC of its receiver; the counters count them.
TEST_F(JamWriter, AMessageReadsBackWithEveryField) {
    ASSERT_EQ(kJamWritten, append(reply("Sample Caller", "First answer\r"))) << problem_;
    EXPECT_EQ(1u, number_);
    JamNewMessage second =
        reply("Other Caller", "Second\r--- KZ 1.0\r * Origin: Board (2:200/1)\r");
    second.fields.reply.clear();
    second.fields.tzutc = "0100";
    second.reply_to = 0;
    second.attribute |= kJamAttrPrivate;
    ASSERT_EQ(kJamWritten, append(second)) << problem_;
    EXPECT_EQ(2u, number_);

    JamBaseHeader header;
    const std::vector<JamMessage> messages = read_all(base_, &header);
    ASSERT_EQ(2u, messages.size());
    EXPECT_EQ(1798000000u, header.date_created);
    EXPECT_EQ(1u, header.base_msg_num);
    EXPECT_EQ(2u, header.active_msgs);
    EXPECT_EQ(2u, header.mod_counter);
    EXPECT_EQ(kJamNoCrc, header.password_crc);
    EXPECT_EQ(kJamBaseHeaderSize, read_bytes(base_ + ".jhr").find("JAM", 1));

    const JamMessage& first = messages[0];
    EXPECT_EQ(1u, first.number);
    EXPECT_EQ(jam_name_crc("anna sender"), first.index.receiver_crc);
    EXPECT_EQ(kJamBaseHeaderSize, first.index.header_offset);
    EXPECT_EQ(1u, first.header.message_number);
    EXPECT_EQ(1798200000u, first.header.date_written);
    EXPECT_EQ(kJamAttrLocal | kJamAttrTypeEcho, first.header.attribute);
    EXPECT_EQ(1u, first.header.reply_to);
    EXPECT_EQ(jam_name_crc("2:200/1 0badf00d"), first.header.msgid_crc);
    EXPECT_EQ(jam_name_crc("2:200/2 20000001"), first.header.reply_crc);
    EXPECT_EQ(0u, first.header.text_offset);
    EXPECT_EQ("2:200/1", first.fields.origin_address);
    EXPECT_EQ("Sample Caller", first.fields.sender);
    EXPECT_EQ("Anna Sender", first.fields.receiver);
    EXPECT_EQ("Re: Hello there", first.fields.subject);
    EXPECT_EQ("2:200/1 0badf00d", first.fields.msgid);
    EXPECT_EQ("2:200/2 20000001", first.fields.reply);
    EXPECT_EQ("KZ 1.0", first.fields.pid);
    EXPECT_EQ((std::vector<std::string>{"CHRS: CP437 2"}), first.fields.kludges);
    EXPECT_EQ("", first.fields.tzutc);
    EXPECT_EQ("First answer\r", first.text);

    const JamMessage& other = messages[1];
    EXPECT_EQ(2u, other.header.message_number);
    EXPECT_EQ(kJamNoCrc, other.header.reply_crc);
    EXPECT_EQ("", other.fields.reply);
    EXPECT_EQ("0100", other.fields.tzutc);
    EXPECT_NE(0u, other.header.attribute & kJamAttrPrivate);
    EXPECT_EQ(first.text.size(), other.header.text_offset);
    EXPECT_EQ(second.text, other.text);
    EXPECT_EQ(std::string("First answer\r") + second.text, read_bytes(base_ + ".jdt"));
}

// Numbers go on from the base's own base number and index, whatever the writer before was.
TEST_F(JamWriter, TheNumberFollowsTheBaseNumberAndTheIndex) {
    ASSERT_EQ(kJamWritten, append(reply("A", "one\r")));
    std::string headers = read_bytes(base_ + ".jhr");
    headers[kJamBaseNumberAt] = 100;  // the base's first message is number 100
    write_bytes(base_ + ".jhr", headers);
    ASSERT_EQ(kJamWritten, append(reply("B", "two\r")));
    EXPECT_EQ(101u, number_);
    const std::vector<JamMessage> messages = read_all(base_);
    ASSERT_EQ(2u, messages.size());
    EXPECT_EQ(101u, messages[1].number);
    EXPECT_EQ(101u, messages[1].header.message_number);
}

// A base that does not hold together gets nothing written; a lock held past the bound by
// another program neither.
TEST_F(JamWriter, RefusalsWriteNothing) {
    ASSERT_EQ(kJamWritten, append(reply("A", "one\r")));
    const auto files = [&] {
        return read_bytes(base_ + ".jhr") + "|" + read_bytes(base_ + ".jdx") + "|" +
               read_bytes(base_ + ".jdt");
    };
    struct Damage {
        const char* extension;
        std::string bytes;
        const char* problem;
    };
    const std::string intact_index = read_bytes(base_ + ".jdx");
    const std::string intact_headers = read_bytes(base_ + ".jhr");
    for (const Damage& damage :
         {Damage{".jdx", intact_index + "abc",
                 "chat.jdx: its length (11 bytes) is no whole number"},
          Damage{".jhr", "JAX" + intact_headers.substr(3), "lacks the signature"},
          Damage{".jhr", intact_headers.substr(0, 100),
                 "the base header is cut short (100 bytes)"}}) {
        SCOPED_TRACE(damage.problem);
        write_bytes(base_ + damage.extension, damage.bytes);
        const std::string before = files();
        EXPECT_EQ(kJamDamaged, append(reply("B", "two\r")));
        EXPECT_NE(std::string::npos, problem_.find(damage.problem)) << problem_;
        EXPECT_EQ(before, files());
        write_bytes(base_ + ".jdx", intact_index);
        write_bytes(base_ + ".jhr", intact_headers);
    }
    const std::string before = files();
    kz::testing::JamLockHolder holder(base_);
    ASSERT_GT(holder.pid(), 0);
    {
        const kz::testing::ScopedScaledClock fast(100);
        EXPECT_EQ(kJamLockBusy, append(reply("B", "two\r")));
    }
    EXPECT_NE(std::string::npos, problem_.find("chat.jhr stayed locked by another program"));
    EXPECT_EQ(before, files());
}

// Two processes appending into one base at once, each under the lock: no message lost, each
// index entry pointing to its own header and text, the numbers and counters all there.
TEST_F(JamWriter, TwoProcessesAppendingAtOnce) {
    constexpr int kEach = 40;
    kz::testing::StartGate gate;
    ASSERT_TRUE(gate.ready());
    std::vector<pid_t> children;
    for (const std::string writer : {"First", "Second"}) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            gate.wait();
            for (int i = 0; i < kEach; ++i)
                if (append(reply(writer, writer + " " + std::to_string(i) + "\r")) != kJamWritten)
                    ::_exit(1);
            ::_exit(0);
        }
        children.push_back(child);
    }
    gate.open();
    EXPECT_EQ(kz::testing::exit_codes_of(children), (std::vector<int>{0, 0}));
    JamBaseHeader header;
    const std::vector<JamMessage> messages = read_all(base_, &header);
    ASSERT_EQ(2u * kEach, messages.size());
    EXPECT_EQ(2u * kEach, header.active_msgs);
    EXPECT_EQ(2u * kEach, header.mod_counter);
    std::vector<int> next = {0, 0};
    for (const JamMessage& message : messages) {
        EXPECT_EQ(message.number, message.header.message_number);
        const int writer = message.fields.sender == "First" ? 0 : 1;
        // Each writer's messages in its own order, text and header of one message together.
        EXPECT_EQ(message.fields.sender + " " + std::to_string(next[writer]++) + "\r",
                  message.text);
    }
    EXPECT_EQ((std::vector<int>{kEach, kEach}), next);
}

// A failure at each file call of an append, into a new base and into one with a message:
// the writer stops there, undoing nothing, as if killed. The base reads whole with the message
// or without it (never half of it); crashmail tosses into it after that, and the next append
// goes in sound.
TEST_F(JamWriter, AFailureAtEveryFileStepLeavesAReadableBase) {
    for (const bool fresh : {true, false}) {
        for (long n = 1;; ++n) {
            SCOPED_TRACE((fresh ? "new base, call " : "call ") + std::to_string(n));
            TempDir dir;
            const std::string base = dir.file("chat");
            std::uint32_t number = 0;
            std::string problem;
            if (!fresh) {
                ASSERT_EQ(kJamWritten, append_jam_message(base, reply("Before", "before\r"), 1,
                                                          number, problem));
            }
            platform::FailNthCall plan(platform::kFaultIo | platform::kFaultSync |
                                           platform::kFaultResize | platform::kFaultClose |
                                           platform::kFaultRemove,
                                       n, EIO);
            platform::set_fault_plan(&plan);
            const int result =
                append_jam_message(base, reply("Killed", "killed\r"), 1, number, problem);
            platform::set_fault_plan(nullptr);
            if (!plan.fired()) {
                EXPECT_EQ(kJamWritten, result);
                EXPECT_GT(n, 5);
                break;
            }
            std::vector<JamMessage> messages = read_all(base);
            const std::size_t before = fresh ? 0 : 1;
            ASSERT_TRUE(messages.size() == before || messages.size() == before + 1)
                << messages.size();
            if (messages.size() > before) {
                EXPECT_EQ("killed\r", messages.back().text);
            }
            // Written means there; the other way round a message may stand whose last flush
            // failed.
            if (result == kJamWritten) {
                EXPECT_EQ(before + 1, messages.size());
            }
            const bool tossed = kz::testing::Crashmail::installed();
            if (tossed) {
                kz::testing::Crashmail tosser(dir.file("toss"), kBoard, kUplink,
                                              {{"CHAT", true, base}});
                kz::testing::PacketMessage next;
                next.area = "CHAT";
                next.from = "Anna Sender";
                next.to = "All";
                next.subject = "Tossed";
                next.body = "tossed\r";
                const kz::testing::ProcessResult toss =
                    tosser.toss(kz::testing::fido_packet(kUplink, kBoard, {next}));
                ASSERT_EQ(0, toss.exit_code) << toss.out << toss.err;
            }
            ASSERT_EQ(kJamWritten,
                      append_jam_message(base, reply("After", "after\r"), 1, number, problem))
                << problem;
            messages = read_all(base);
            ASSERT_GE(messages.size(), tossed ? 2u : 1u);
            EXPECT_EQ("after\r", messages.back().text);
            EXPECT_EQ("After", messages.back().fields.sender);
            if (tossed) {
                EXPECT_EQ("Tossed", messages[messages.size() - 2].fields.subject);
            }
            ASSERT_LT(n, 100);
        }
    }
}

// A writer stores dates as Unix seconds of the wall clock taken as UTC: the seconds of a date,
// and back. The values were worked out apart from the code (Python's calendar.timegm).
TEST(UtcSeconds, TheSecondsOfADateAndBack) {
    struct Case {
        UtcDate date;
        std::uint32_t seconds;
    };
    for (const Case& c :
         {Case{{1970, 1, 1, 0, 0, 0}, 0}, Case{{2000, 3, 1, 0, 0, 0}, 951868800},
          Case{{2026, 12, 23, 4, 26, 40}, 1798000000}, Case{{2028, 2, 29, 23, 59, 59}, 1835481599},
          Case{{2106, 2, 7, 6, 28, 15}, 4294967295}}) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(c.seconds, utc_seconds(c.date));
    }
    for (std::uint64_t t = 0; t <= 0xFFFFFFFFu; t += 86400 * 97 + 3599) {
        const auto seconds = static_cast<std::uint32_t>(t);
        ASSERT_EQ(seconds, utc_seconds(utc_date(seconds))) << seconds;
    }
}

}  // namespace
}  // namespace kz::door
