// The search inside a block: it halves a table of the block's entries that searches fill as
// they walk, so it must stop where a walk from the first entry stops - at the first key not
// smaller than the one sought, the first of equal keys - whatever the table held beforehand:
// nothing (a block read back by its fingerprint, a changed block), some of the entries (after
// a search that stopped early) or all of them (a block just checked).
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
// a search between the changes that fills the block's table before the next change empties it.
TEST(IndexBlockSearch, EqualKeysGoInAfterTheFirstAndAreFoundFirstAsTheBlockChanges) {
    struct Case {
        const char* name;
        Node tree;
        std::string key;  // the equal keys' key, which falls inside the block
        Entries outside;  // the entries after the block's, in the other blocks
    };
    const Case cases[] = {
        {"the root", leaf({{"a", 90}, {"z", 91}}), "same", {}},
        {"a leaf",
         Node{{{"m", 50}}, {leaf({{"a", 90}, {"b", 91}}), leaf({{"p", 60}, {"t", 61}})}},
         "d",
         {{"m", 50}, {"p", 60}, {"t", 61}}},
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
        // The walk, and a search for every key present, each found at the first of its equals.
        auto expect_block = [&](const char* step) {
            Entries expected = block;
            expected.insert(expected.end(), c.outside.begin(), c.outside.end());
            EXPECT_EQ(expected, walk(f)) << step;
            for (auto at = expected.begin(); at != expected.end(); ++at) {
                if (at != expected.begin() && std::prev(at)->first == at->first) continue;
                IndexEntry e = entry(at->first, -1);
                ASSERT_EQ(1, index_find(e, f)) << step << " " << at->first;
                EXPECT_EQ(at->second, e.record) << step << " " << at->first;
            }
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

}  // namespace
}  // namespace kz
