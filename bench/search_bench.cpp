// Times the door's search of kz_user.dat for a caller the index misses (find_record_by_name,
// door/profiles/profile_search.h) over a profile file of N callers, with the file in the page
// cache and out of it, against a plain read of the same file in the same chunks.
//
// The search looks for a name that no record holds, so it reads every record: the longest a
// search can take (a first-time caller's, and any caller's, since the rule - the latest call -
// needs every record of the name). The search is given no deadline here, so that the whole
// file is timed; the door stops at kSearchSeconds.
//
// Each run, in turns: the file cached (read once before), the search, then the plain read;
// then the file dropped from the page cache (posix_fadvise after a flush) before the search
// and again before the plain read.
//
// Usage: search_bench [--profiles N] [--runs R] [directory]   (defaults 1 000 000, 5, a fresh
// temporary directory, removed afterwards)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "common/user_profile.h"
#include "door/profiles/profile_search.h"
#include "platform/clock.h"
#include "platform/file.h"

namespace {

using kz::bench::Clock;
using kz::bench::seconds_since;

[[noreturn]] void fail(const std::string& what) {
    // A diagnostic: nowhere to report its own failure.
    (void)std::fprintf(stderr, "search_bench: %s\n", what.c_str());
    std::exit(2);
}

// N records of callers with a few choices each, written in chunks and flushed.
void make_data(const std::string& path, long profiles) {
    const int fd =
        kz::platform::open_file(path, kz::platform::Access::write, kz::platform::Create::truncate);
    if (fd < 0) fail("cannot create " + path);
    std::vector<std::uint8_t> chunk;
    std::vector<std::uint8_t> record(kz::kUserProfileSize);
    for (long i = 0; i < profiles; ++i) {
        kz::UserProfile p;
        p.caller_name = "Caller number " + std::to_string(i) + " of the board";
        p.last_call = 1'700'000'000 + static_cast<std::int32_t>(i % 100000);
        p.selections[0] = {" 1", 'A'};
        p.selections[1] = {" 2", 'P'};
        kz::encode_user_profile(p, kz::ByteSpan(record.data(), record.size()));
        chunk.insert(chunk.end(), record.begin(), record.end());
        if (chunk.size() >= kz::door::kSearchChunkRecords * kz::kUserProfileSize ||
            i + 1 == profiles) {
            if (kz::platform::write_file(fd, chunk.data(), chunk.size()) !=
                static_cast<long>(chunk.size()))
                fail("cannot write " + path);
            chunk.clear();
        }
    }
    if (kz::platform::sync_file(fd) != 0 || kz::platform::close_file(fd) != 0)
        fail("cannot flush " + path);
}

// Reads the whole file in the search's chunks; returns the bytes read.
long long plain_read(const std::string& path) {
    const int fd =
        kz::platform::open_file(path, kz::platform::Access::read, kz::platform::Create::never);
    if (fd < 0) fail("cannot open " + path);
    std::vector<std::uint8_t> chunk(kz::door::kSearchChunkRecords * kz::kUserProfileSize);
    long long total = 0;
    for (;;) {
        const long n = kz::platform::read_file(fd, chunk.data(), chunk.size());
        if (n < 0) fail("cannot read " + path);
        if (n == 0) break;
        total += n;
    }
    (void)kz::platform::close_file(fd);  // read only
    return total;
}

void drop_from_cache(const std::string& path) {
    const int fd =
        kz::platform::open_file(path, kz::platform::Access::read, kz::platform::Create::never);
    if (fd < 0 || kz::platform::sync_file(fd) != 0 || kz::platform::drop_cached_pages(fd) != 0)
        fail("cannot drop " + path + " from the page cache");
    (void)kz::platform::close_file(fd);  // read only
}

double timed_search(const std::string& path) {
    const auto start = Clock::now();
    const kz::door::RecordSearch search = kz::door::find_record_by_name(
        path, "Nobody of this board", kz::platform::now_seconds() + 3600);
    const double seconds = seconds_since(start);
    if (search.outcome != kz::door::RecordSearchOutcome::absent) fail("the search found a record");
    return seconds;
}

double timed_read(const std::string& path, long long expected) {
    const auto start = Clock::now();
    if (plain_read(path) != expected) fail("the plain read fell short");
    return seconds_since(start);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void print_row(const char* what, const std::vector<double>& times) {
    std::printf("%-24s", what);
    for (const double t : times) std::printf(" %8.3f", t);
    std::printf("   median %.3f\n", median(times));
}

}  // namespace

int main(int argc, char** argv) {
    long profiles = 1'000'000;
    int runs = 5;
    std::string directory;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--profiles" && i + 1 < argc) {
            profiles = std::atol(argv[++i]);
        } else if (arg == "--runs" && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else if (!arg.empty() && arg[0] != '-') {
            directory = arg;
        } else {
            fail("usage: search_bench [--profiles N] [--runs R] [directory]");
        }
    }
    if (profiles < 1 || runs < 1) fail("usage: search_bench [--profiles N] [--runs R] [directory]");
    const bool own_directory = directory.empty();
    if (own_directory)
        directory = (std::filesystem::temp_directory_path() /
                     ("kz_search_bench." + std::to_string(std::random_device{}())))
                        .string();
    std::filesystem::create_directories(directory);
    const std::string path = directory + "/kz_user.dat";
    make_data(path, profiles);
    const long long bytes = plain_read(path);

    std::vector<double> cached_search, cached_read, cold_search, cold_read;
    for (int r = 0; r < runs; ++r) {
        (void)plain_read(path);
        cached_search.push_back(timed_search(path));
        cached_read.push_back(timed_read(path, bytes));
        drop_from_cache(path);
        cold_search.push_back(timed_search(path));
        drop_from_cache(path);
        cold_read.push_back(timed_read(path, bytes));
    }
    if (own_directory) std::filesystem::remove_all(directory);

    std::printf("search_bench: %ld profiles, kz_user.dat %lld bytes, %d runs (seconds)\n", profiles,
                bytes, runs);
    print_row("search, cached", cached_search);
    print_row("plain read, cached", cached_read);
    print_row("search, not cached", cold_search);
    print_row("plain read, not cached", cold_read);
    std::printf("the door's bound: %lld s\n", static_cast<long long>(kz::door::kSearchSeconds));
    return 0;
}
