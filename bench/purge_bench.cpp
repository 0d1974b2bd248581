// kz_udelp on a database of 100 000 profiles (or as many as asked) of which half are stale,
// against a plain copy of the same pair of files in the same run. The copy reads and writes
// every byte of kz_user.dat and kz_user.idx in the purge's chunk size and flushes what the purge
// flushes: both new files, and the directory after each (the purge flushes it after each of its
// two renames).
//
// Usage: purge_bench [--profiles N] [--tool KZ_UDELP] [--make-only] [directory]
//        (default 100 000 profiles, in a fresh directory under the system's temporary one;
//        --tool times another build's kz_udelp; --make-only writes the pair and kz_udelp into
//        the directory and stops there)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_files.h"
#include "bench/bench_timing.h"
#include "common/user_profile.h"
#include "index/index.h"
#include "platform/file.h"

#ifndef KZ_BUILD_DIR
#define KZ_BUILD_DIR "."
#endif

namespace {

constexpr int kRuns = 5;

using kz::bench::Clock;
using kz::bench::copy_file;
using kz::bench::seconds_since;
using kz::bench::write_whole;

std::string read_whole(const std::string& name) {
    const int fd =
        kz::platform::open_file(name, kz::platform::Access::read, kz::platform::Create::never);
    if (fd < 0) return {};
    std::string bytes(static_cast<std::size_t>(kz::platform::file_length(fd)), '\0');
    const long got = kz::platform::read_file(fd, bytes.data(), bytes.size());
    (void)kz::platform::close_file(fd);  // read only
    if (got != static_cast<long>(bytes.size())) return {};
    return bytes;
}

// The plain copy the purge is measured against: both files, each followed by a flush of the
// directory.
bool copy_pair(const std::string& base) {
    return copy_file(base + "kz_user.dat", base + "copy.dat", true) &&
           kz::platform::sync_directory_of(base + "copy.dat") == 0 &&
           copy_file(base + "kz_user.idx", base + "copy.idx", true) &&
           kz::platform::sync_directory_of(base + "copy.idx") == 0;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int profiles = 100000;
    bool make_only = false;
    std::string tool_source = std::string(KZ_BUILD_DIR) + "/tools/purge/kz_udelp";
    int first_free = 1;
    for (; first_free < argc; ++first_free) {
        const std::string option = argv[first_free];
        if (option == "--profiles" && first_free + 1 < argc) {
            profiles = std::atoi(argv[++first_free]);
        } else if (option == "--tool" && first_free + 1 < argc) {
            tool_source = argv[++first_free];
        } else if (option == "--make-only") {
            make_only = true;
        } else {
            break;
        }
    }
    if (profiles < 2 || profiles > 4000000) {
        (void)std::fprintf(  // the usage line on standard error: nowhere else to report to
            stderr,
            "usage: purge_bench [--profiles N] [--tool KZ_UDELP] [--make-only] [directory]\n");
        return 255;
    }
    const bool own_dir = argc <= first_free;
    std::mt19937 random(4242);
    std::filesystem::path dir =
        !own_dir ? std::filesystem::path(argv[first_free])
                 : std::filesystem::temp_directory_path() /
                       ("kz-purge-bench-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    const std::string base = dir.string() + "/";
    const std::string tool = base + "kz_udelp";
    std::filesystem::copy_file(tool_source, tool,
                               std::filesystem::copy_options::overwrite_existing);

    // Callers in random name order, as they first called; every other one stale.
    std::vector<int> order(profiles);
    for (int i = 0; i < profiles; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), random);
    const auto recent = static_cast<std::int32_t>(std::time(nullptr));  // today: kept by any count
    std::string data(static_cast<std::size_t>(profiles) * kz::kUserProfileSize, '\0');
    kz::IndexFile index{};
    const auto build_start = Clock::now();
    kz::index_create(base + "kz_user.idx", index, 0);
    for (int i = 0; i < profiles; ++i) {
        kz::UserProfile p;
        p.caller_name = "Caller " + std::to_string(order[i]);
        p.last_call = i % 2 == 0 ? 86400 * 365 : recent;
        for (std::size_t s = 0; s < 10; ++s) p.selections[s] = {std::to_string(s + 1), 'A'};
        const std::size_t at = static_cast<std::size_t>(i) * kz::kUserProfileSize;
        kz::encode_user_profile(p, kz::ByteSpan(reinterpret_cast<std::uint8_t*>(data.data()) + at,
                                                kz::kUserProfileSize));
        kz::IndexEntry entry{};
        if (!kz::set_entry_key(entry, p.caller_name)) return 1;
        entry.record = static_cast<std::int32_t>(at);
        if (kz::index_insert(entry, index) != 1) return 1;
    }
    kz::index_close(index);
    const double build_seconds = seconds_since(build_start);
    const std::string old_index = read_whole(base + "kz_user.idx");
    if (make_only) {
        // The pair alone, for timing kz_udelp by hand: copy it aside first, each run replaces it.
        if (!write_whole(base + "kz_user.dat", data)) return 1;
        std::printf("made %d profiles in %s\n", profiles, base.c_str());
        return 0;
    }

    std::vector<double> purge_times, copy_times;
    const std::string command = "\"" + tool + "\" 90 > /dev/null";
    for (int run = 0; run < kRuns; ++run) {
        if (!write_whole(base + "kz_user.dat", data) ||
            !write_whole(base + "kz_user.idx", old_index)) {
            // A diagnostic: nowhere to report its own failure.
            (void)std::fprintf(stderr, "cannot write the database in %s\n", base.c_str());
            return 1;
        }
        auto start = Clock::now();
        if (!copy_pair(base)) return 1;
        copy_times.push_back(seconds_since(start));
        start = Clock::now();
        if (std::system(command.c_str()) != 0) {
            // A diagnostic: nowhere to report its own failure.
            (void)std::fprintf(stderr, "kz_udelp failed\n");
            return 1;
        }
        purge_times.push_back(seconds_since(start));
        if (read_whole(base + "kz_user.dat").size() != data.size() / 2) {
            // A diagnostic: nowhere to report its own failure.
            (void)std::fprintf(stderr, "kz_udelp kept the wrong number of profiles\n");
            return 1;
        }
    }
    const double purge_s = median(purge_times), copy_s = median(copy_times);
    std::printf("profiles: %d (%zu bytes), removed: %d\n", profiles, data.size(), profiles / 2);
    std::printf("building the old index (in-process, for reference): %.3f s\n", build_seconds);
    std::printf("kz_udelp 90 (median of %d): %.3f s\n", kRuns, purge_s);
    std::printf("plain copy of kz_user.dat and kz_user.idx (median of %d): %.3f s\n", kRuns,
                copy_s);
    std::printf("ratio purge / copy: %.1f\n", purge_s / copy_s);
    if (own_dir) std::filesystem::remove_all(dir);
    return 0;
}
