// New messages written into an area as the BBS and other nodes use it: the number each one
// takes beside names of any letter case, a full area, writers racing in two processes, and a
// write that fails leaving nothing behind.
#include "bbs/msg_writer.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "bbs/message_base.h"
#include "platform/faults.h"
#include "platform/file.h"
#include "testsupport/test_support.h"

namespace kz::door {
namespace {

using kz::testing::make_dir;
using kz::testing::read_bytes;
using kz::testing::TempDir;
using kz::testing::write_bytes;

// Only the subject varies. TheMessageReadsBackWhole compares the other fields with these same
// literals, so a change here must be made there too. The reply number and attribute are nonzero,
// so a field left at its default shows up.
MsgHeader header_of(const std::string& subject) {
    MsgHeader h;
    h.from_name = "Sample Caller";
    h.to_name = "Bob Brown";
    h.subject = subject;
    h.date_time = "03 Jan 27  11:47:26";
    h.reply_to = 7;
    h.attribute = kMsgAttrLocal;
    return h;
}

// Lists every entry, directories and leftover temporary files included, which is how the tests
// notice a stray file. Directory iteration has no fixed order, so the names are sorted before they
// are compared.
std::vector<std::string> names_in(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(MsgWriter, TakesTheNumberAboveTheHighestInAnyLetterCase) {
    struct Case {
        const char* what;
        std::vector<std::string> existing;
        std::vector<std::string> directories;  // entries a file search does not list
        int lowest;
        int number;
    };
    // The number expected is one above the larger of the highest number found and lowest - 1. With
    // 1.msg and a lowest of 2 that is max(1, 1) + 1 = 2; with 5.MSG it is max(5, 1) + 1 = 6. In
    // the directory case the scan's highest stays at 4, so the writer must step past its own
    // refused tries, 5 and 6, to reach 7.
    const std::vector<Case> cases = {
        {"empty area", {}, {}, 1, 1},
        {"empty echomail area", {}, {}, kLowestEchomailNumber, 2},
        {"echomail area with its highwater message", {"1.msg"}, {}, kLowestEchomailNumber, 2},
        {"the lowest below the highest", {"5.MSG"}, {}, kLowestEchomailNumber, 6},
        {"a tosser's lower-case name is the highest", {"1.MSG", "2.msg"}, {}, 1, 3},
        {"the upper-case name of the next number", {"2.msg", "3.MSG"}, {}, 1, 4},
        {"leading zeros and names that are no message", {"007.MSG", "ABC.MSG", "0.MSG"}, {}, 1, 8},
        {"a directory named as the next number", {"4.MSG"}, {"5.MSG", "6.msg"}, 1, 7},
        {"the last number there is", {"32766.MSG"}, {}, 1, 32767},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // 200 bytes is more than the 190 of a header, so each file is long enough to be a stored
        // message.
        for (const std::string& name : c.existing)
            write_bytes(dir.file(name), std::string(200, 'x'));
        for (const std::string& name : c.directories) make_dir(dir.file(name));
        int number = 0;
        ASSERT_EQ(write_new_message(dir.path(), header_of(c.what), "text\r", c.lowest, number),
                  kMsgWritten)
            << c.what;
        EXPECT_EQ(number, c.number) << c.what;
        std::vector<std::string> expected = c.existing;
        expected.insert(expected.end(), c.directories.begin(), c.directories.end());
        // The new name is in lower case even beside upper-case ones: 5.MSG is followed by 6.msg.
        expected.push_back(std::to_string(c.number) + ".msg");
        // Sorted as names_in sorts, by byte value: 0.MSG, 007.MSG, 8.msg, ABC.MSG, since '.' comes
        // before '0' and digits before letters.
        std::sort(expected.begin(), expected.end());
        // Nothing else: no temporary file is left, and the new name stands alone.
        EXPECT_EQ(names_in(dir.path()), expected) << c.what;
    }
}

// The first scan already finds the highest number taken, so the writer returns before it makes a
// temporary file. Both letter cases must count as taking it.
TEST(MsgWriter, AFullAreaRefusesAndKeepsNothing) {
    for (const char* highest : {"32767.MSG", "32767.msg"}) {
        TempDir dir;
        write_bytes(dir.file(highest), std::string(200, 'x'));
        int number = 0;
        EXPECT_EQ(write_new_message(dir.path(), header_of("full"), "text\r", 1, number),
                  kMsgAreaFull);
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{highest});
    }
}

TEST(MsgWriter, TheMessageReadsBackWhole) {
    TempDir dir;
    int number = 0;
    const std::string body = "\x01MSGID: 1:2/3 0000abcd\rHello Bob\r";
    ASSERT_EQ(write_new_message(dir.path(), header_of("Re: Lunch"), body, 1, number), kMsgWritten);
    const std::string bytes = read_bytes(dir.file("1.msg"));
    // Header, body and the closing NUL: 190 + 33 + 1 = 224 bytes. Asserted first because decoding
    // needs a whole header.
    ASSERT_EQ(bytes.size(), kMsgHeaderSize + body.size() + 1);
    const MsgHeader read = decode_msg_header(
        ConstByteSpan(reinterpret_cast<const std::uint8_t*>(bytes.data()), kMsgHeaderSize));
    EXPECT_EQ(read.from_name, "Sample Caller");
    EXPECT_EQ(read.to_name, "Bob Brown");
    EXPECT_EQ(read.subject, "Re: Lunch");
    EXPECT_EQ(read.date_time, "03 Jan 27  11:47:26");
    EXPECT_EQ(read.reply_to, 7);
    EXPECT_EQ(read.attribute, kMsgAttrLocal);
    EXPECT_EQ(bytes.substr(kMsgHeaderSize), body + '\0');
}

TEST(MsgWriter, TwoProcessesWritingAtOnceNeverShareANumber) {
    TempDir dir;
    constexpr int kEach = 60;
    // Made before the fork so that both children wait at the same gate and start writing together,
    // which makes clashes over a number likely.
    kz::testing::StartGate gate;
    ASSERT_TRUE(gate.ready());
    std::vector<pid_t> children;
    for (const char node : {'A', 'B'}) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            gate.wait();
            int failures = 0;
            for (int i = 0; i < kEach; ++i) {
                int number = 0;
                // Each body names its writer and its turn, A0 to B59, so all 120 differ and a lost
                // message can be told from a repeated one.
                const std::string body = std::string(1, node) + std::to_string(i) + '\r';
                if (write_new_message(dir.path(), header_of(body), body, 1, number) != kMsgWritten)
                    ++failures;
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
        children.push_back(child);
    }
    gate.open();
    EXPECT_EQ(kz::testing::exit_codes_of(children), (std::vector<int>{0, 0}));
    std::set<std::string> bodies;
    // The area began empty, so 120 messages must fill 1 to 120 without a gap, each with something
    // behind its header.
    for (int number = 1; number <= 2 * kEach; ++number) {
        const std::string bytes = read_bytes(dir.file(std::to_string(number) + ".msg"));
        ASSERT_GT(bytes.size(), kMsgHeaderSize) << number;
        bodies.insert(bytes.substr(kMsgHeaderSize));
    }
    EXPECT_EQ(bodies.size(), static_cast<std::size_t>(2 * kEach));  // every message, once each
    EXPECT_EQ(names_in(dir.path()).size(), static_cast<std::size_t>(2 * kEach));
}

TEST(MsgWriter, AFailureAtAnyFileStepLeavesNoMessage) {
    // Each call of the write that can fail, one at a time: the message stands whole under its
    // number or not at all, and no temporary file stays.
    for (long n = 1;; ++n) {
        TempDir dir;
        write_bytes(dir.file("1.MSG"), std::string(200, 'x'));
        platform::FailNthCall plan(platform::kFaultOpen | platform::kFaultWrite |
                                       platform::kFaultSync | platform::kFaultRename |
                                       platform::kFaultClose,
                                   n, EIO);
        // Set after the existing message is written, so that setup's calls are not counted, and
        // cleared before the checks, which read the directory themselves. The plan is a local and
        // must not stay set past this round.
        platform::set_fault_plan(&plan);
        int number = 0;
        const int result = write_new_message(dir.path(), header_of("step"), "text\r", 1, number);
        platform::set_fault_plan(nullptr);
        const std::vector<std::string> names = names_in(dir.path());
        if (!plan.fired()) {
            EXPECT_EQ(result, kMsgWritten);
            break;
        }
        if (result == kMsgWritten) {
            // Only the directory's flush may fail after the message stands.
            EXPECT_EQ(names, (std::vector<std::string>{"1.MSG", "2.msg"})) << n;
            // 6 is the five bytes of the text and its NUL.
            EXPECT_EQ(read_bytes(dir.file("2.msg")).size(), kMsgHeaderSize + 6) << n;
        } else {
            EXPECT_EQ(result, kMsgWriteFailed) << n;
            EXPECT_EQ(names, std::vector<std::string>{"1.MSG"}) << n;
        }
        // Stops a plan that keeps firing from looping forever.
        ASSERT_LT(n, 50);
    }
}

}  // namespace
}  // namespace kz::door
