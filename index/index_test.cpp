// Creating, opening, searching, walking and inserting, on small files.
#include <gtest/gtest.h>

#include <unistd.h>

#include "index/index_test_fixture.h"

namespace kz {
namespace {

using index_test::Entries;
using index_test::entry;
using index_test::key;
using index_test::keys_filling;
using index_test::keys_of;
using index_test::read_block;
using kz::testing::TempDir;

// Drives the index library on files in a temporary directory and checks return codes, entries and
// stored bytes. Most tests create an index, insert, then search or walk it; several then close it
// and give the path to check_index_file. An IndexEntry carries the request in and the answer out:
// a hit fills it, while -2, returned when a walk or search runs off the end, must leave it as it
// was. Otherwise 1 means done or found, and 0 no exact match or a key already present.
TEST(IndexFile, CreateWritesAnEmptyTreeOf1030Bytes) {
    TempDir dir;
    IndexFile f;
    ASSERT_EQ(1, index_create(dir.file("a.idx"), f, 0));
    ASSERT_EQ(1, index_close(f));
    const std::string bytes = kz::testing::read_bytes(dir.file("a.idx"));
    ASSERT_EQ(1030u, bytes.size());
    // The whole file is compared, so a stray nonzero byte in the unused part of the block fails
    // too. The root block takes bytes 0 to 1023, the free-list head the next four and the height
    // the last two, low byte first.
    std::string expected(1030, '\0');
    for (int i = 6; i < 10; ++i) expected[i] = '\xff';       // leftmost -1
    for (int i = 1024; i < 1028; ++i) expected[i] = '\xff';  // free_head -1
    expected[1028] = 1;                                      // height 1
    EXPECT_EQ(expected, bytes);
}

TEST(IndexFile, SetEntryKeyTakesAtMost99CharactersWithoutNul) {
    IndexEntry e;
    EXPECT_TRUE(set_entry_key(e, "abc"));
    EXPECT_STREQ("abc", e.key);
    EXPECT_TRUE(set_entry_key(e, std::string(99, 'k')));
    EXPECT_EQ(std::string(99, 'k'), e.key);
    EXPECT_FALSE(set_entry_key(e, std::string(100, 'z')));
    // The explicit length 3 keeps the NUL in the string; built from the bare literal it would end
    // at "a" and be accepted.
    EXPECT_FALSE(set_entry_key(e, std::string("a\0b", 3)));
    EXPECT_EQ(std::string(99, 'k'), e.key);  // unchanged by the refusals
}

TEST(IndexSearch, EmptyIndexHasNothingToFindOrWalk) {
    TempDir dir;
    IndexFile f;
    index_create(dir.file("a.idx"), f, 0);
    IndexEntry e = entry("Someone", 7);
    EXPECT_EQ(0, index_find(e, f));
    EXPECT_STREQ("Someone", e.key);
    EXPECT_EQ(7, e.record);
    EXPECT_EQ(-2, index_find_ge(e, f));
    EXPECT_STREQ("Someone", e.key);
    index_first(f);
    EXPECT_EQ(-2, index_next(e, f));
    EXPECT_EQ(-2, index_prev(e, f));
    index_close(f);
}

// The comparison goes eight bytes at a time: differences before, at and after an eight-byte
// boundary, bytes above 0x7f, and a key that is the start of the other.
TEST(IndexSearch, KeyComparisonFindsTheFirstDifferenceAnywhere) {
    struct Case {
        std::string smaller, larger;
    };
    // In the "abcdefg" pair the first difference is byte 7, the last of its group, and the bytes
    // after it order the other way. Its larger key is written in two pieces because the "a" after
    // \xff would be read as part of the hex escape. "the same sixteen" fills two groups exactly,
    // so length alone decides.
    const Case cases[] = {
        {"a", "b"},
        {"Caller 1", "Caller 2"},
        {"Caller 12345678", "Caller 12345679"},
        {"Caller 0\x7f", "Caller 0\x80"},
        {"abcdefg\x01zzzzzzz",
         "abcdefg\xff"
         "aaaaaaa"},
        {"abcdefgh\x7f", "abcdefgh\xe9"},
        {"the same sixteen", "the same sixteen!"},
        {"", "x"},
        {"\xe9t\xe9 du Nord", "\xe9t\xe9 du Sud"},
    };
    for (const Case& c : cases) {
        const int sn = static_cast<int>(c.smaller.size()), ln = static_cast<int>(c.larger.size());
        EXPECT_LT(index_layout::compare_keys(c.smaller.data(), sn, c.larger.data(), ln), 0)
            << c.smaller;
        EXPECT_GT(index_layout::compare_keys(c.larger.data(), ln, c.smaller.data(), sn), 0)
            << c.larger;
        EXPECT_EQ(0, index_layout::compare_keys(c.larger.data(), ln, c.larger.data(), ln));
    }
}

TEST(IndexSearch, KeysCompareAsUnsignedBytesCaseSensitively) {
    TempDir dir;
    IndexFile f;
    index_create(dir.file("a.idx"), f, 0);
    const std::vector<std::string> keys = {"bob", "Bob", "BOB", "bobby", "bo", "\xe9t\xe9", "Zed"};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        IndexEntry e = entry(keys[i], static_cast<std::int32_t>(i * 442));
        ASSERT_EQ(1, index_insert(e, f));
        EXPECT_EQ(-1, e.child);
    }
    const std::vector<std::string> sorted = {"BOB", "Bob",   "Zed",      "bo",
                                             "bob", "bobby", "\xe9t\xe9"};
    EXPECT_EQ(sorted, keys_of(index_test::walk_forward(f)));
    EXPECT_EQ(sorted, keys_of(index_test::walk_backward(f)));

