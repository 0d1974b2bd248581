// The door's start-up: kzp -K on a board of 1 296 areas and 100 000 profiles, with standard
// input at its end, so that it reads the control file and the caller record, loads the area
// table, finds and stamps the caller's profile, draws the main menu and ends at its first key
// wait. Measured against the bound of reading what it must read: cat of kzp.ctl, the caller
// record and kz_area.dat into /dev/null. Both are started directly as processes (no shell),
// in turns, in one run; the medians are compared.
//
// Usage: startup_bench [directory]   (default: a fresh directory under the system's temporary one)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bbs/caller_record.h"
#include "common/area_record.h"
#include "common/user_profile.h"
#include "index/index.h"
#include "platform/file.h"
#include "platform/program.h"

#ifndef KZ_BUILD_DIR
#define KZ_BUILD_DIR "."
#endif

namespace {

constexpr int kProfiles = 100000;
constexpr int kAreas = 1296;
constexpr int kRuns = 21;
const char* const kDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";  // 36 x 36 = 1 296 names

using Clock = std::chrono::steady_clock;

bool write_whole(const std::string& name, const std::string& bytes) {
    const int fd =
        kz::platform::open_file(name, kz::platform::Access::write, kz::platform::Create::truncate);
    if (fd < 0) return false;
    const bool ok =
        kz::platform::write_file(fd, bytes.data(), bytes.size()) == static_cast<long>(bytes.size());
    return kz::platform::close_file(fd) == 0 && ok;
}

kz::ByteSpan span_of(std::string& bytes, std::size_t at, std::size_t size) {
    return kz::ByteSpan(reinterpret_cast<std::uint8_t*>(bytes.data()) + at, size);
}

std::string area_file() {
    std::string bytes(kAreas * kz::kAreaRecordSize, '\0');
    for (int i = 0; i < kAreas; ++i) {
        kz::AreaRecord area;
        area.name = {kDigits[i / 36], kDigits[i % 36]};
        area.path = "msg\\" + area.name + "\\";
        area.desc = "Benchmark area " + area.name;
        area.attr = i % 3 == 0 ? kz::kAreaAttrEchomail : 0;
        kz::encode_area_record(
            area,
            span_of(bytes, static_cast<std::size_t>(i) * kz::kAreaRecordSize, kz::kAreaRecordSize));
    }
    return bytes;
}

// kz_user.dat and kz_user.idx with callers "Caller 0" .. "Caller 99999" in random order.
bool write_profiles(const std::string& base) {
    std::mt19937 random(1296);
    std::vector<int> order(kProfiles);
    for (int i = 0; i < kProfiles; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), random);
    std::string data(kProfiles * kz::kUserProfileSize, '\0');
    kz::IndexFile index{};
    if (kz::index_create(base + "kz_user.idx", index, 0) != 1) return false;
    for (int i = 0; i < kProfiles; ++i) {
        kz::UserProfile p;
        p.caller_name = "Caller " + std::to_string(order[i]);
        for (std::size_t s = 0; s < 20; ++s) p.selections[s] = {std::string{kDigits[s], 'A'}, 'A'};
        const std::size_t at = static_cast<std::size_t>(i) * kz::kUserProfileSize;
        kz::encode_user_profile(p, span_of(data, at, kz::kUserProfileSize));
        kz::IndexEntry entry{};
        if (!kz::set_entry_key(entry, p.caller_name)) return false;
        entry.record = static_cast<std::int32_t>(at);
        if (kz::index_insert(entry, index) != 1) return false;
    }
    return kz::index_close(index) == 1 && write_whole(base + "kz_user.dat", data);
}

std::string caller_record() {
    kz::door::CallerRecord r;
    r.user_name = "Caller 54321";
    r.minutes_left = 60;
    r.user_flags = 0x0020;
    r.privilege = 2;
    r.screen_lines = 24;
    std::string bytes(kz::door::kCallerRecordSize, '\0');
    kz::door::encode_caller_record(r, span_of(bytes, 0, bytes.size()));
    return bytes;
}

// Seconds the program took from its start to its end; negative when it did not end with 0.
double timed_run(const std::string& path, const std::vector<std::string>& arguments) {
    kz::platform::ProgramStart start;
    start.path = path;
    start.arguments = arguments;
    start.input = kz::platform::null_stream();
    start.output = kz::platform::null_stream();
    const auto began = Clock::now();
    const kz::platform::ProgramEnd end = kz::platform::run_program(start);
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    if (!end.succeeded())
        // A diagnostic: nowhere to report its own failure.
        (void)std::fprintf(stderr, "%s: start error %d, status %d, signal %d\n", path.c_str(),
                           end.start_error, end.exit_status, end.signal);
    return end.succeeded() ? seconds : -1.0;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path dir =
        argc > 1 ? std::filesystem::path(argv[1])
                 : std::filesystem::temp_directory_path() /
                       ("kz-startup-bench-" + std::to_string(std::random_device{}()));
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    const std::string base = dir.string() + "/";
    std::filesystem::copy_file(std::string(KZ_BUILD_DIR) + "/door/kzp", base + "kzp",
                               std::filesystem::copy_options::overwrite_existing, error);
    // The caller record is looked for in lastuser_path, else in the current directory.
    const std::string control = "lastuser_path " + base +
                                "\npacker ZIP Z :Zip archive\nprotocol Z :Zmodem\n"
                                "protocol X :Xmodem\nmsg_limit Normal 200\n";
    if (error || !write_whole(base + "kzp.ctl", control) ||
        !write_whole(base + "lastuser.bbs", caller_record()) ||
        !write_whole(base + "kz_area.dat", area_file()) || !write_profiles(base)) {
        // A diagnostic: nowhere to report its own failure.
        (void)std::fprintf(stderr, "cannot make the board in %s\n", base.c_str());
        return 1;
    }
    const std::string cat = kz::platform::find_on_path("cat");
    if (cat.empty()) {
        // A diagnostic: nowhere to report its own failure.
        (void)std::fprintf(stderr, "no cat on PATH\n");
        return 1;
    }

    std::vector<double> door_times, bound_times;
    for (int run = 0; run < kRuns; ++run) {
        const double door = timed_run(base + "kzp", {base + "kzp", "-K"});
        const double bound =
            timed_run(cat, {"cat", base + "kzp.ctl", base + "lastuser.bbs", base + "kz_area.dat"});
        if (door < 0 || bound < 0) {
            // A diagnostic: nowhere to report its own failure.
            (void)std::fprintf(stderr, "a run failed (door %.3f, cat %.3f)\n", door, bound);
            return 1;
        }
        door_times.push_back(door);
        bound_times.push_back(bound);
    }
    const double door_s = median(door_times), bound_s = median(bound_times);
    std::printf("areas: %d, profiles: %d\n", kAreas, kProfiles);
    std::printf("kzp -K to its first key wait (median of %d): %.2f ms\n", kRuns, door_s * 1000);
    std::printf("cat kzp.ctl lastuser.bbs kz_area.dat (median of %d): %.2f ms\n", kRuns,
                bound_s * 1000);
    std::printf("ratio door / cat: %.2f\n", door_s / bound_s);
    if (argc <= 1) std::filesystem::remove_all(dir, error);
    return 0;
}
