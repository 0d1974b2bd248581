// kz_check and kz_check --repair on a profile database of 100 000 callers (or as many as
// asked), against plain copies of the same pair of files in the same run, with the peak
// resident memory of each run.
//
// The database is the door's: callers in random name order, each indexed at its record as it
// first called; one caller in a thousand has an older copy of its record earlier in the file (a
// door that died before its new record reached the index), so the check notes it and the
// repair tells which record keeps the entry. Two plain copies read and write every byte of
// kz_user.dat and kz_user.idx in 256-record pieces: one without flushes (the bound for the
// check, which writes nothing), one that flushes what the repair flushes (both new files, and
// the directory after each; the bound for the repair, as for the purge).
//
// The peak memory is the system's count for each child (getrusage): it includes what the
// bench itself held when it started the child, a few megabytes, as the bench keeps the
// database on disk only.
//
// Usage: check_bench [--profiles N] [--runs N] [--tool KZ_CHECK] [directory]
//        (default 100 000 profiles, 5 runs, in a fresh directory under the system's temporary
//        one; --tool times another build's kz_check)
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
#include "testsupport/test_support.h"

#ifndef KZ_BUILD_DIR
#define KZ_BUILD_DIR "."
#endif

namespace {

constexpr std::size_t kChunk = 256 * kz::kUserProfileSize;
constexpr int kOlderCopyEvery = 1000;

using kz::bench::Clock;
using kz::bench::copy_file;
using kz::bench::seconds_since;
using kz::bench::write_whole;

// A file's length and an FNV-1a digest of its bytes, read in pieces.
std::string file_digest(const std::string& name) {
    const int fd =
        kz::platform::open_file(name, kz::platform::Access::read, kz::platform::Create::never);
    if (fd < 0) return {};
    std::vector<unsigned char> chunk(kChunk);
    std::uint64_t digest = 14695981039346656037u;
    std::int64_t length = 0;
    for (long got; (got = kz::platform::read_file(fd, chunk.data(), chunk.size())) > 0;) {
        for (long i = 0; i < got; ++i)
            digest = (digest ^ chunk[static_cast<std::size_t>(i)]) * 1099511628211u;
        length += got;
        if (static_cast<std::size_t>(got) < chunk.size()) break;
    }
    (void)kz::platform::close_file(fd);  // read only
    return std::to_string(length) + ":" + std::to_string(digest);
}

bool copy_pair(const std::string& base, bool flush) {
    const bool data = copy_file(base + "kz_user.dat", base + "copy.dat", flush) &&
                      (!flush || kz::platform::sync_directory_of(base + "copy.dat") == 0);
    return data && copy_file(base + "kz_user.idx", base + "copy.idx", flush) &&
           (!flush || kz::platform::sync_directory_of(base + "copy.idx") == 0);
}

struct Series {
    std::vector<double> values;
    double median() const {
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
    double low() const { return *std::min_element(values.begin(), values.end()); }
    double high() const { return *std::max_element(values.begin(), values.end()); }
};

void print_series(const char* what, const Series& s, const char* unit) {
    std::printf("%-44s median %.3f%s (%.3f-%.3f)\n", what, s.median(), unit, s.low(), s.high());
}

// The pair: `profiles` records, the index made by the library as the door makes it.
bool make_database(int profiles, const std::string& base, std::string& data) {
    std::mt19937 random(4242);
    std::vector<int> order(static_cast<std::size_t>(profiles));
    for (int i = 0; i < profiles; ++i) order[static_cast<std::size_t>(i)] = i;
    std::shuffle(order.begin(), order.end(), random);
    const auto today = static_cast<std::int32_t>(std::time(nullptr));
    kz::IndexFile index{};
    kz::index_create(base + "kz_user.idx", index, 0);
    const auto add = [&](int caller, std::int32_t last_call, bool indexed) {
        kz::UserProfile p;
        p.caller_name = "Caller " + std::to_string(caller);
        p.last_call = last_call;
        for (std::size_t s = 0; s < 10; ++s) p.selections[s] = {std::to_string(s + 1), 'A'};
        const std::size_t at = data.size();
        data.resize(at + kz::kUserProfileSize);
        kz::encode_user_profile(p, kz::ByteSpan(reinterpret_cast<std::uint8_t*>(data.data()) + at,
                                                kz::kUserProfileSize));
        if (!indexed) return true;
        kz::IndexEntry entry{};
        if (!kz::set_entry_key(entry, p.caller_name)) return false;
        entry.record = static_cast<std::int32_t>(at);
        return kz::index_insert(entry, index) == 1;
    };
    for (int i = 0; i < profiles; ++i) {
        const int caller = order[static_cast<std::size_t>(i)];
        if (caller % kOlderCopyEvery == 1 && !add(caller, today - 86400, false)) return false;
        if (!add(caller, today - i % 86400, true)) return false;
    }
    kz::index_close(index);
    return write_whole(base + "kz_user.dat", data) && write_whole(base + "kz_area.dat", "");
}

}  // namespace

int main(int argc, char** argv) {
    int profiles = 100000;
    int runs = 5;
    std::string tool_source = std::string(KZ_BUILD_DIR) + "/tools/check/kz_check";
    int first_free = 1;
    for (; first_free < argc; ++first_free) {
        const std::string option = argv[first_free];
        if (option == "--profiles" && first_free + 1 < argc) {
            profiles = std::atoi(argv[++first_free]);
        } else if (option == "--runs" && first_free + 1 < argc) {
            runs = std::atoi(argv[++first_free]);
        } else if (option == "--tool" && first_free + 1 < argc) {
            tool_source = argv[++first_free];
        } else {
            break;
        }
    }
    if (profiles < 2 || profiles > 4000000 || runs < 1 || runs > 100) {
        (void)std::fprintf(  // the usage line on standard error: nowhere else to report to
            stderr, "usage: check_bench [--profiles N] [--runs N] [--tool KZ_CHECK] [directory]\n");
        return 255;
    }
    const bool own_dir = argc <= first_free;
    const std::filesystem::path dir =
        !own_dir ? std::filesystem::path(argv[first_free])
                 : std::filesystem::temp_directory_path() /
                       ("kz-check-bench-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    const std::string base = dir.string() + "/";
    const std::string tool = base + "kz_check";
    std::filesystem::copy_file(tool_source, tool,
                               std::filesystem::copy_options::overwrite_existing);
    std::size_t data_size = 0;
    {
        std::string data;
        if (!make_database(profiles, base, data) ||
            !copy_file(base + "kz_user.dat", base + "pair.dat", false) ||
            !copy_file(base + "kz_user.idx", base + "pair.idx", false)) {
            // A diagnostic: nowhere to report its own failure.
            (void)std::fprintf(stderr, "cannot make the database in %s\n", base.c_str());
            return 1;
        }
        data_size = data.size();
    }
    const std::string data_digest = file_digest(base + "pair.dat");
    const std::string index_digest = file_digest(base + "pair.idx");

    Series check_s, repair_s, copy_s, flushed_copy_s, check_rss, repair_rss;
    Series check_ratio, repair_ratio;
    kz::testing::ProcessOptions options;
    options.cwd = base;
    options.timeout_seconds = 600;
    for (int run = 0; run < runs; ++run) {
        if (!copy_file(base + "pair.dat", base + "kz_user.dat", false) ||
            !copy_file(base + "pair.idx", base + "kz_user.idx", false)) {
            // A diagnostic: nowhere to report its own failure.
            (void)std::fprintf(stderr, "cannot write the database in %s\n", base.c_str());
            return 1;
        }
        auto start = Clock::now();
        if (!copy_pair(base, false)) return 1;
        copy_s.values.push_back(seconds_since(start));
        start = Clock::now();
        const kz::testing::ProcessResult check = kz::testing::run_process({tool}, options);
        check_s.values.push_back(seconds_since(start));
        start = Clock::now();
        if (!copy_pair(base, true)) return 1;
        flushed_copy_s.values.push_back(seconds_since(start));
        start = Clock::now();
        const kz::testing::ProcessResult repair =
            kz::testing::run_process({tool, "--repair", "0"}, options);
        repair_s.values.push_back(seconds_since(start));
        if (check.exit_code != 0 || repair.exit_code != 0 ||
            file_digest(base + "kz_user.dat") != data_digest) {
            // A diagnostic: nowhere to report its own failure.
            (void)std::fprintf(stderr, "kz_check failed (%d, %d):\n%s%s\n", check.exit_code,
                               repair.exit_code, check.out.c_str(), repair.out.c_str());
            return 1;
        }
        check_rss.values.push_back(static_cast<double>(check.peak_rss_kb) / 1024);
        repair_rss.values.push_back(static_cast<double>(repair.peak_rss_kb) / 1024);
        check_ratio.values.push_back(check_s.values.back() / copy_s.values.back());
        repair_ratio.values.push_back(repair_s.values.back() / flushed_copy_s.values.back());
    }
    std::printf("profiles: %d records (%zu bytes), index %s (length:digest), %d runs\n",
                static_cast<int>(data_size / kz::kUserProfileSize), data_size, index_digest.c_str(),
                runs);
    print_series("kz_check:", check_s, " s");
    print_series("plain copy, no flushes:", copy_s, " s");
    print_series("ratio check / copy (run by run):", check_ratio, "");
    print_series("kz_check --repair:", repair_s, " s");
    print_series("plain copy, flushed as the repair flushes:", flushed_copy_s, " s");
    print_series("ratio repair / flushed copy (run by run):", repair_ratio, "");
    print_series("peak RSS of the check:", check_rss, " MB");
    print_series("peak RSS of the repair:", repair_rss, " MB");
    if (own_dir) std::filesystem::remove_all(dir);
    return 0;
}