    IndexEntry e = entry("Bob", 0);
    ASSERT_EQ(1, index_find(e, f));
    EXPECT_EQ(442, e.record);
    // '!' is 0x21, below 'b', so "bob!" falls between "bob" and "bobby": the search returns 0 and
    // hands back the next larger key, whereas an exact match returns 1.
    IndexEntry ge = entry("bob!", 0);
    EXPECT_EQ(0, index_find_ge(ge, f));
    EXPECT_STREQ("bobby", ge.key);
    ge = entry("bobby", 0);
    EXPECT_EQ(1, index_find_ge(ge, f));
    ge = entry("\xff", 0);
    EXPECT_EQ(-2, index_find_ge(ge, f));
    EXPECT_STREQ("\xff", ge.key);
    index_close(f);
    EXPECT_TRUE(check_index_file(dir.file("a.idx")).ok);
}

TEST(IndexSearch, WalkEndsRepeatAndTurnBack) {
    TempDir dir;
    IndexFile f;
    index_create(dir.file("a.idx"), f, 0);
    index_test::insert_all(f, {{"a", 1}, {"b", 2}, {"c", 3}});
    IndexEntry e;
    index_first(f);
    for (const char* k : {"a", "b", "c"}) {
        ASSERT_EQ(1, index_next(e, f));
        EXPECT_STREQ(k, e.key);
    }
    EXPECT_EQ(-2, index_next(e, f));
    EXPECT_EQ(-2, index_next(e, f));
    EXPECT_STREQ("c", e.key);  // unchanged by -2
    // Having run off the end, the walk stands behind "c", not on it, so the first step back yields
    // "c" again.
    ASSERT_EQ(1, index_prev(e, f));
    EXPECT_STREQ("c", e.key);
    ASSERT_EQ(1, index_prev(e, f));
    EXPECT_STREQ("b", e.key);
    // From a found key the walk goes on in both directions.
    e = entry("b", 0);
    ASSERT_EQ(1, index_find(e, f));
    ASSERT_EQ(1, index_next(e, f));
    EXPECT_STREQ("c", e.key);
    index_close(f);
}

TEST(IndexInsert, PresentKeyIsRefusedAndTooLongKeyCannotBeStored) {
    TempDir dir;
    IndexFile f;
    index_create(dir.file("a.idx"), f, 0);
    index_test::insert_all(f, {{"Alice", 1}, {"Carol", 2}});
    IndexEntry again = entry("Alice", 99);
    EXPECT_EQ(0, index_insert(again, f));
    IndexEntry too_long;
    std::memset(too_long.key, 'L', sizeof too_long.key);  // no NUL within its 100 bytes
    EXPECT_EQ(-1, index_insert(too_long, f));
    EXPECT_EQ(0, index_find(too_long, f));
    index_close(f);
    const auto check = check_index_file(dir.file("a.idx"));
    ASSERT_TRUE(check.ok) << check.problem;
    EXPECT_EQ((Entries{{"Alice", 1}, {"Carol", 2}}), check.entries);
}

TEST(IndexInsert, DuplicatesAreKeptWhenAllowed) {
    TempDir dir;
    IndexFile f;
    index_create(dir.file("a.idx"), f, 1);
    index_test::insert_all(f, {{"same", 1}, {"same", 2}, {"other", 3}, {"same", 4}});
    index_close(f);
    // Passing true lets the checker accept equal keys. Only the keys are compared below, so the
    // order of records 1, 2 and 4 under "same" is left open.
    const auto check = check_index_file(dir.file("a.idx"), true);
    ASSERT_TRUE(check.ok) << check.problem;
    EXPECT_EQ((std::vector<std::string>{"other", "same", "same", "same"}), keys_of(check.entries));
}

TEST(IndexFile, ReopenedFileHoldsWhatWasInserted) {
    TempDir dir;
    IndexFile f;
    index_create(dir.file("a.idx"), f, 0);
    Entries all;
    // Numbers repeat every 100 and the length tells the repeats apart: 7, 107 and 207 all begin
    // with "n07" but have 20, 21 and 22 characters before the "#".
    for (int i = 0; i < 300; ++i) all.emplace_back(key('n', i % 100, 20 + i / 100) + "#", i);
    index_test::insert_all(f, all);
    index_close(f);
    IndexFile g;
    ASSERT_EQ(1, index_open(dir.file("a.idx"), g, 0));
    for (const auto& [k, r] : all) {
        IndexEntry e = entry(k, -1);
        ASSERT_EQ(1, index_find(e, g)) << k;
        EXPECT_EQ(r, e.record);
    }
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, index_test::walk_forward(g));
    index_close(g);
    const auto check = check_index_file(dir.file("a.idx"));
    ASSERT_TRUE(check.ok) << check.problem;
    // 300 entries of 30 to 32 bytes come to about 9300 bytes, which cannot fit in one 1024-byte
    // block, so the root must have split.
    EXPECT_GE(check.depth, 2);
}

// POSIX may hand out descriptor 0; the library must treat it as any other file.
TEST(IndexFile, WorksOnDescriptorZero) {
    TempDir dir;
    const std::string path = dir.file("zero.idx");
    // The block runs in a child process, so closing descriptor 0 there leaves the test runner's
    // own standard input alone. The child reports through its exit status, 0 or 3, which is why
    // the checks are gathered in one flag.
    EXPECT_EXIT(
        {
            ::close(0);
            IndexFile f;
            index_create(path, f, 0);
            bool fine = f.handle == 0;
            for (int i = 0; i < 200; ++i) {
                // Entries of 69 and 70 bytes, 200 of them, spread the tree over many blocks, so
                // reads and writes beyond the root also go through descriptor 0.
                IndexEntry e = entry(key('z', i % 100, 60 + i / 100), i);
                fine = fine && index_insert(e, f) == 1;
            }
            index_close(f);
            IndexFile g;
            index_open(path, g, 0);
            IndexEntry e = entry(key('z', 42, 60), 0);
            fine = fine && g.handle == 0 && index_find(e, g) == 1 && e.record == 42;
            index_close(g);
            std::exit(fine && check_index_file(path).ok ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kz
