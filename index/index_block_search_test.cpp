// The search inside a block: it halves a table of the block's entries that searches fill as
// they walk, or starts its walk at one of the block's landmarks, so it must stop where a walk
// from the first entry stops - at the first key not smaller than the one sought, the first of
// equal keys - whatever the table held beforehand: nothing (a block read back by its
// fingerprint, a changed block), some of the entries (after a search that stopped early) or all
// of them (a block just checked); and whatever landmarks the block has: none, those its check
// found, those its fingerprint kept, those an insertion moved on.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "index/index_test_fixture.h"

namespace kz {
namespace {

using index_test::Entries;
using index_test::entry;
using index_test::Node;
using kz::testing::TempDir;

struct Shape {
    const char* name;
    Node root;
    bool duplicates;
};

// Every entry of the tree in key order (for a tree without equal keys in different blocks that
// is the order a search meets them in).
void gather(const Node& n, Entries& out) {
    for (std::size_t i = 0; i <= n.entries.size(); ++i) {
        if (!n.children.empty()) gather(n.children[i], out);
        if (i < n.entries.size()) out.push_back(n.entries[i]);
    }
}

Node leaf(Entries entries) {
    return Node{std::move(entries), {}};
}

std::vector<Shape> shapes() {
    std::vector<Shape> out;
    out.push_back({"a lone root of one entry", leaf({{"m", 1}}), false});
    out.push_back({"a root with runs of equal keys at its start, middle and end",
                   leaf({{"b", 1},
                         {"b", 2},
                         {"b", 3},
                         {"f", 4},
                         {"k", 5},
                         {"k", 6},
                         {"k", 7},
                         {"k", 8},
                         {"q", 9},
                         {"z", 10},
                         {"z", 11}}),
                   true});
    // Keys that begin with one another, and a block filled close to its 1014 bytes.
    Entries full;
    for (int i = 0; i < 40; ++i) {
        std::string k = index_test::key('k', i, 5 + i % 13);
        full.emplace_back(k, 100 + 2 * i);
        if (i % 7 == 0) full.emplace_back(k + "a", 101 + 2 * i);
    }
    std::sort(full.begin(), full.end());
    out.push_back({"a root of keys that begin with one another", leaf(full), false});
    out.push_back({"two leaves of one entry under a root of one",
                   Node{{{"m", 2}}, {leaf({{"f", 1}}), leaf({{"t", 3}})}}, false});
    // More leaves than the cache has slots, so that they are read back by their fingerprint.
    Node wide;
    for (int i = 0; i < 12; ++i) {
        if (i > 0) wide.entries.emplace_back(index_test::key('n', 2 * i, 20), 1000 + i);
        wide.children.push_back(leaf({{index_test::key('n', 2 * i + 1, 20), i}}));
    }
    out.push_back({"twelve one-entry leaves", wide, false});
    // Leaves of many entries, more of them than the cache has slots, with runs of equal keys
    // across the quarters of each, so that each is read back with its landmarks.
    Node runs;
    for (int i = 0; i < 10; ++i) {
        Entries entries;
        for (int j = 0; j < 24; ++j) {
            const int run = j < 4 ? j : (j < 14 ? 4 : (j < 20 ? 5 : j - 14));
            entries.emplace_back(index_test::key('r', 10 * i + run, 12 + run % 5), 100 * i + j);
        }
        // Longer than the last key before it, which it begins with.
        if (i > 0) runs.entries.emplace_back(index_test::key('r', 10 * i - 1, 17), 9000 + i);
        runs.children.push_back(leaf(entries));
    }
    out.push_back({"leaves of long runs of equal keys across their landmarks", runs, true});
    out.push_back(
        {"leaves holding runs of equal keys",
         Node{{{"g", 20}, {"p", 30}},
              {leaf({{"c", 1}, {"c", 2}, {"e", 3}}), leaf({{"h", 4}, {"h", 5}, {"h", 6}, {"m", 7}}),
               leaf({{"r", 8}, {"x", 9}, {"x", 10}})}},
         true});
    return out;
}

// Keys to seek: each key, one just before it and one just after it, and keys before and after
// all of them.
std::vector<std::string> probes_for(const Entries& all) {
    std::vector<std::string> out = {"\x01", "\xff"};
    for (const auto& [k, record] : all) {
        out.push_back(k);
        out.push_back(k + '\x01');
        std::string before = k;
        before.back() = static_cast<char>(before.back() - 1);
        out.push_back(before + "\xff");
    }
    return out;
}

TEST(IndexBlockSearch, StopsAtTheFirstKeyNotSmallerWhateverTheTableHolds) {
    for (const Shape& shape : shapes()) {
        SCOPED_TRACE(shape.name);
        TempDir dir;
        const std::string path = dir.file("shape.idx");
        index_test::write_tree(path, shape.root);
        Entries all;
        gather(shape.root, all);
        std::vector<std::string> probes = probes_for(all);
        std::sort(probes.begin(), probes.end());
        // Ascending (each search walks on from the last), descending (each halves a table the
        // first search filled), and from the middle outwards; each order in a fresh open and
        // again in the same one.
        std::vector<std::vector<std::string>> orders = {probes, probes, probes};
        std::reverse(orders[1].begin(), orders[1].end());
        std::stable_partition(orders[2].begin(), orders[2].end(),
                              [&](const std::string& p) { return p >= probes[probes.size() / 2]; });
        for (const auto& order : orders) {
            IndexFile f;
            index_open(path, f, shape.duplicates ? 1 : 0);
            for (int round = 0; round < 2; ++round) {
                for (const std::string& probe : order) {
                    const auto first = std::lower_bound(
                        all.begin(), all.end(), probe,
                        [](const auto& e, const std::string& k) { return e.first < k; });
                    IndexEntry e = entry(probe, -1);
                    const int got = index_find_ge(e, f);
                    if (first == all.end()) {
                        EXPECT_EQ(-2, got) << probe;
                        continue;
                    }
                    EXPECT_EQ(first->first == probe ? 1 : 0, got) << probe;
                    EXPECT_EQ(first->first, std::string(e.key)) << probe;
                    EXPECT_EQ(first->second, e.record) << probe;
                }
            }
            index_close(f);
        }
    }
}

// A model of one block with duplicates on: an equal key goes in after the first of its equals,
// any other before the first greater key.
void model_insert(Entries& block, const std::string& k, std::int32_t record) {
    auto at = std::lower_bound(block.begin(), block.end(), k,
                               [](const auto& e, const std::string& key) { return e.first < key; });
    if (at != block.end() && at->first == k) ++at;
    block.insert(at, {k, record});
}

Entries walk(IndexFile& f) {
    Entries out;
    index_first(f);
    IndexEntry e;
    while (index_next(e, f) == 1) out.emplace_back(e.key, e.record);
    return out;
}

// Equal keys inserted and deleted one by one in the same block, the root or a cached leaf, with
// searches between the changes that fill the block's table before the next change empties it;
// and in a leaf of enough entries to have landmarks, searched while it stays in its slot (the
// landmarks as the insertions moved them on, or none after a deletion), then written back and
// read again by its fingerprint (the landmarks measured as it was written).
TEST(IndexBlockSearch, EqualKeysGoInAfterTheFirstAndAreFoundFirstAsTheBlockChanges) {
    struct Case {
        const char* name;
        Node tree;
        std::string key;  // the equal keys' key, which falls inside the block
        Entries outside;  // the entries after the block's, in the other blocks
    };
    // Keys padded with a character that sorts before every other, so that a key read from
    // inside another (at a place an entry left) sorts before the keys sought; long enough that
    // the leaf stays over half full as its keys are deleted. More leaves after it than the
    // cache has slots, so that the walk of the tree writes it back and takes its slot.
    Entries padded;
    for (const char* k : {"a1", "a2", "a3", "a4", "a5", "e1", "e2", "e3", "e4"})
        padded.emplace_back(std::string(k) + std::string(50, '!'),
                            90 + static_cast<int>(padded.size()));
    Node many{{{"m", 50}}, {leaf(padded), leaf({{"m5", 51}})}};
    Entries after_many = {{"m", 50}, {"m5", 51}};
    for (int i = 0; i < 9; ++i) {
        const std::string separator = "n" + std::to_string(i);
        many.entries.emplace_back(separator, 60 + i);
        many.children.push_back(leaf({{separator + "5", 70 + i}}));
        after_many.emplace_back(separator, 60 + i);
        after_many.emplace_back(separator + "5", 70 + i);
    }
    const Case cases[] = {
        {"the root", leaf({{"a", 90}, {"z", 91}}), "same", {}},
        {"a leaf",
         Node{{{"m", 50}}, {leaf({{"a", 90}, {"b", 91}}), leaf({{"p", 60}, {"t", 61}})}},
         "d",
         {{"m", 50}, {"p", 60}, {"t", 61}}},
        {"a leaf of many entries among more leaves than slots", many, "d", after_many},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("dup.idx");
        index_test::write_tree(path, c.tree);
        Entries block = c.tree.children.empty() ? c.tree.entries : c.tree.children[0].entries;
        const std::string& key = c.key;
        IndexFile f;
        index_open(path, f, 1);
        // A search for every key present, each found at the first of its equals: from the last
        // key back, while the changed block's table is still empty; after the walk, from the
        // first key on and back again.
        auto expect_block = [&](const char* step) {
            Entries expected = block;
            expected.insert(expected.end(), c.outside.begin(), c.outside.end());
            const auto find_all = [&](bool forward) {
                for (std::size_t n = 0; n < expected.size(); ++n) {
                    const std::size_t i = forward ? n : expected.size() - 1 - n;
                    if (i > 0 && expected[i - 1].first == expected[i].first) continue;
                    IndexEntry e = entry(expected[i].first, -1);
                    ASSERT_EQ(1, index_find(e, f)) << step << " " << expected[i].first;
                    EXPECT_EQ(expected[i].second, e.record) << step << " " << expected[i].first;
                }
            };
            find_all(false);
            EXPECT_EQ(expected, walk(f)) << step;
            find_all(true);
            find_all(false);
        };
        for (std::int32_t r = 1; r <= 5; ++r) {
            IndexEntry e = entry(key, r);
            ASSERT_EQ(1, index_insert(e, f));
            model_insert(block, key, r);
            expect_block("insert");
        }
        // A longer key before them all moves every entry the searches have measured.
        IndexEntry front = entry("0 before them all", 7);
        ASSERT_EQ(1, index_insert(front, f));
        model_insert(block, front.key, 7);
        expect_block("insert at the front");
        // The first of the equals, one inside the run, then the block's first and last keys.
        for (std::int32_t r : {1, 3}) {
            IndexEntry e = entry(key, r);
            ASSERT_EQ(1, index_delete(e, f));
            block.erase(std::find(block.begin(), block.end(), std::make_pair(key, r)));
            expect_block("delete");
        }
        IndexEntry again = entry(key, 6);
        ASSERT_EQ(1, index_insert(again, f));
        model_insert(block, key, 6);
        expect_block("insert after deletes");
        for (const auto& [edge, record] : Entries{block.front(), block.back()}) {
            IndexEntry e = entry(edge, record);
            ASSERT_EQ(1, index_delete(e, f));
            block.erase(std::find(block.begin(), block.end(), std::make_pair(edge, record)));
            expect_block("delete at an end");
        }
        index_close(f);
        const IndexCheck check = check_index_file(path, true);
        ASSERT_TRUE(check.ok) << check.problem;
    }
}

// A leaf that another hand rewrites between two operations, after it left the cache: sound,
// in its range, but with every entry at another offset and other records. Its bytes no longer
// match the fingerprint this open kept, so it is checked again and searched by what it holds
// now, not by the entries or landmarks measured in the bytes it held before.
TEST(IndexBlockSearch, ALeafRewrittenByAnotherHandIsSearchedByItsNewEntries) {
    // Keys padded with a letter that sorts before their first, so that a key read from inside
    // another (at an old entry's place) sorts before the keys sought.
    const auto leaf_of = [](int length, std::int32_t records) {
        Entries entries;
        for (int i = 0; i < 30; ++i) {
            std::string k = index_test::key('c', 3 * i, 3);
            const int padded = length + i % 7;
            k.resize(static_cast<std::size_t>(padded), 'a');
            entries.emplace_back(k, records + i);
        }
        return leaf(entries);
    };
    const auto tree = [](const Node& left) {
        return Node{{{"m", 50}}, {left, leaf({{"p", 60}, {"t", 61}})}};
    };
    TempDir dir;
    const std::string path = dir.file("rewritten.idx");
    index_test::write_tree(path, tree(leaf_of(14, 100)));
    // The same keys made shorter (each new key begins the old one), so every entry after the
    // first starts earlier than before, an old entry's place falling inside a later one; and one
    // of the keys left out.
    Node changed = leaf_of(10, 500);
    changed.entries.erase(changed.entries.begin() + 11);
    const std::string before = kz::testing::read_bytes(path);
    index_test::write_tree(dir.file("changed.idx"), tree(changed));
    const std::string after = kz::testing::read_bytes(dir.file("changed.idx"));
    ASSERT_EQ(before.size(), after.size());

    Node wide;
    for (int i = 0; i < 12; ++i) {
        if (i > 0) wide.entries.emplace_back(index_test::key('w', 2 * i, 5), i);
        wide.children.push_back(leaf({{index_test::key('w', 2 * i + 1, 5), i}}));
    }
    index_test::write_tree(dir.file("other.idx"), wide);
    IndexFile other;
    index_open(dir.file("other.idx"), other, 0);
    IndexFile f;
    index_open(path, f, 0);
    // Every old key found: the leaf is checked, its entries and landmarks measured.
    for (const auto& [k, record] : leaf_of(14, 100).entries) {
        IndexEntry e = entry(k, -1);
        ASSERT_EQ(1, index_find(e, f)) << k;
        EXPECT_EQ(record, e.record) << k;
    }
    // Out of the cache, then read back by its fingerprint, then out of the cache again.
    (void)walk(other);
    IndexEntry again = entry(leaf_of(14, 100).entries[20].first, -1);
    ASSERT_EQ(1, index_find(again, f));
    (void)walk(other);
    kz::testing::write_bytes(path, after);

    // Checked again, then read back by the fingerprint of what it holds now.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Each old key is gone; the first key not smaller is the one after the shorter key
        // that begins it.
        for (const auto& [k, record] : leaf_of(14, 100).entries) {
            IndexEntry e = entry(k, -1);
            ASSERT_EQ(0, index_find_ge(e, f)) << k;
            const auto next = std::lower_bound(
                changed.entries.begin(), changed.entries.end(), k,
                [](const auto& n, const std::string& sought) { return n.first < sought; });
            const auto expected = next != changed.entries.end()
                                      ? *next
                                      : std::pair<std::string, std::int32_t>{"m", 50};
            EXPECT_EQ(expected.first, std::string(e.key)) << k;
            EXPECT_EQ(expected.second, e.record) << k;
        }
        for (const auto& [k, record] : changed.entries) {
            IndexEntry e = entry(k, -1);
            ASSERT_EQ(1, index_find(e, f)) << k;
            EXPECT_EQ(record, e.record) << k;
        }
        (void)walk(other);
    }
    index_close(f);
    index_close(other);
}

}  // namespace
}  // namespace kz
