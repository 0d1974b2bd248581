// Deletion on hand-built trees whose block sizes sit exactly at the merge and borrow limits.
#include <gtest/gtest.h>

#include "index/index_test_fixture.h"

namespace kz {
namespace {

using index_test::bytes_of;
using index_test::checked;
using index_test::concat;
using index_test::Entries;
using index_test::entry;
using index_test::key;
using index_test::keys_filling;
using index_test::keys_of;
using index_test::Node;
using index_test::read_block;
using kz::testing::TempDir;

Entries without(Entries all, const std::string& k) {
    all.erase(std::remove_if(all.begin(), all.end(), [&](const auto& e) { return e.first == k; }),
              all.end());
    return all;
}

int delete_key(const std::string& path, const std::string& k) {
    IndexFile f;
    index_open(path, f, 0);
    IndexEntry e = entry(k, 0);
    const int r = index_delete(e, f);
    index_close(f);
    return r;
}

TEST(IndexDelete, MissingKeyChangesNothingAndTheLastKeyLeavesAnEmptyRoot) {
    TempDir dir;
    const std::string path = dir.file("a.idx");
    IndexFile f;
    index_create(path, f, 0);
    index_test::insert_all(f, {{"only", 5}});
    index_close(f);
    const std::string before = kz::testing::read_bytes(path);
    EXPECT_EQ(0, delete_key(path, "other"));
    EXPECT_EQ(before, kz::testing::read_bytes(path));
    EXPECT_EQ(1, delete_key(path, "only"));
    const IndexBlock root = read_block(path, 0);
    EXPECT_EQ(0, root.used);
    EXPECT_EQ(kIndexNoBlock, root.leftmost);
    index_open(path, f, 0);
    IndexEntry e;
    index_first(f);
    EXPECT_EQ(-2, index_next(e, f));
    index_close(f);
}

TEST(IndexDelete, InnerKeyIsReplacedByItsSuccessor) {
    TempDir dir;
    const std::string path = dir.file("a.idx");
    const Entries left = keys_filling('a', 600), right = keys_filling('x', 600);
    const Entries sep = {{key('m', 0, 20), 9}};
    index_test::write_tree(path, {sep, {{left, {}}, {right, {}}}});
    EXPECT_EQ(1, delete_key(path, sep[0].first));
    const IndexCheck check = checked(path);
    EXPECT_EQ(concat({left, right}), check.entries);
    EXPECT_EQ(std::vector<std::string>{right[0].first}, keys_of(read_block(path, 0)));
}

// U loses a 60-byte key and becomes underfull; sep is the parent's separator (50 bytes); the
// sibling is R (U the leftmost child) or S (U the last child).
struct SiblingCase {
    const char* name;
    bool right_sibling;
    int u_after;  // U's bytes after the deletion
    int sibling;  // the sibling's bytes
    enum { merge, borrow, nothing } expect;
};

class IndexRebalance : public ::testing::TestWithParam<SiblingCase> {};

TEST_P(IndexRebalance, MergesBorrowsOrLeavesAsTheSizesSay) {
    const SiblingCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.file("a.idx");
    const Entries sep = {{key('m', 0, 41), 1}};
    ASSERT_EQ(50, bytes_of(sep));
    const Entries gone = {{c.right_sibling ? key('b', 0, 51) : key('y', 0, 51), 2}};
    const Entries u = c.right_sibling ? concat({keys_filling('a', c.u_after), gone})
                                      : concat({keys_filling('x', c.u_after), gone});
    const Entries sibling =
        c.right_sibling ? keys_filling('x', c.sibling) : keys_filling('a', c.sibling);
    const Node tree =
        c.right_sibling ? Node{sep, {{u, {}}, {sibling, {}}}} : Node{sep, {{sibling, {}}, {u, {}}}};
    index_test::write_tree(path, tree);
    const Entries all = c.right_sibling ? concat({u, sep, sibling}) : concat({sibling, sep, u});
    ASSERT_EQ(all, checked(path).entries);

    ASSERT_EQ(1, delete_key(path, gone[0].first));
    const IndexCheck check = checked(path);
    EXPECT_EQ(without(all, gone[0].first), check.entries);
    const std::int32_t u_at = c.right_sibling ? 1030 : 2054;
    const std::int32_t sibling_at = c.right_sibling ? 2054 : 1030;
    const IndexBlock root = read_block(path, 0);
    switch (c.expect) {
        case SiblingCase::merge:
            // 1013 bytes in one block: the root collapses onto it; the chain starts with the
            // block whose content became the root, then the one merged into it.
            EXPECT_EQ(1, check.height);
            EXPECT_EQ(c.u_after + 50 + c.sibling, root.used);
            EXPECT_EQ((std::vector<std::int32_t>{c.right_sibling ? u_at : sibling_at,
                                                 c.right_sibling ? sibling_at : u_at}),
                      check.free_chain);
            break;
        case SiblingCase::borrow: {
            // One entry moves through the parent: the sibling's nearest key goes up and the
            // separator comes down into U.
            EXPECT_EQ(2, check.height);
            const std::string moved =
                c.right_sibling ? sibling.front().first : sibling.back().first;
            EXPECT_EQ(std::vector<std::string>{moved}, keys_of(root));
            EXPECT_EQ(c.u_after + 50, read_block(path, u_at).used);
            EXPECT_EQ(c.sibling - 9 - static_cast<int>(moved.size()),
                      read_block(path, sibling_at).used);
            break;
        }
        case SiblingCase::nothing:
            EXPECT_EQ(keys_of(sep), keys_of(root));
            EXPECT_EQ(c.u_after, read_block(path, u_at).used);
            EXPECT_EQ(c.sibling, read_block(path, sibling_at).used);
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    AtTheLimit, IndexRebalance,
    ::testing::Values(
        // 400 + 50 + 564 = 1014: too much to merge; 450 < 564, so one entry is borrowed.
        SiblingCase{"RightBorrowAt1014", true, 400, 564, SiblingCase::borrow},
        SiblingCase{"RightMergeAt1013", true, 399, 564, SiblingCase::merge},
        // 480 + 50 + 500 = 1030 and 530 >= 500: nothing moves, U stays underfull.
        SiblingCase{"RightNothing", true, 480, 500, SiblingCase::nothing},
        // 481 + 50 = 531 < 532: borrowed; 482 + 50 = 532, not smaller than 532: nothing.
        SiblingCase{"RightBorrowOneBelowTheSibling", true, 481, 532, SiblingCase::borrow},
        SiblingCase{"RightNothingAtTheSiblingsSize", true, 482, 532, SiblingCase::nothing},
        SiblingCase{"LeftBorrowAt1014", false, 400, 564, SiblingCase::borrow},
        SiblingCase{"LeftMergeAt1013", false, 399, 564, SiblingCase::merge},
        SiblingCase{"LeftNothing", false, 480, 500, SiblingCase::nothing},
        SiblingCase{"LeftBorrowOneBelowTheSibling", false, 481, 532, SiblingCase::borrow},
        SiblingCase{"LeftNothingAtTheSiblingsSize", false, 482, 532, SiblingCase::nothing}),
    [](const auto& p) { return std::string(p.param.name); });

// The deleted inner key is short and its successor 99 characters long: putting the successor
// in its place overflows the full root, which splits and adds a level, so the successor's
// copy in the leaf then lies one level deeper than where it was found.
struct LongerSuccessorCase {
    const char* name;
    int deleted;        // which of the root's ten keys is the short one
    bool leaf_shrinks;  // the successor's leaf becomes underfull after losing it
};

class IndexLongerSuccessor : public ::testing::TestWithParam<LongerSuccessorCase> {};

TEST_P(IndexLongerSuccessor, SplitsUpToTheRootAndRemovesTheCopyFromItsLeaf) {
    const LongerSuccessorCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.file("a.idx");
    Node root;
    root.children.push_back({{{key('a', 0, 20), 1}, {key('a', 1, 20), 2}}, {}});
    std::string deleted, successor;
    for (int i = 0; i < 10; ++i) {
        const bool is_short = i == c.deleted;
        const std::string k = key('m', i * 10, is_short ? 10 : 99);
        root.entries.emplace_back(k, 10 + i);
        Entries leaf;
        if (is_short) {
            deleted = k;
            successor = key('m', i * 10 + 1, 99);
            leaf.emplace_back(successor, 500);
            const int extra = c.leaf_shrinks ? 2 : 5;
            for (int j = 2; j < 2 + extra; ++j)
                leaf.emplace_back(key('m', i * 10 + j, c.leaf_shrinks ? 20 : 99), 500 + j);
        } else {
            leaf = {{key('m', i * 10 + 1, 20), 600 + i}, {key('m', i * 10 + 2, 20), 700 + i}};
        }
        root.children.push_back({leaf, {}});
    }
    index_test::write_tree(path, root);
    const IndexCheck before = checked(path);
    ASSERT_EQ(1014 - 23, read_block(path, 0).used);  // nine 108-byte keys and a 19-byte one
    ASSERT_EQ(1030u + 11 * 1024, kz::testing::read_bytes(path).size());

    ASSERT_EQ(1, delete_key(path, deleted));
    const IndexCheck after = checked(path);
    EXPECT_EQ(without(before.entries, deleted), after.entries);
    // In every case the root split, writing two new blocks at the file's end. Where the leaf
    // then merges, the merges below collapse the new level again and free three blocks.
    EXPECT_EQ(1030u + 13 * 1024, kz::testing::read_bytes(path).size());
    EXPECT_EQ(c.leaf_shrinks ? 2 : 3, after.height);
    EXPECT_EQ(c.leaf_shrinks ? 3u : 0u, after.free_chain.size());
    IndexFile f;
    index_open(path, f, 0);
    IndexEntry e = entry(successor, 0);
    ASSERT_EQ(1, index_find(e, f));
    EXPECT_EQ(500, e.record);
    EXPECT_EQ(without(before.entries, deleted), index_test::walk_forward(f));
    index_close(f);
}

INSTANTIATE_TEST_SUITE_P(
    RootSplit, IndexLongerSuccessor,
    ::testing::Values(LongerSuccessorCase{"SuccessorBecomesTheSeparator", 4, false},
                      LongerSuccessorCase{"SuccessorInTheLeftHalf", 0, false},
                      LongerSuccessorCase{"SuccessorInTheRightHalf", 8, false},
                      LongerSuccessorCase{"SeparatorThenMergesBelow", 4, true},
                      LongerSuccessorCase{"LeftHalfThenMergesBelow", 0, true},
                      LongerSuccessorCase{"RightHalfThenMergesBelow", 8, true}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace kz
