// Reply packets imported into real area directories: a packet sent twice, two nodes importing
// into one area at once, and a failure at each file step of an import.
#include "door/qwk/reply_import.h"

#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bbs/msg_header.h"
#include "platform/faults.h"
#include "testsupport/rep_writer.h"
#include "testsupport/test_support.h"

namespace kz::door {
namespace {

using kz::testing::make_rep;
using kz::testing::RepWriteMessage;
using kz::testing::TempDir;

RepWriteMessage reply_to(const std::string& conference, const std::string& text) {
    RepWriteMessage m;
    m.number_field = conference;
    m.to = "Bob Brown";
    m.from = "SAMPLE CALLER";
    m.subject = "Re: Lunch";
    m.lines = {text};
    return m;
}

struct Board {
    TempDir dir;
    std::vector<ReplyArea> areas;
    ReplyImportSetting setting;
    Board() {
        kz::testing::make_dir(dir.file("local"));
        kz::testing::make_dir(dir.file("echo"));
        // Conferences 12 and 20 are the only ones the board has, so a reply addressed to any other
        // number, such as 99, is refused as conference_closed.
        areas = {{12, dir.file("local/"), false, true}, {20, dir.file("echo/"), true, false}};
        setting.bbsid = "KZBBS";
        setting.limits = {std::size_t{64} * 128, 100};
        setting.board = {"2:240/5832", "The Sample Board", "CP437 2"};
        setting.taken_path = dir.file("kz_reply.dat");
    }
    // Builds the packet anew on each call, with the same BBS id as the setting and a fixed time,
    // so two calls with the same messages differ only in what the files under dir hold. That is
    // what lets a second call find the replies of the first as duplicates.
    ReplyImport import(const std::vector<RepWriteMessage>& messages,
                       const std::string& caller = "Sample Caller") const {
        const std::vector<std::uint8_t> bytes = make_rep("KZBBS", messages);
        return import_replies(bytes, caller, areas, setting, 1798000000);
    }
    // Each stored message's text (its body, the kludges included), by file name.
    std::map<std::string, std::string> messages(const std::string& area) const {
        std::map<std::string, std::string> out;
        // Every file of the directory is taken, whatever its extension, so a leftover temporary
        // file shows up in the map and in its size().
        for (const auto& entry : std::filesystem::directory_iterator(dir.file(area))) {
            const std::string bytes = kz::testing::read_bytes(entry.path().string());
            // A file no longer than the header still gets an entry, with an empty text. Without
            // the size check, substr would throw for a file shorter than the header.
            out[entry.path().filename().string()] =
                bytes.size() > kMsgHeaderSize ? bytes.substr(kMsgHeaderSize) : "";
        }
        return out;
    }
};

// Keeps the order and the count of import.replies, so one comparison against a list also catches a
// missing or an extra reply.
std::vector<ReplyOutcome> outcomes(const ReplyImport& import) {
    std::vector<ReplyOutcome> out;
    for (const ImportedReply& r : import.replies) out.push_back(r.outcome);
    return out;
}

TEST(ReplyImport, APacketSentTwiceWritesEachReplyOnce) {
    Board board;
    const std::vector<RepWriteMessage> packet = {reply_to("12", "one"), reply_to("20", "two"),
                                                 reply_to("99", "closed")};
    const ReplyImport first = board.import(packet);
    EXPECT_EQ(outcomes(first), (std::vector<ReplyOutcome>{ReplyOutcome::saved, ReplyOutcome::saved,
                                                          ReplyOutcome::refused}));
    EXPECT_EQ(first.replies[0].number, 1);
    EXPECT_EQ(first.replies[2].verdict, RepVerdict::conference_closed);
    // The refused reply comes back as refused and not as duplicate: only a reply that was stored
    // is remembered as taken.
    const ReplyImport second = board.import(packet);
    EXPECT_EQ(outcomes(second),
              (std::vector<ReplyOutcome>{ReplyOutcome::duplicate, ReplyOutcome::duplicate,
                                         ReplyOutcome::refused}));
    // A later packet that repeats one reply and brings a new one; and another caller's same
    // words are heard.
    const ReplyImport third = board.import({reply_to("12", "one"), reply_to("12", "three")});
    EXPECT_EQ(outcomes(third),
              (std::vector<ReplyOutcome>{ReplyOutcome::duplicate, ReplyOutcome::saved}));
    const ReplyImport other = board.import({reply_to("12", "one")}, "Other Caller");
    EXPECT_EQ(outcomes(other), (std::vector<ReplyOutcome>{ReplyOutcome::saved}));
    // Local holds "one" and "three" from the first caller and "one" from the other; the repeats
    // added nothing. Echo holds only "two".
    EXPECT_EQ(board.messages("local/").size(), 3u);
    EXPECT_EQ(board.messages("echo/").size(), 1u);
}

TEST(ReplyImport, AFullAreaRefusesAndTheRestGoOn) {
    Board board;
    // A new message is numbered after the highest one present, so this single file at the top of
    // the number range is enough to make the area full.
    kz::testing::write_bytes(board.dir.file("local/32767.msg"), std::string(200, '\0'));
    const ReplyImport import = board.import({reply_to("12", "one"), reply_to("20", "two")});
    EXPECT_EQ(outcomes(import),
              (std::vector<ReplyOutcome>{ReplyOutcome::area_full, ReplyOutcome::saved}));
    // Not taken, so a later upload, once the sysop has made room, writes it.
    kz::testing::write_bytes(board.dir.file("local/32767.msg"), "");
    std::filesystem::remove(board.dir.file("local/32767.msg"));
    // Had the refused import recorded the reply as taken, this one would report a duplicate and
    // the caller's words would be lost.
    EXPECT_EQ(outcomes(board.import({reply_to("12", "one")})),
              (std::vector<ReplyOutcome>{ReplyOutcome::saved}));
}

TEST(ReplyImport, TwoNodesImportingIntoOneAreaAtOnce) {
    Board board;
    constexpr int kEach = 30;
    // The gate has to exist before the forks so that both children inherit it. Each waits there
    // until the parent has started both, which makes their imports overlap instead of running one
    // after the other.
    kz::testing::StartGate gate;
    ASSERT_TRUE(gate.ready());
    std::vector<pid_t> children;
    for (const std::string caller : {"First Caller", "Second Caller"}) {
        // The packet is built before the fork, which leaves the child little to do but import once
        // the gate opens.
        std::vector<RepWriteMessage> packet;
        for (int i = 0; i < kEach; ++i)
            packet.push_back(reply_to("20", caller + ' ' + std::to_string(i)));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child reports through its exit code, since a failed expectation recorded in its own
        // memory would not reach the parent. Leaving by _exit also skips the destructors, so the
        // child's copy of board is not torn down while the parent and the other child still use
        // the directory.
        if (child == 0) {
            gate.wait();
            const ReplyImport import = board.import(packet, caller);
            const bool all = std::all_of(
                import.replies.begin(), import.replies.end(),
                [](const ImportedReply& r) { return r.outcome == ReplyOutcome::saved; });
            ::_exit(all && import.replies.size() == kEach ? 0 : 1);
        }
        children.push_back(child);
    }
    gate.open();
    EXPECT_EQ(kz::testing::exit_codes_of(children), (std::vector<int>{0, 0}));
    const std::map<std::string, std::string> stored = board.messages("echo/");
    // Two imports that took the same number would overwrite one another and leave fewer than 60
    // files; a temporary file left behind would make it more.
    ASSERT_EQ(stored.size(), 2u * kEach);
    long found = 0;
    for (const std::string caller : {"First Caller", "Second Caller"})
        for (int i = 0; i < kEach; ++i)
            found += std::count_if(stored.begin(), stored.end(), [&](const auto& m) {
                // The text is searched for with the CR on both sides, so "First Caller 1" is not
                // also found in the message that says "First Caller 10". The CR in front is the
                // one that ends the last kludge line.
                return m.second.find('\r' + caller + ' ' + std::to_string(i) + '\r') !=
                       std::string::npos;
            });
    EXPECT_EQ(found, 2 * kEach);
    // Numbered from 2: an echomail area's first message is its scanner's highwater mark.
    for (int number = 2; number <= 2 * kEach + 1; ++number)
        EXPECT_EQ(stored.count(std::to_string(number) + ".msg"), 1u) << number;
}

TEST(ReplyImport, AFailureAtEveryFileStepLeavesWholeMessagesOrNone) {
    const std::vector<RepWriteMessage> packet = {reply_to("12", "alpha"), reply_to("20", "beta")};
    // Each round starts with a fresh board and lets the n-th file call of the import fail: first
    // call 1, then call 2, and so on through all the steps.
    for (long n = 1;; ++n) {
        Board board;
        platform::FailNthCall plan(platform::kFaultOpen | platform::kFaultRead |
                                       platform::kFaultWrite | platform::kFaultSync |
                                       platform::kFaultRename | platform::kFaultClose |
                                       platform::kFaultRemove,
                                   n, EIO);
        platform::set_fault_plan(&plan);
        const ReplyImport failed = board.import(packet);
        // The plan is taken away before the second import and the reading back, which must run
        // without faults, and before the plan object goes out of scope.
        platform::set_fault_plan(nullptr);
        // A plan that did not fire means the import made fewer than n such calls, so every step
        // has had its failure and the loop is done.
        if (!plan.fired()) break;
        // Then the same packet again, as the caller would send it.
        const ReplyImport again = board.import(packet);
        // When a reply was stored but its record could not be written, the second import cannot
        // know it was taken and may store it again. Only in that case is more than one copy
        // accepted below.
        const bool unrecorded = failed.record_unwritten;
        for (const std::string word : {"alpha", "beta"}) {
            int copies = 0;
            for (const std::string area : {"local/", "echo/"})
                for (const auto& [name, body] : board.messages(area)) {
                    if (!name.ends_with(".msg")) continue;  // a temporary file left by the fault
                    // Whole: it ends with the NUL after the text (and in echomail the Origin).
                    EXPECT_EQ(body.back(), '\0') << n << ' ' << name;
                    copies += body.find('\r' + word + '\r') != std::string::npos ? 1 : 0;
                }
            // Whichever step failed, sending the packet once more must bring the reply into its
            // area, so no reply may be marked as taken without having been stored.
            EXPECT_GE(copies, 1) << n << ' ' << word;
            if (!unrecorded) {
                EXPECT_EQ(copies, 1) << n << ' ' << word;
            }
        }
        EXPECT_EQ(again.fault, RepPacketFault::none);
        // The loop has no other upper bound: without this it would run on if the plan fired in
        // every round.
        ASSERT_LT(n, 200);
    }
}

}  // namespace
}  // namespace kz::door
