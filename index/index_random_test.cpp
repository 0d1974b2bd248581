// Thousands of mixed operations against an ordered map, with the structural check after every
// batch and the file closed and reopened between batches. Long keys keep blocks small in
// entries, so the tree grows several levels deep and shrinks again within a few thousand keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "index/index_test_fixture.h"

namespace kz {
namespace {

using index_test::Entries;
using index_test::entry;
using kz::testing::TempDir;

class RandomKeys {
  public:
    explicit RandomKeys(unsigned seed) : rng_(seed) {}

    // Mostly short names, some near the 99-character limit; a small alphabet so that keys
    // share prefixes and differ only in letter case.
    std::string next() {
        static const char kLetters[] = "aAbBcC d";
        const int length = pick(0, 9) < 3 ? pick(80, 99) : pick(1, 30);
        std::string k;
        for (int i = 0; i < length; ++i) k += kLetters[pick(0, 7)];
        return k;
    }
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }

  private:
    std::mt19937 rng_;
};

Entries map_entries(const std::map<std::string, std::int32_t>& m) {
    return Entries(m.begin(), m.end());
}

void run_against_map(unsigned seed) {
    TempDir dir;
    const std::string path = dir.file("random.idx");
    RandomKeys keys(seed);
    std::map<std::string, std::int32_t> model;
    std::vector<std::string> known;  // keys once inserted, to find and delete again
    IndexFile f;
    index_create(path, f, 0);
    int max_depth = 0;
    bool emptied = false;
    std::int32_t next_record = 1;
    const int batches = 24;
    for (int batch = 0; batch < batches; ++batch) {
        // Grow first, then shrink to nothing, then grow again.
        const int insert_share = batch < 10 ? 70 : (batch < 20 ? 5 : 60);
        for (int op = 0; op < 250; ++op) {
            const int what = keys.pick(0, 99);
            if (what < insert_share) {
                IndexEntry e = entry(keys.next(), next_record);
                const bool present = model.count(e.key) != 0;
                ASSERT_EQ(present ? 0 : 1, index_insert(e, f)) << e.key;
                if (!present) {
                    model[e.key] = next_record++;
                    known.push_back(e.key);
                }
            } else if (what < insert_share + (100 - insert_share) * 3 / 4 && !known.empty()) {
                // Mostly a key that is present, sometimes one that was deleted already.
                std::string k;
                if (!model.empty() && keys.pick(0, 9) != 0) {
                    auto it = model.begin();
                    std::advance(it, keys.pick(0, static_cast<int>(model.size()) - 1));
                    k = it->first;
                } else {
                    k = known[static_cast<std::size_t>(
                        keys.pick(0, static_cast<int>(known.size()) - 1))];
                }
                IndexEntry e = entry(k, 0);
                const auto it = model.find(k);
                ASSERT_EQ(it == model.end() ? 0 : 1, index_delete(e, f)) << k;
                if (it != model.end()) {
                    EXPECT_EQ(it->second, e.record);
                    model.erase(it);
                }
            } else {
                // A lookup, and a few steps of walking from where it left the position.
                IndexEntry e = entry(keys.pick(0, 1) ? keys.next()
                                     : known.empty() ? "x"
                                                     : known[static_cast<std::size_t>(keys.pick(
                                                           0, static_cast<int>(known.size()) - 1))],
                                     0);
                const std::string k = e.key;
                const auto it = model.lower_bound(k);
                const int r = index_find_ge(e, f);
                if (it == model.end()) {
                    ASSERT_EQ(-2, r) << k;
                    continue;
                }
                ASSERT_EQ(it->first == k ? 1 : 0, r) << k;
                ASSERT_EQ(it->first, e.key);
                ASSERT_EQ(it->second, e.record);
                auto walk = it;
                for (int step = 0; step < 3; ++step) {
                    const bool forward = keys.pick(0, 1) == 1;
                    if (forward) {
                        const auto after = std::next(walk);
                        const int n = index_next(e, f);
                        if (after == model.end()) {
                            ASSERT_EQ(-2, n);
                            break;
                        }
                        ASSERT_EQ(1, n);
                        ASSERT_EQ(after->first, e.key);
                        walk = after;
                    } else {
                        const int n = index_prev(e, f);
                        if (walk == model.begin()) {
                            ASSERT_EQ(-2, n);
                            break;
                        }
                        walk = std::prev(walk);
                        ASSERT_EQ(1, n);
                        ASSERT_EQ(walk->first, e.key);
                    }
                }
            }
        }
        ASSERT_EQ(map_entries(model), index_test::walk_forward(f));
        ASSERT_EQ(map_entries(model), index_test::walk_backward(f));
        index_close(f);
        const IndexCheck check = check_index_file(path);
        ASSERT_TRUE(check.ok) << "batch " << batch << ": " << check.problem;
        ASSERT_EQ(map_entries(model), check.entries);
        max_depth = std::max(max_depth, check.depth);
        emptied = emptied || model.empty();
        index_open(path, f, 0);
    }
    index_close(f);
    EXPECT_GE(max_depth, 3);
    EXPECT_TRUE(emptied);
}

TEST(IndexRandom, MixedOperationsAgreeWithAnOrderedMap) {
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        run_against_map(seed);
        if (HasFatalFailure()) return;
    }
}

// With duplicates allowed, equal keys with different records can lie on both sides of an
// inner entry; every one of them must stay reachable for deletion by key and record.
TEST(IndexRandom, DuplicatesAgreeWithAMultiset) {
    TempDir dir;
    const std::string path = dir.file("dup.idx");
    RandomKeys keys(7);
    std::multiset<std::pair<std::string, std::int32_t>> model;
    IndexFile f;
    index_create(path, f, 1);
    std::int32_t next_record = 1;
    const std::vector<std::string> names = {std::string(90, 'd'), std::string(95, 'D'),
                                            std::string(99, 'e'), "f"};
    for (int batch = 0; batch < 12; ++batch) {
        for (int op = 0; op < 200; ++op) {
            const bool insert = batch < 6 ? keys.pick(0, 9) < 8 : keys.pick(0, 9) < 2;
            if (insert || model.empty()) {
                IndexEntry e = entry(names[static_cast<std::size_t>(keys.pick(0, 3))], next_record);
                ASSERT_EQ(1, index_insert(e, f));
                model.emplace(e.key, next_record++);
            } else {
                auto it = model.begin();
                std::advance(it, keys.pick(0, static_cast<int>(model.size()) - 1));
                IndexEntry e = entry(it->first, it->second);
                ASSERT_EQ(1, index_delete(e, f)) << it->first.size() << " " << it->second;
                model.erase(it);
                IndexEntry gone = entry(names[0], -5);
                ASSERT_EQ(0, index_delete(gone, f));
            }
        }
        index_close(f);
        const IndexCheck check = check_index_file(path, true);
        ASSERT_TRUE(check.ok) << "batch " << batch << ": " << check.problem;
        Entries sorted = check.entries;
        std::sort(sorted.begin(), sorted.end());
        ASSERT_EQ(Entries(model.begin(), model.end()), sorted);
        index_open(path, f, 1);
    }
    index_close(f);
}

}  // namespace
}  // namespace kz
