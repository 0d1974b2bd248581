// Block splits and root growth, and the block cache shared by two open files, on fixtures of
// long keys where a handful of entries fill a block.
#include <gtest/gtest.h>

#include "index/index_test_fixture.h"

namespace kz {
namespace {

using index_test::bytes_of;
using index_test::checked;
using index_test::Entries;
using index_test::entry;
using index_test::key;
using index_test::keys_filling;
using index_test::keys_of;
using index_test::read_block;
using kz::testing::TempDir;

TEST(IndexSplit, BlockOfExactly1014BytesIsKeptAndTheNextEntrySplitsIt) {
    TempDir dir;
    const std::string path = dir.file("a.idx");
    const Entries ten = keys_filling('a', 1014);  // ten entries of 101 or 102 bytes
    ASSERT_EQ(10u, ten.size());
    IndexFile f;
    index_create(path, f, 0);
    index_test::insert_all(f, ten);
    index_close(f);
    EXPECT_EQ(1030u, kz::testing::read_bytes(path).size());
    EXPECT_EQ(1014, read_block(path, 0).used);
    EXPECT_EQ(1, checked(path).depth);

    index_open(path, f, 0);
    index_test::insert_all(f, {{"b", 1}});  // after all: goes right
    index_close(f);
    const IndexCheck check = checked(path);
    EXPECT_EQ(2, check.height);
    EXPECT_EQ(1030u + 2 * 1024, kz::testing::read_bytes(path).size());
    // The entry covering byte 1014 / 2 + 3 = 510 (the sixth, at 505) goes up; the new one
    // lands in the right half.
    const IndexBlock root = read_block(path, 0);
    EXPECT_EQ(std::vector<std::string>{ten[5].first}, keys_of(root));
    const IndexBlock left = read_block(path, root.leftmost);
    const IndexBlock right = read_block(path, index_layout::entry_child(root, 0));
    EXPECT_EQ(keys_of(Entries(ten.begin(), ten.begin() + 5)), keys_of(left));
    EXPECT_EQ(keys_of(index_test::concat({Entries(ten.begin() + 6, ten.end()), {{"b", 1}}})),
              keys_of(right));
}

TEST(IndexSplit, RootSplitWritesTheRightHalfFirstAndCanMakeTheNewEntryTheSeparator) {
    // Nine 108-byte entries (972 bytes); a tenth does not fit. The split point is the entry
    // before byte 972 / 2 + 4 = 490, the fifth at 432, exactly where the new key goes.
    TempDir dir;
    const std::string path = dir.file("a.idx");
    Entries nine;
    for (int i = 0; i < 9; ++i) nine.emplace_back(key('k', 2 * i, 99), i);
    IndexFile f;
    index_create(path, f, 0);
    index_test::insert_all(f, nine);
    const std::string middle = key('k', 7, 99);
    index_test::insert_all(f, {{middle, 77}});
    index_close(f);
    const IndexCheck check = checked(path);
    EXPECT_EQ(2, check.height);
    const IndexBlock root = read_block(path, 0);
    EXPECT_EQ(std::vector<std::string>{middle}, keys_of(root));
    // The right half (N) was written first, at the end of the file; then the left (M).
    EXPECT_EQ(1030 + 1024, root.leftmost);
    EXPECT_EQ(1030, index_layout::entry_child(root, 0));
    EXPECT_EQ(keys_of(Entries(nine.begin(), nine.begin() + 4)), keys_of(read_block(path, 2054)));
    EXPECT_EQ(keys_of(Entries(nine.begin() + 4, nine.end())), keys_of(read_block(path, 1030)));
    EXPECT_EQ(2054, read_block(path, 2054).position);
    EXPECT_EQ(1030, read_block(path, 1030).position);
}

TEST(IndexSplit, AscendingKeysLeaveEveryLeafButTheLastAtTheSplitPoint) {
    // 39-byte entries: 26 fill a block to exactly 1014; the 27th splits it before the entry
    // covering byte 510, so the left half keeps 13 entries (507 bytes) and never grows again.
    TempDir dir;
    const std::string path = dir.file("a.idx");
    IndexFile f;
    index_create(path, f, 0);
    for (int i = 0; i < 400; ++i) {
        const std::string k = "name" + std::string(3 - std::to_string(i).size(), '0') +
                              std::to_string(i) + std::string(23, '.');
        ASSERT_EQ(30u, k.size());
        index_test::insert_all(f, {{k, i}});
    }
    index_close(f);
    const IndexCheck check = checked(path);
    ASSERT_EQ(400u, check.entries.size());
    std::vector<int> leaf_used;
    for (std::int32_t p = 1030; p < 1030 + check.tree_blocks * 1024; p += 1024) {
        const IndexBlock b = read_block(path, p);
        if (b.leftmost == kIndexNoBlock) leaf_used.push_back(b.used);
    }
    ASSERT_GE(leaf_used.size(), 10u);
    int at_split_point = 0;
    for (int used : leaf_used) at_split_point += used == 507;
    EXPECT_EQ(static_cast<int>(leaf_used.size()) - 1, at_split_point);
}

TEST(IndexSplit, SplitsReuseFreedBlocksMostRecentFirst) {
    // Two leaves under a root; deleting from the left one merges them (1013 bytes with the
    // separator) and the root collapses onto the merged block, freeing both.
    TempDir dir;
    const std::string path = dir.file("a.idx");
    const Entries sep = {{key('m', 0, 41), 1}};  // 50 bytes
    const Entries left = keys_filling('a', 399);
    const Entries gone = {{key('b', 0, 51), 2}};  // 60 bytes
    const Entries right = keys_filling('x', 564);
    index_test::write_tree(path, {sep, {{index_test::concat({left, gone}), {}}, {right, {}}}});
    ASSERT_TRUE(checked(path).ok);
    IndexFile f;
    index_open(path, f, 0);
    IndexEntry e = entry(gone[0].first, 0);
    ASSERT_EQ(1, index_delete(e, f));
    EXPECT_EQ(2, e.record);
    index_close(f);
    IndexCheck check = checked(path);
    EXPECT_EQ(1, check.height);
    EXPECT_EQ(1013, read_block(path, 0).used);
    EXPECT_EQ(index_test::concat({left, sep, right}), check.entries);
    // The block whose content became the root is the chain's head, then the merged-in one.
    EXPECT_EQ((std::vector<std::int32_t>{1030, 2054}), check.free_chain);
    const IndexBlock freed = read_block(path, 1030);
    EXPECT_EQ(kIndexFreeMark, freed.leftmost);
    EXPECT_EQ(2054, freed.position);
    EXPECT_EQ(1030, read_block(path, 0).position);  // the root's position field, of no use

    // The next root split takes the head (1030) for the right half and then 2054 for the left.
    index_open(path, f, 0);
    index_test::insert_all(f, {{key('y', 0, 99), 3}});
    index_close(f);
    check = checked(path);
    EXPECT_EQ(2, check.height);
    EXPECT_TRUE(check.free_chain.empty());
    EXPECT_EQ(1030u + 2 * 1024, kz::testing::read_bytes(path).size());
    const IndexBlock root = read_block(path, 0);
    EXPECT_EQ(2054, root.leftmost);
    EXPECT_EQ(1030, index_layout::entry_child(root, 0));
}

// Two files open at once share the 8 slots: a dirty block of one, evicted while the other is
// worked on, reaches its own file, and closing one file keeps the other's changes pending.
TEST(IndexCache, TwoOpenFilesShareTheSlotsAndEvictionWritesToTheOwner) {
    TempDir dir;
    const std::string a_path = dir.file("a.idx");
    const std::string b_path = dir.file("b.idx");
    auto two_level = [](char prefix) {
        index_test::Node root;
        for (int leaf = 0; leaf < 10; ++leaf) {
            if (leaf > 0) root.entries.emplace_back(key(prefix, leaf * 10, 50), leaf);
            Entries keys;
            for (int i = 1; i <= 3; ++i) keys.emplace_back(key(prefix, leaf * 10 + i, 50), i);
            root.children.push_back({keys, {}});
        }
        return root;
    };
    index_test::write_tree(a_path, two_level('a'));
    index_test::write_tree(b_path, two_level('b'));
    IndexFile a, b;
    index_open(a_path, a, 0);
    index_open(b_path, b, 0);
    auto find_in_b = [&](int leaf) {
        IndexEntry e = entry(key('b', leaf * 10 + 1, 50), 0);
        ASSERT_EQ(1, index_find(e, b));
    };
    // The opens put a's first leaf in slot 1 and b's in slot 2; b's leaves 1 and 2 go to
    // slots 3 and 4.
    find_in_b(1);
    find_in_b(2);
    const std::string a_key = key('a', 5, 60);  // into a's first leaf, at 1030, no split
    index_test::insert_all(a, {{a_key, 555}});
    auto leaf_of_a_holds_key = [&] {
        const std::vector<std::string> keys = keys_of(read_block(a_path, 1030));
        return std::find(keys.begin(), keys.end(), a_key) != keys.end();
    };
    EXPECT_FALSE(leaf_of_a_holds_key());  // deferred: still only in the cache
    // Finding a's leaf made its slot the current one, and slots are taken round-robin after
    // the current one: the next seven blocks loaded take the other seven slots, and only the
    // eighth takes a's, writing it back.
    const int later[] = {3, 4, 5, 6, 7, 8, 9, 0};
    for (int i = 0; i < 8; ++i) {
        find_in_b(later[i]);
        EXPECT_EQ(i == 7, leaf_of_a_holds_key()) << "after b's leaf " << later[i];
    }
    EXPECT_TRUE(leaf_of_a_holds_key());  // evicted to a's file, at its own position
    const std::string b_key = key('b', 95, 60);
    index_test::insert_all(b, {{b_key, 959}});
    index_close(a);
    auto b_blocks_hold_key = [&] {
        for (std::int32_t p = 1030; p < 1030 + 10 * 1024; p += 1024) {
            const std::vector<std::string> keys = keys_of(read_block(b_path, p));
            if (std::find(keys.begin(), keys.end(), b_key) != keys.end()) return true;
        }
        return false;
    };
    EXPECT_FALSE(b_blocks_hold_key());  // a's close wrote none of b's blocks
    IndexEntry e = entry(a_key, 0);
    EXPECT_EQ(0, index_find(e, b));
    e = entry(b_key, 0);
    ASSERT_EQ(1, index_find(e, b));
    EXPECT_EQ(959, e.record);
    index_close(b);
    EXPECT_TRUE(b_blocks_hold_key());
    const IndexCheck ca = checked(a_path);
    const IndexCheck cb = checked(b_path);
    EXPECT_EQ(40u, ca.entries.size());  // 9 separators, 30 leaf keys, 1 added
    EXPECT_EQ(40u, cb.entries.size());
}

}  // namespace
}  // namespace kz
