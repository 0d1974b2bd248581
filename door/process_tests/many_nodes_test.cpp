// Many nodes under load: door processes on many task numbers at once, each running calls in a
// row against one profile database and one set of message areas, first-time and returning
// callers mixed, some names on two nodes at once, every call selecting areas and downloading
// (local mode) so that the last-read files are written by many nodes together.
//
// The size comes from the environment so that scripts/many-nodes.sh can run the full load:
//   KZ_MANY_NODES (default 6), KZ_MANY_CALLS (default 8 calls per node),
//   KZ_MANY_KILLS=1 also kills doors at random moments (kill -9) while the load runs.
// A third run purges the profiles every few seconds while the load runs, with stale callers
// seeded before each purge so that records really move under the nodes.
// The tests assert only invariants; the counts and the rate are printed and recorded.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/le_codec.h"
#include "common/user_profile.h"
#include "door/run/door_options.h"
#include "door/testing/door_test_support.h"
#include "index/index_check.h"
#include "testsupport/test_support.h"

namespace kz::door {
namespace {

using kz::testing::exists;
using kz::testing::read_bytes;
using kz::testing::TempDir;
using kz::testing::write_bytes;

constexpr int kNames = 40;  // callers shared by all nodes

std::string caller_name(int number) {
    return "Load caller " + std::to_string(number);
}

std::string caller_record(int number) {
    return test::keyboard_caller_record(caller_name(number),
                                        static_cast<std::uint16_t>(number + 1));
}

// The keys of one call: toggle three areas (a returning caller's selection goes off and on
// from call to call), leave the menus (saving), download (a key to start it, one for the
// key wait after it or after "nothing to do"), quit.
const std::string kCallKeys = "CA+1 2 3\rQQD  Q";

// The door directory: the sample BBS, its area file and a control file for the load.
struct Board {
    TempDir dir;
    std::string kzp = dir.file("kzp");
    Board() {
        test::make_keyboard_board(dir, "door/kzp");
        write_bytes(dir.file("keys"), kCallKeys);
    }
    std::string lastuser(int task) const {
        return dir.file("lastus" + task_name_piece(task) + ".bbs");
    }
};

// One node: runs `calls` calls in a row on task `task`, each with a caller picked from the
// shared names, and writes each call's exit code (128 + signal when killed) to `codes`.
// Runs in a child process of its own, so that its forks come from a single-threaded process.
// With `gap_ms`, the node is idle for up to that long between calls, as a line is between
// callers, and its doors are the test build with a clock ten times as fast (a call's key waits
// take a tenth of their time). Each line of `codes` is "caller exit-code start-time".
[[noreturn]] void run_node(const Board& board, int task, int calls, const std::string& codes,
                           int gap_ms = 0) {
    std::mt19937 random(static_cast<std::mt19937::result_type>(task) * 7919u);
    const std::string task_option = "-T" + std::to_string(task);
    const std::string program = gap_ms > 0 ? board.dir.file("kzp_test") : board.kzp;
    if (gap_ms > 0) ::setenv("KZ_TEST_CLOCK_SCALE", "10", 1);
    std::vector<char*> args = {const_cast<char*>(program.c_str()), const_cast<char*>("-K"),
                               const_cast<char*>(task_option.c_str()), nullptr};
    const std::string keys = board.dir.file("keys");
    const int codes_fd = ::open(codes.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The BBS starts its doors in its own directory, where the caller records lie.
    if (codes_fd < 0 || ::chdir(board.dir.path().c_str()) != 0) ::_exit(1);
    for (int call = 0; call < calls; ++call) {
        const int caller = static_cast<int>(random() % kNames);
        if (gap_ms > 0) ::usleep(static_cast<useconds_t>(random() % gap_ms) * 1000);
        write_bytes(board.lastuser(task), caller_record(caller));
        const long started = static_cast<long>(std::time(nullptr));
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int in = ::open(keys.c_str(), O_RDONLY);
            const int out = ::open("/dev/null", O_WRONLY);
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::dup2(out, 2);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        const std::string line = std::to_string(caller) + " " + std::to_string(code) + " " +
                                 std::to_string(started) + "\n";
        (void)!::write(codes_fd, line.data(), line.size());
    }
    ::close(codes_fd);
    ::_exit(0);
}

// The door processes running now: every process whose program is the board's kzp.
std::vector<pid_t> running_doors(const std::string& kzp) {
    std::vector<pid_t> doors;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return doors;
    while (const dirent* entry = ::readdir(proc)) {
        const pid_t pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        std::array<char, 4096> target{};
        const std::string link = "/proc/" + std::to_string(pid) + "/exe";
        const ssize_t length = ::readlink(link.c_str(), target.data(), target.size() - 1);
        if (length > 0 && std::string(target.data(), static_cast<std::size_t>(length)) == kzp)
            doors.push_back(pid);
    }
    ::closedir(proc);
    return doors;
}

struct LoadResult {
    std::map<int, int> exit_codes;    // exit code -> calls
    std::set<int> callers_served;     // callers with at least one call ending 0
    std::map<int, long> last_served;  // caller -> start time of the latest call ending 0
    std::map<int, int> calls_served;  // caller -> their calls ending 0
    int calls = 0;
    double seconds = 0;
    int kills = 0;
};

// Between the nodes' calls, while `purging`: a stale caller is seeded (a call whose clock
// stands 200 days back), then the purge runs, every 1 to 2 seconds.
struct Purging {
    int rounds = 0;
    int removed = 0;  // purges that removed profiles (records moved)
    int timed_out = 0;
    std::vector<std::string> problems;
};

void seed_stale_caller(const Board& board, int number) {
    write_bytes(board.lastuser(99),
                test::keyboard_caller_record("Stale caller " + std::to_string(number), 200));
    kz::testing::ProcessOptions options;
    options.cwd = board.dir.path();
    options.stdin_bytes = "Q";
    options.env = {"KZ_TEST_CLOCK_OFFSET=" + std::to_string(-200 * 86400)};
    (void)kz::testing::run_process({board.dir.file("kzp_test"), "-K", "-T99"}, options);
}

void purge_once(const Board& board, Purging& purging) {
    seed_stale_caller(board, purging.rounds);
    const kz::testing::ProcessResult r =
        kz::testing::run_process({board.dir.file("kz_udelp"), "90", "1"});
    ++purging.rounds;
    if (r.exit_code == 0 && r.out.find("Done!") != std::string::npos)
        ++purging.removed;
    else if (r.exit_code == 255 && r.out.find("Callers were using KZ") != std::string::npos)
        ++purging.timed_out;
    else
        purging.problems.push_back(std::to_string(r.exit_code) + ": " + r.out);
}

LoadResult run_load(Board& board, int nodes, int calls, bool kill_doors,
                    Purging* purging = nullptr) {
    LoadResult result;
    const auto start = std::chrono::steady_clock::now();
    std::vector<pid_t> drivers;
    for (int task = 1; task <= nodes; ++task) {
        const pid_t pid = ::fork();
        if (pid == 0)
            run_node(board, task, calls, board.dir.file("codes" + std::to_string(task)),
                     purging != nullptr ? 1000 : 0);
        drivers.push_back(pid);
    }
    std::mt19937 random(20261222);
    for (std::size_t ended = 0; ended < drivers.size();) {
        int status = 0;
        const bool busy = kill_doors || purging != nullptr;
        const pid_t done = ::waitpid(-1, &status, busy ? WNOHANG : 0);
        if (done > 0) {
            if (std::find(drivers.begin(), drivers.end(), done) != drivers.end()) ++ended;
            continue;
        }
        if (purging != nullptr) {
            ::usleep(1'000'000 + random() % 1'000'000);
            purge_once(board, *purging);
            continue;
        }
        if (!kill_doors) continue;
        // Now and then one running door, whatever it is doing (the lock held or not).
        ::usleep(100'000 + random() % 150'000);
        const std::vector<pid_t> doors = running_doors(board.kzp);
        if (!doors.empty() && ::kill(doors[random() % doors.size()], SIGKILL) == 0) ++result.kills;
    }
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (int task = 1; task <= nodes; ++task) {
        std::FILE* codes = std::fopen(board.dir.file("codes" + std::to_string(task)).c_str(), "r");
        if (codes == nullptr) continue;
        int caller = 0, code = 0;
        long started = 0;
        while (std::fscanf(codes, "%d %d %ld", &caller, &code, &started) == 3) {
            ++result.calls;
            ++result.exit_codes[code];
            if (code == 0) {
                result.callers_served.insert(caller);
                result.last_served[caller] = std::max(result.last_served[caller], started);
                ++result.calls_served[caller];
            }
        }
        (void)std::fclose(codes);  // read only
    }
    return result;
}

// The profile file's records by name: how many records each name has.
std::map<std::string, int> profile_counts(const std::string& data) {
    std::map<std::string, int> counts;
    for (std::size_t at = 0; at + kUserProfileSize <= data.size(); at += kUserProfileSize)
        ++counts[decode_user_profile(
                     ConstByteSpan(reinterpret_cast<const std::uint8_t*>(data.data()) + at,
                                   kUserProfileSize))
                     .caller_name];
    return counts;
}

void report(const LoadResult& r, const char* what) {
    std::printf("%s: %d calls in %.1f s (%.1f calls/s), exit 0: %d, exit 254: %d, kills: %d\n",
                what, r.calls, r.seconds, r.seconds > 0 ? r.calls / r.seconds : 0.0,
                r.exit_codes.count(0) ? r.exit_codes.at(0) : 0,
                r.exit_codes.count(254) ? r.exit_codes.at(254) : 0, r.kills);
    ::testing::Test::RecordProperty("calls", r.calls);
    ::testing::Test::RecordProperty("calls_per_second", static_cast<int>(r.calls / r.seconds));
    ::testing::Test::RecordProperty("busy_254", r.exit_codes.count(254) ? r.exit_codes.at(254) : 0);
    ::testing::Test::RecordProperty("kills", r.kills);
}

TEST(ManyNodes, EveryCallerEndsWithOneProfileAndEveryCallEndsNormally) {
    Board board;
    const int nodes = kz::testing::number_setting("KZ_MANY_NODES", 6);
    const int calls = kz::testing::number_setting("KZ_MANY_CALLS", 8);
    const LoadResult r = run_load(board, nodes, calls, false);
    report(r, "many nodes");
    ASSERT_EQ(nodes * calls, r.calls);
    for (const auto& [code, count] : r.exit_codes)
        EXPECT_TRUE(code == 0 || code == 254) << count << " calls ended with " << code;
    EXPECT_FALSE(exists(board.dir.file("kz.sem")));

    const std::string data = read_bytes(board.dir.file("kz_user.dat"));
    const std::map<std::string, int> counts = profile_counts(data);
    for (const auto& [name, count] : counts) EXPECT_EQ(1, count) << name;
    for (int caller : r.callers_served) EXPECT_EQ(1u, counts.count(caller_name(caller)));
    const IndexCheck check = check_index_file(board.dir.file("kz_user.idx"));
    ASSERT_TRUE(check.ok) << check.problem;
    ASSERT_EQ(counts.size(), check.entries.size());
    // Every caller's word in the shared last-read files survived the other nodes' writes: it
    // is 0 (never downloaded there) or the area's highest message, which a download reaches.
    // A caller whose only call ended 0 made their profile in it (a call turned away at the
    // lock, 254, never reaches the profile), so that call selected the three areas and
    // downloaded them: then each area's highest is reached at least once. Without such a
    // caller (all calls turned away, say) nothing says a download happened.
    bool some_first_call_served = false;
    for (const auto& [caller, served] : r.calls_served) some_first_call_served |= served == 1;
    for (const std::string area : {"1", "2", "3"}) {
        const std::string folder = board.dir.file("msg/" + area + "/");
        int highest = 0;
        while (exists(folder + std::to_string(highest + 1) + ".MSG")) ++highest;
        const std::string words = read_bytes(folder + "LASTREAD.BBS");
        int reached = 0;
        for (int caller = 0; caller < kNames; ++caller) {
            // One 16-bit word per last-read slot; the caller's slot is their number + 1.
            const std::size_t at = static_cast<std::size_t>(caller + 1) * 2;
            if (at + 2 > words.size()) continue;
            const int word = get_i16(
                ConstByteSpan(reinterpret_cast<const std::uint8_t*>(words.data()), words.size()),
                at);
            EXPECT_TRUE(word == 0 || word == highest)
                << "area " << area << " caller " << caller << ": " << word << " of " << highest;
            reached += word == highest ? 1 : 0;
        }
        if (some_first_call_served) {
            EXPECT_GT(reached, 0) << "area " << area;
        }
    }
    for (const auto& [name, position] : check.entries) {
        ASSERT_LE(static_cast<std::size_t>(position) + kUserProfileSize, data.size());
        EXPECT_EQ(name,
                  decode_user_profile(
                      ConstByteSpan(reinterpret_cast<const std::uint8_t*>(data.data()) + position,
                                    kUserProfileSize))
                      .caller_name);
    }
}

TEST(ManyNodes, DoorsKilledAtRandomLoseNoProfileAndBlockNoCall) {
    if (kz::testing::number_setting("KZ_MANY_KILLS", 1) == 0) GTEST_SKIP() << "KZ_MANY_KILLS=0";
    Board board;
    const int nodes = kz::testing::number_setting("KZ_MANY_NODES", 6);
    const int calls = kz::testing::number_setting("KZ_MANY_CALLS", 8);
    const LoadResult r = run_load(board, nodes, calls, true);
    report(r, "many nodes with kills");
    ASSERT_EQ(nodes * calls, r.calls);
    for (const auto& [code, count] : r.exit_codes)
        EXPECT_TRUE(code == 0 || code == 254 || code == 128 + SIGKILL)
            << count << " calls ended with " << code;

    // Every caller served once still has a profile.
    const std::map<std::string, int> counts =
        profile_counts(read_bytes(board.dir.file("kz_user.dat")));
    for (int caller : r.callers_served) EXPECT_EQ(1u, counts.count(caller_name(caller)));
    // A lock left by a killed holder turns no later caller away: the next call goes in.
    write_bytes(board.lastuser(1), caller_record(0));
    kz::testing::ProcessOptions options;
    options.cwd = board.dir.path();
    options.stdin_bytes = "Q";
    options.timeout_seconds = 60;
    const auto after = kz::testing::run_process({board.kzp, "-K", "-T1"}, options);
    EXPECT_EQ(0, after.exit_code) << after.out;
    EXPECT_FALSE(exists(board.dir.file("kz.sem")));
    // The index is sound after the kills. It has no journal, but it writes its blocks only in
    // the few microseconds of a close, and no kill has yet been seen to land between them
    // (docs/robustness.md); a kill that did would show here as the checker's problem.
    const IndexCheck check = check_index_file(board.dir.file("kz_user.idx"), true);
    EXPECT_TRUE(check.ok) << "index after " << r.kills << " kills: " << check.problem;
}

TEST(ManyNodes, PurgesEveryFewSecondsLoseNoProfileAndNoSave) {
    Board board;
    kz::testing::copy_file(kz::testing::built_program("door/kzp_test"), board.dir.file("kzp_test"));
    kz::testing::copy_file(kz::testing::built_program("tools/purge/kz_udelp"),
                           board.dir.file("kz_udelp"));
    // The lines are idle now and then between calls: the purge needs moments when no line
    // has a call.
    // A stale caller in front of every node's caller: the first purge moves them all.
    Purging purging;
    seed_stale_caller(board, 1000);
    const int nodes = kz::testing::number_setting("KZ_MANY_NODES", 6);
    const int calls = kz::testing::number_setting("KZ_MANY_CALLS", 8);
    const LoadResult r = run_load(board, nodes, calls, false, &purging);
    report(r, "many nodes with purges");
    std::printf("purges: %d, removing: %d, timed out: %d\n", purging.rounds, purging.removed,
                purging.timed_out);
    RecordProperty("purges", purging.rounds);
    RecordProperty("purges_removing", purging.removed);
    ASSERT_EQ(nodes * calls, r.calls);
    for (const auto& [code, count] : r.exit_codes)
        EXPECT_TRUE(code == 0 || code == 254) << count << " calls ended with " << code;
    for (const std::string& problem : purging.problems) ADD_FAILURE() << problem;
    EXPECT_GT(purging.removed, 0);

    // One more purge with the nodes at rest: every stale caller goes, every served one stays.
    purge_once(board, purging);
    const std::string data = read_bytes(board.dir.file("kz_user.dat"));
    const std::map<std::string, int> counts = profile_counts(data);
    for (const auto& [name, count] : counts) {
        EXPECT_EQ(1, count) << name;
        EXPECT_EQ(std::string::npos, name.find("Stale")) << name;
    }
    const IndexCheck check = check_index_file(board.dir.file("kz_user.idx"));
    ASSERT_TRUE(check.ok) << check.problem;
    ASSERT_EQ(counts.size(), check.entries.size());
    std::map<std::string, UserProfile> found;
    for (const auto& [name, position] : check.entries) {
        ASSERT_LE(static_cast<std::size_t>(position) + kUserProfileSize, data.size());
        found[name] = decode_user_profile(ConstByteSpan(
            reinterpret_cast<const std::uint8_t*>(data.data()) + position, kUserProfileSize));
        EXPECT_EQ(name, found[name].caller_name);
    }
    // Every served caller's latest call is stamped: its save was not lost to a purge.
    for (const auto& [caller, started] : r.last_served) {
        const auto profile = found.find(caller_name(caller));
        ASSERT_NE(found.end(), profile) << caller_name(caller);
        EXPECT_GE(profile->second.last_call, started) << caller_name(caller);
    }
}

}  // namespace
}  // namespace kz::door
