// Times 100 000 inserts and then 100 000 lookups of random caller-like names in the keyed
// index library and in SQLite, and prints both times and the ratio ours/SQLite.
//
// Both work on a file in a fresh temporary directory. The index is created, filled and closed
// (the close writes what the cache held back); then opened, searched in another order and
// closed. SQLite gets one table, one transaction per phase, and
// prepared statements; its commit is part of the time, as the index's close is. SQLite runs
// with its default settings, and with `synchronous = OFF`, which leaves out its flushes to the
// disk as the index library does (it never flushes): the comparison at equal durability. Each
// way twice: the rowid table with a separate index on the name kept from the first figures,
// and the like-for-like table keyed by the name (WITHOUT ROWID), which holds the record with
// the key in one B-tree as the index does; the keyed table once more with its file mapped
// (`mmap_size`), as the index reads through a view of its file. The last is the goal's
// measure.
//
// Usage: index_bench [--index-only] [count] [seed]   (--index-only: the index's own times alone,
//        for profiling it and for sizes where SQLite's rows take long)
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "index/index.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Names as callers give them: 5 to 35 characters, words of letters in mixed case.
std::vector<std::string> caller_names(int count, unsigned seed) {
    std::mt19937 rng(seed);
    auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(rng);
    };
    std::unordered_set<std::string> seen;
    std::vector<std::string> names;
    while (static_cast<int>(names.size()) < count) {
        const int length = pick(5, 35);
        std::string name;
        bool word_start = true;
        while (static_cast<int>(name.size()) < length) {
            if (!word_start && name.size() + 2 < static_cast<std::size_t>(length) &&
                pick(0, 6) == 0) {
                name += ' ';
                word_start = true;
                continue;
            }
            const char letter = static_cast<char>('a' + pick(0, 25));
            const bool upper = word_start ? pick(0, 9) != 0 : pick(0, 9) == 0;
            name += upper ? static_cast<char>(letter - 'a' + 'A') : letter;
            word_start = false;
        }
        if (seen.insert(name).second) names.push_back(name);
    }
    return names;
}

void sqlite_check(int rc, sqlite3* db, const char* what) {
    if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return;
    // A diagnostic: nowhere to report its own failure.
    (void)std::fprintf(stderr, "index_bench: SQLite %s: %s\n", what, sqlite3_errmsg(db));
    std::exit(2);
}

void sqlite_exec(sqlite3* db, const char* sql) {
    sqlite_check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql);
}

struct Times {
    double inserts = 0;
    double lookups = 0;
};

Times run_index(const std::string& path, const std::vector<std::string>& names,
                const std::vector<int>& order) {
    Times t;
    long found = 0;
    auto start = Clock::now();
    kz::IndexFile f;
    kz::index_create(path, f, 0);
    for (std::size_t i = 0; i < names.size(); ++i) {
        kz::IndexEntry e;
        if (!kz::set_entry_key(e, names[i])) std::exit(3);
        e.record = static_cast<std::int32_t>(i * 442);
        if (kz::index_insert(e, f) != 1) std::exit(3);
    }
    kz::index_close(f);
    t.inserts = seconds_since(start);

    start = Clock::now();
    kz::index_open(path, f, 0);
    for (int i : order) {
        kz::IndexEntry e;
        if (!kz::set_entry_key(e, names[static_cast<std::size_t>(i)])) std::exit(3);
        if (kz::index_find(e, f) == 1 && e.record == i * 442) ++found;
    }
    kz::index_close(f);
    t.lookups = seconds_since(start);
    if (found != static_cast<long>(names.size())) {
        // A diagnostic: nowhere to report its own failure.
        (void)std::fprintf(stderr, "index_bench: the index found %ld of %zu\n", found,
                           names.size());
        std::exit(3);
    }
    return t;
}

// How SQLite is set up for one run.
struct SqliteSetup {
    // The table keyed by the name itself (`name TEXT PRIMARY KEY ... WITHOUT ROWID`), one B-tree
    // holding the record with the key as the index does; otherwise a rowid table with a
    // separate index on the name, so that every insert writes two B-trees and every look-up
    // descends two.
    bool without_rowid = false;
    bool flushes = true;  // synchronous left at its default (FULL); else synchronous = OFF
    int cache_pages = 0;  // 0 keeps SQLite's own default page cache
    // Reads through a mapping of the whole file (PRAGMA mmap_size well above the file's
    // length), as the index reads its blocks through a view of its file.
    bool mapped = false;
};

void sqlite_settings(sqlite3* db, const SqliteSetup& setup) {
    if (setup.cache_pages > 0) {
        const std::string cache = "PRAGMA cache_size = " + std::to_string(setup.cache_pages);
        sqlite_exec(db, cache.c_str());
    }
    if (!setup.flushes) sqlite_exec(db, "PRAGMA synchronous = OFF");
    if (setup.mapped) sqlite_exec(db, "PRAGMA mmap_size = 1073741824");
}

