// Index files written at once from sorted keys: the structural check passes, every key is
// found with its record, and the library goes on inserting into and deleting from the file as
// into one it grew itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>

#include "index/index_build.h"
#include "index/index_test_fixture.h"

namespace kz {
namespace {

using index_test::Entries;
using index_test::entry;
using kz::testing::TempDir;

// `count` distinct keys in ascending order: lengths from 0 to 99 (long ones make deep trees
// from few keys), records 442 apart.
Entries sorted_keys(int count, unsigned seed) {
    std::mt19937 rng(seed);
    std::map<std::string, std::int32_t> keys;
    while (static_cast<int>(keys.size()) < count) {
        const int length = std::uniform_int_distribution<int>(0, 9)(rng) < 3
                               ? std::uniform_int_distribution<int>(60, 99)(rng)
                               : std::uniform_int_distribution<int>(0, 20)(rng);
        std::string k;
        for (int i = 0; i < length; ++i)
            k += static_cast<char>(std::uniform_int_distribution<int>('A', 'E')(rng));
        keys.emplace(k, 0);
    }
    Entries out(keys.begin(), keys.end());
    for (std::size_t i = 0; i < out.size(); ++i) out[i].second = static_cast<std::int32_t>(i * 442);
    return out;
}

void build(const std::string& path, const Entries& entries) {
    IndexBuilder b;
    index_build_begin(path, b);
    for (const auto& [k, record] : entries) ASSERT_EQ(1, index_build_add(b, k, record)) << k;
    ASSERT_EQ(1, index_build_finish(b));
}

// Counts around the edges: nothing, one key, one leaf filled to just below and just past the
// fill, then trees of two to four levels, where the last leaf or the last block of a level
// may get a single key.
TEST(IndexBuild, TheTreeIsSoundAndFindsEveryKey) {
    struct Case {
        int count;
        unsigned seed;
    };
    const Case cases[] = {{0, 1},  {1, 1},   {2, 2},    {20, 3},   {40, 4},
                          {41, 5}, {300, 6}, {1000, 7}, {5000, 8}, {20000, 9}};
    int deepest = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        TempDir dir;
        const std::string path = dir.file("built.idx");
        const Entries entries = sorted_keys(c.count, c.seed);
        build(path, entries);
        const IndexCheck check = index_test::checked(path);
        EXPECT_EQ(entries, check.entries);
        EXPECT_TRUE(check.free_chain.empty());
        deepest = std::max(deepest, check.depth);
        IndexFile f;
        index_open(path, f, 0);
        EXPECT_EQ(entries, index_test::walk_forward(f));
        for (const auto& [k, record] : entries) {
            IndexEntry e = entry(k, -1);
            ASSERT_EQ(1, index_find(e, f)) << k;
            EXPECT_EQ(record, e.record) << k;
        }
        IndexEntry missing = entry("F", 0);
        EXPECT_EQ(0, index_find(missing, f));
        index_close(f);
    }
    EXPECT_GE(deepest, 4);
}

// Blocks are filled to the fill and no further (the last key of a level may go past it), so
// later inserts find room: a tree of many short keys takes about a third more blocks than a
// tree of full blocks would.
TEST(IndexBuild, BlocksAreFilledToTheFill) {
    TempDir dir;
    const std::string path = dir.file("built.idx");
    Entries entries;
    for (int i = 0; i < 3000; ++i) {
        std::string k = "Caller " + std::to_string(100000 + i);
        entries.emplace_back(k, i * 442);
    }
    build(path, entries);
    const std::string bytes = kz::testing::read_bytes(path);
    const std::size_t blocks = (bytes.size() - kIndexHeaderSize) / kIndexBlockSize;
    const IndexCheck check = index_test::checked(path);
    EXPECT_EQ(static_cast<int>(blocks), check.tree_blocks);
    const int entry_bytes = index_test::bytes_of(entries);
    EXPECT_LE(blocks, static_cast<std::size_t>(entry_bytes / (kIndexBuildFill - 30) + 1));
    EXPECT_GE(blocks, static_cast<std::size_t>(entry_bytes / kIndexBuildFill - 1));
    for (std::size_t i = 0; i < blocks; ++i) {
        const IndexBlock b = index_test::read_block(
            path, kIndexFirstBlock + static_cast<std::int32_t>(i * kIndexBlockSize));
        EXPECT_LE(b.used, kIndexBuildFill + index_layout::kLargestEntry) << i;
    }
}

// The built file is the library's like any other: thousands of inserts and deletes in random
// order keep it sound and in step with a map.
TEST(IndexBuild, TheLibraryChangesTheBuiltFileAsItsOwn) {
    TempDir dir;
    const std::string path = dir.file("built.idx");
    const Entries entries = sorted_keys(4000, 11);
    build(path, entries);
    std::map<std::string, std::int32_t> model(entries.begin(), entries.end());
    std::mt19937 rng(12);
    IndexFile f;
    index_open(path, f, 0);
    for (int op = 0; op < 6000; ++op) {
        if (op % 3 != 0) {
            std::string k = "n";
            const int length = std::uniform_int_distribution<int>(1, 40)(rng);
            for (int i = 0; i < length; ++i)
                k += static_cast<char>(std::uniform_int_distribution<int>('a', 'e')(rng));
            IndexEntry e = entry(k, op);
            const int inserted = index_insert(e, f);
            EXPECT_EQ(model.count(k) == 0 ? 1 : 0, inserted) << k;
            model.emplace(k, op);
        } else if (!model.empty()) {
            auto it = model.begin();
            std::advance(it, std::uniform_int_distribution<std::size_t>(0, model.size() - 1)(rng));
            IndexEntry e = entry(it->first, 0);
            ASSERT_EQ(1, index_delete(e, f)) << it->first;
            model.erase(it);
        }
    }
    index_close(f);
    const IndexCheck check = index_test::checked(path);
    EXPECT_EQ(Entries(model.begin(), model.end()), check.entries);
}

// A key that does not sort after the one before it, or cannot be a key, is refused and left
// out; the keys around it are kept.
TEST(IndexBuild, RefusesKeysOutOfOrderOrTooLong) {
    TempDir dir;
    const std::string path = dir.file("built.idx");
    IndexBuilder b;
    index_build_begin(path, b);
    EXPECT_EQ(1, index_build_add(b, "Bob", 1));
    EXPECT_EQ(0, index_build_add(b, "Bob", 2));
    EXPECT_EQ(0, index_build_add(b, "Ann", 3));
    EXPECT_EQ(0, index_build_add(b, "Bo", 4));
    EXPECT_EQ(0, index_build_add(b, std::string(100, 'x'), 5));
    EXPECT_EQ(0, index_build_add(b, std::string("Bz\0z", 4), 6));
    EXPECT_EQ(1, index_build_add(b, "Bobby", 7));
    EXPECT_EQ(1, index_build_add(b, std::string(99, 'x'), 8));
    ASSERT_EQ(1, index_build_finish(b));
    const IndexCheck check = index_test::checked(path);
    EXPECT_EQ((Entries{{"Bob", 1}, {"Bobby", 7}, {std::string(99, 'x'), 8}}), check.entries);
}

}  // namespace
}  // namespace kz
