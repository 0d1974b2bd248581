// Times 100 000 inserts and then 100 000 lookups of random caller-like names in the keyed
// index library and in SQLite, and prints both times and the ratio ours/SQLite.
//
// Both work on a file in a fresh temporary directory. The index is created, filled and closed
// (the close writes what the cache held back); then opened, searched in another order and
// closed. SQLite gets one table with an index on the name, one transaction per phase, and
// prepared statements; its commit is part of the time, as the index's close is. SQLite runs
// twice: with its default settings, and with `synchronous = OFF`, which leaves out its flushes
// to the disk as the index library does (it never flushes): the comparison at equal durability.
//
// Usage: index_bench [count] [seed]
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

// cache_pages 0 keeps SQLite's own default page cache; without `flushes` SQLite runs with
// synchronous = OFF.
Times run_sqlite(const std::string& path, const std::vector<std::string>& names,
                 const std::vector<int>& order, int cache_pages, bool flushes = true) {
    Times t;
    long found = 0;
    sqlite3* db = nullptr;
    auto start = Clock::now();
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) sqlite_check(SQLITE_ERROR, db, "open");
    const std::string cache = "PRAGMA cache_size = " + std::to_string(cache_pages);
    if (cache_pages > 0) sqlite_exec(db, cache.c_str());
    if (!flushes) sqlite_exec(db, "PRAGMA synchronous = OFF");
    sqlite_exec(db, "CREATE TABLE caller (name TEXT NOT NULL, record INTEGER NOT NULL)");
    sqlite_exec(db, "CREATE INDEX caller_name ON caller (name)");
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
    if (cache_pages > 0) sqlite_exec(db, cache.c_str());
    if (!flushes) sqlite_exec(db, "PRAGMA synchronous = OFF");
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
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    const unsigned seed = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 1;
    if (count < 1) {
        // A diagnostic: nowhere to report its own failure.
        (void)std::fprintf(stderr, "usage: index_bench [count] [seed]\n");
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
    const Times theirs = run_sqlite((dir / "bench.db").string(), names, order, 0);
    const Times unflushed = run_sqlite((dir / "unflushed.db").string(), names, order, 0, false);
    const auto index_bytes = std::filesystem::file_size(dir / "bench.idx");
    const auto sqlite_bytes = std::filesystem::file_size(dir / "bench.db");
    // For comparison only: SQLite held to 8 pages of cache, as the index is held to 8 blocks.
    const Times small = run_sqlite((dir / "small.db").string(), names, order, 8);
    std::filesystem::remove_all(dir);

    std::printf("index_bench: %d caller names of 5 to 35 characters, seed %u\n", count, seed);
    std::printf("%-20s %12s %12s %12s\n", "", "inserts (s)", "lookups (s)", "file (bytes)");
    std::printf("%-20s %12.3f %12.3f %12ju\n", "kz index", ours.inserts, ours.lookups,
                static_cast<std::uintmax_t>(index_bytes));
    std::printf("%-20s %12.3f %12.3f %12ju\n", "SQLite", theirs.inserts, theirs.lookups,
                static_cast<std::uintmax_t>(sqlite_bytes));
    std::printf("%-20s %12.3f %12.3f\n", "SQLite, sync. OFF", unflushed.inserts, unflushed.lookups);
    std::printf("%-20s %12.2f %12.2f\n", "ratio ours/SQLite", ours.inserts / theirs.inserts,
                ours.lookups / theirs.lookups);
    std::printf("%-20s %12.2f %12.2f\n", "ratio ours/sync. OFF", ours.inserts / unflushed.inserts,
                ours.lookups / unflushed.lookups);
    std::printf("%-20s %12.3f %12.3f   (for comparison, not the goal)\n", "SQLite, 8-page cache",
                small.inserts, small.lookups);
    return 0;
}