Times run_sqlite(const std::string& path, const std::vector<std::string>& names,
                 const std::vector<int>& order, const SqliteSetup& setup) {
    Times t;
    long found = 0;
    sqlite3* db = nullptr;
    auto start = Clock::now();
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) sqlite_check(SQLITE_ERROR, db, "open");
    sqlite_settings(db, setup);
    if (setup.without_rowid) {
        sqlite_exec(db,
                    "CREATE TABLE caller (name TEXT PRIMARY KEY NOT NULL, record INTEGER NOT "
                    "NULL) WITHOUT ROWID");
    } else {
        sqlite_exec(db, "CREATE TABLE caller (name TEXT NOT NULL, record INTEGER NOT NULL)");
        sqlite_exec(db, "CREATE INDEX caller_name ON caller (name)");
    }
    sqlite_exec(db, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite_check(sqlite3_prepare_v2(db, "INSERT INTO caller (name, record) VALUES (?, ?)", -1,
                                    &insert, nullptr),
                 db, "prepare insert");
    for (std::size_t i = 0; i < names.size(); ++i) {
        sqlite3_bind_text(insert, 1, names[i].data(), static_cast<int>(names[i].size()),
                          SQLITE_STATIC);
        sqlite3_bind_int(insert, 2, static_cast<int>(i * 442));
        sqlite_check(sqlite3_step(insert), db, "insert");
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite_exec(db, "COMMIT");
    sqlite3_close(db);
    t.inserts = seconds_since(start);

    start = Clock::now();
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) sqlite_check(SQLITE_ERROR, db, "open");
    sqlite_settings(db, setup);
    sqlite_exec(db, "BEGIN");
    sqlite3_stmt* select = nullptr;
    sqlite_check(
        sqlite3_prepare_v2(db, "SELECT record FROM caller WHERE name = ?", -1, &select, nullptr),
        db, "prepare select");
    for (int i : order) {
        const std::string& name = names[static_cast<std::size_t>(i)];
        sqlite3_bind_text(select, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
        if (sqlite3_step(select) == SQLITE_ROW && sqlite3_column_int(select, 0) == i * 442) ++found;
        sqlite3_reset(select);
    }
    sqlite3_finalize(select);
    sqlite_exec(db, "COMMIT");
    sqlite3_close(db);
    t.lookups = seconds_since(start);
    if (found != static_cast<long>(names.size())) {
        // A diagnostic: nowhere to report its own failure.
        (void)std::fprintf(stderr, "index_bench: SQLite found %ld of %zu\n", found, names.size());
        std::exit(3);
    }
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    const bool index_only = argc > 1 && std::string(argv[1]) == "--index-only";
    if (index_only) {
        --argc;
        ++argv;
    }
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    const unsigned seed = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 1;
    if (count < 1) {
        // A diagnostic: nowhere to report its own failure.
        (void)std::fprintf(stderr, "usage: index_bench [--index-only] [count] [seed]\n");
        return 255;
    }
    const std::vector<std::string> names = caller_names(count, seed);
    std::vector<int> order(names.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    std::shuffle(order.begin(), order.end(), std::mt19937(seed + 1));

    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("kz_index_bench." + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    const Times ours = run_index((dir / "bench.idx").string(), names, order);
    if (index_only) {
        std::filesystem::remove_all(dir);
        std::printf(
            "index_bench: %d caller names, seed %u: kz index inserts %.4f s, lookups %.4f s\n",
            count, seed, ours.inserts, ours.lookups);
        return 0;
    }
    const Times theirs = run_sqlite((dir / "bench.db").string(), names, order, {});
    const Times unflushed =
        run_sqlite((dir / "unflushed.db").string(), names, order, {.flushes = false});
    const Times keyed =
        run_sqlite((dir / "keyed.db").string(), names, order, {.without_rowid = true});
    const Times keyed_unflushed = run_sqlite((dir / "keyed_unflushed.db").string(), names, order,
                                             {.without_rowid = true, .flushes = false});
    const Times keyed_mapped =
        run_sqlite((dir / "keyed_mapped.db").string(), names, order,
                   {.without_rowid = true, .flushes = false, .mapped = true});
    const auto index_bytes = std::filesystem::file_size(dir / "bench.idx");
    const auto sqlite_bytes = std::filesystem::file_size(dir / "bench.db");
    const auto keyed_bytes = std::filesystem::file_size(dir / "keyed.db");
    // For comparison only: SQLite held to 8 pages of cache, as the index is held to 8 blocks.
    const Times small = run_sqlite((dir / "small.db").string(), names, order, {.cache_pages = 8});
    std::filesystem::remove_all(dir);

    std::printf("index_bench: %d caller names of 5 to 35 characters, seed %u\n", count, seed);
    std::printf("%-30s %12s %12s %12s\n", "", "inserts (s)", "lookups (s)", "file (bytes)");
    std::printf("%-30s %12.3f %12.3f %12ju\n", "kz index", ours.inserts, ours.lookups,
                static_cast<std::uintmax_t>(index_bytes));
    std::printf("%-30s %12.3f %12.3f %12ju\n", "SQLite", theirs.inserts, theirs.lookups,
                static_cast<std::uintmax_t>(sqlite_bytes));
    std::printf("%-30s %12.3f %12.3f\n", "SQLite, sync. OFF", unflushed.inserts, unflushed.lookups);
    std::printf("%-30s %12.3f %12.3f %12ju\n", "SQLite keyed", keyed.inserts, keyed.lookups,
                static_cast<std::uintmax_t>(keyed_bytes));
    std::printf("%-30s %12.3f %12.3f\n", "SQLite keyed, sync. OFF", keyed_unflushed.inserts,
                keyed_unflushed.lookups);
    std::printf("%-30s %12.3f %12.3f\n", "SQLite keyed, sync. OFF, mmap", keyed_mapped.inserts,
                keyed_mapped.lookups);
    const auto ratio = [&ours](const char* label, const Times& other) {
        std::printf("%-30s %12.2f %12.2f\n", label, ours.inserts / other.inserts,
                    ours.lookups / other.lookups);
    };
    ratio("ratio ours/SQLite", theirs);
    ratio("ratio ours/sync. OFF", unflushed);
    ratio("ratio ours/keyed", keyed);
    ratio("ratio ours/keyed, sync. OFF", keyed_unflushed);
    ratio("ratio ours/keyed, OFF, mmap", keyed_mapped);
    std::printf("%-30s %12.3f %12.3f   (for comparison, not the goal)\n", "SQLite, 8-page cache",
                small.inserts, small.lookups);
    return 0;
}
