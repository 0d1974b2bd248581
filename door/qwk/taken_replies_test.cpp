// The record of replies taken: what counts as the same reply, kept apart by caller, and a
// record cut short by a killed node passed over.
#include "door/qwk/taken_replies.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "testsupport/test_support.h"

namespace kz::door {
namespace {

using kz::testing::TempDir;

RepReply a_reply() {
    RepReply r;
    r.conference = 12;
    r.to = "Bob Brown";
    r.subject = "Re: Lunch";
    r.reference = 4;
    r.text = "Noon.\r";
    return r;
}

TEST(TakenReplies, EveryFieldMakesADifferentReply) {
    std::vector<RepReply> variants(7, a_reply());
    variants[1].conference = 13;
    variants[2].to = "Bob Browne";
    variants[3].subject = "Re: Lunch!";
    variants[4].reference = 5;
    variants[5].is_private = true;
    variants[6].text = "Noon!\r";
    std::unordered_set<std::uint64_t> fingerprints;
    for (const RepReply& r : variants) fingerprints.insert(reply_fingerprint(r));
    EXPECT_EQ(fingerprints.size(), variants.size());
    // Field bounds count: the same bytes split otherwise between To and Subject differ.
    RepReply a = a_reply();
    RepReply b = a_reply();
    a.to = "Bob";
    a.subject = "Brown";
    b.to = "BobBr";
    b.subject = "own";
    EXPECT_NE(reply_fingerprint(a), reply_fingerprint(b));
    EXPECT_EQ(reply_fingerprint(a_reply()), reply_fingerprint(a_reply()));
}

TEST(TakenReplies, RecordsAreKeptPerCallerInAnyLetterCase) {
    TempDir dir;
    const std::string path = dir.file("kz_reply.dat");
    std::unordered_set<std::uint64_t> taken;
    ASSERT_TRUE(read_taken_replies(path, "Sample Caller", taken));  // no file yet: none
    EXPECT_TRUE(taken.empty());
    ASSERT_TRUE(record_taken_reply(path, "Sample Caller", 111, 1000));
    ASSERT_TRUE(record_taken_reply(path, "Other Caller", 222, 1000));
    ASSERT_TRUE(record_taken_reply(path, std::string(60, 'L'), 333, 1000));
    ASSERT_TRUE(record_taken_reply(path, "Sample Caller", 0xFEDCBA9876543210ull, 1000));
    EXPECT_EQ(kz::testing::read_bytes(path).size(), 4 * kTakenRecordSize);
    ASSERT_TRUE(read_taken_replies(path, "SAMPLE CALLER", taken));
    EXPECT_EQ(taken, (std::unordered_set<std::uint64_t>{111, 0xFEDCBA9876543210ull}));
    // A name longer than the field is known by what the field holds of it.
    std::unordered_set<std::uint64_t> long_name;
    ASSERT_TRUE(read_taken_replies(path, std::string(70, 'L'), long_name));
    EXPECT_EQ(long_name, (std::unordered_set<std::uint64_t>{333}));

    // A write cut short by a full disk leaves a piece at the end: passed over.
    kz::testing::write_bytes(path, kz::testing::read_bytes(path) + std::string(20, 'x'));
    std::unordered_set<std::uint64_t> after_cut;
    ASSERT_TRUE(read_taken_replies(path, "Sample Caller", after_cut));
    EXPECT_EQ(after_cut.size(), 2u);
}

}  // namespace
}  // namespace kz::door
