/*
 * Turns environment settings into a clock and a fault plan that the platform layer uses for the
 * rest of the run. The clock is set up first, then at most one plan: one that makes a chosen file
 * call fail, or one that raises a signal just before it. The objects live in globals because the
 * platform is handed plain pointers to them. When a count is asked for as well, an exit handler
 * takes the plan out and writes how many calls it counted. A setting that does not parse ends the
 * program on the spot, so a test cannot run on with half its settings.
 */
#include "testsupport/test_hooks.h"

#include <signal.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/faults.h"

namespace kz::testing {

namespace {

// _Exit runs neither exit handlers nor static destructors, so the program stops here with nothing
// further done.
[[noreturn]] void bad_setting(const char* name) {
    // A diagnostic: nowhere to report its own failure.
    (void)std::fprintf(stderr, "test hooks: bad setting %s\n", name);
    std::_Exit(99);
}

// Takes the whole text or nothing: "12x" leaves end at the x, "" leaves end at text, and a value
// out of range sets errno, which is cleared first so that an older error is not mistaken for one.
long long number_or(const char* text, const char* name) {
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0') bad_setting(name);
    return value;
}

// Sleeps 1/scale of each pause and lets the clock run ahead by the rest.
class ScaledClock final : public platform::Clock {
  public:
    // The scale must be at least 1, which the installer checks, since pauses are divided by it.
    // The offset comes in seconds and is kept in milliseconds.
    ScaledClock(long long scale, long long offset) : scale_(scale), offset_ms_(offset * 1000) {}
    platform::TimeSeconds now() override {
        timespec t{};
        ::clock_gettime(CLOCK_REALTIME, &t);
        const long long real_ms = static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
        // Summed in milliseconds and cut to seconds last, so that many short skipped pauses still
        // add up to whole seconds.
        return (real_ms + offset_ms_ + skipped_ms_) / 1000;
    }
    void sleep_ms(int milliseconds) override {
        if (milliseconds <= 0) return;
        // At scale 10 a pause of 15000 ms sleeps 1500 and adds 13500 to skipped_ms_, so now()
        // moves on by 15 seconds in all. A pause shorter than the scale does not sleep but still
        // counts in full.
        const long long real = milliseconds / scale_;
        skipped_ms_ += milliseconds - real;
        timespec left{static_cast<time_t>(real / 1000), static_cast<long>(real % 1000) * 1000000L};
        // A signal cuts the sleep short and leaves the remaining time in left, which the next turn
        // sleeps.
        while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
    }

    // For a wait the caller does itself: returns the shortened length and moves the clock ahead by
    // the rest at once, before that wait has begun.
    int timer_length_ms(int milliseconds) override {
        if (milliseconds <= 0) return 0;
        skipped_ms_ += milliseconds - milliseconds / scale_;
        return static_cast<int>(milliseconds / scale_);
    }

  private:
    long long scale_;
    long long offset_ms_;
    long long skipped_ms_ = 0;
};

// The loop also runs with at equal to the size, so an empty list or a trailing comma gives an
// empty word, which is refused like an unknown name. "read,write" yields two words and ends with
// at = 11, past the size of 10.
std::uint32_t fault_points(const std::string& list) {
    struct Named {
        const char* name;
        std::uint32_t bits;
    };
    static const Named kNames[] = {
        {"open", platform::kFaultOpen},     {"read", platform::kFaultRead},
        {"write", platform::kFaultWrite},   {"seek", platform::kFaultSeek},
        {"rename", platform::kFaultRename}, {"remove", platform::kFaultRemove},
        {"resize", platform::kFaultResize}, {"sync", platform::kFaultSync},
        {"close", platform::kFaultClose},   {"io", platform::kFaultIo},
    };
    std::uint32_t points = 0;
    std::size_t at = 0;
    while (at <= list.size()) {
        std::size_t end = list.find(',', at);
        if (end == std::string::npos) end = list.size();
        const std::string word = list.substr(at, end - at);
        bool known = false;
        for (const Named& n : kNames) {
            if (word == n.name) {
                points |= n.bits;
                known = true;
            }
        }
        if (!known) bad_setting("KZ_TEST_FAULT");
        at = end + 1;
    }
    return points;
}

int error_number(const std::string& text) {
    if (text == "EIO") return EIO;
    if (text == "ENOSPC") return ENOSPC;
    if (text == "EACCES") return EACCES;
    return static_cast<int>(number_or(text.c_str(), "KZ_TEST_FAULT"));
}

// Kills the program with SIGKILL just before the nth call among `points` (on files of
// `only_name`, when given), as a crash or the sysop's kill -9 would at that moment.
// With `signal_number` SIGSTOP it stops there instead, for the test to look at the moment
// and then kill it or let it go on.
class KillAtNthCall final : public platform::FaultPlan {
  public:
    KillAtNthCall(std::uint32_t points, long n, std::string only_name, int signal_number)
        : points_(points), n_(n), only_name_(std::move(only_name)), signal_(signal_number) {}
    // Calls at other points or on other files return before the counter, so n counts matching
    // calls alone. The result is 0 in each case: the signal is the whole effect, and after a
    // SIGSTOP that is continued the file call goes ahead. With n at 0 nothing is raised but the
    // calls are still counted.
    int fault(platform::FaultPoint point, std::string_view name) override {
        if ((points_ & point) == 0) return 0;
        if (!only_name_.empty() && !platform::last_component_is(name, only_name_)) return 0;
        // Ends this process; it fails only for a bad signal number.
        if (++calls_ == n_) (void)::raise(signal_);
        return 0;
    }
    long calls() const { return calls_; }

  private:
    std::uint32_t points_;
    long n_;
    std::string only_name_;
    int signal_;
    long calls_ = 0;
};

std::unique_ptr<platform::FailNthCall> g_plan;
std::unique_ptr<KillAtNthCall> g_kill_plan;
std::unique_ptr<ScaledClock> g_clock;
std::string g_count_path;

// Registered from main, after these globals were set up, so it runs before their destructors and
// still finds the plan and the path.
void write_fault_count() {
    if ((!g_plan && !g_kill_plan) || g_count_path.empty()) return;
    platform::set_fault_plan(nullptr);
    // At the end of the program: a count not written shows to the test as no count at all.
    if (std::FILE* f = std::fopen(g_count_path.c_str(), "w")) {
        // The second number tells whether the fault came. For a kill plan it is a fixed 0, even
        // when the program was stopped and continued.
        if (g_plan)
            (void)std::fprintf(f, "%ld %d\n", g_plan->calls(), g_plan->fired() ? 1 : 0);
        else
            (void)std::fprintf(f, "%ld 0\n", g_kill_plan->calls());
        (void)std::fclose(f);
    }
}

// A setting of the form points:n[:more...] split at its colons.
std::vector<std::string> setting_parts(const std::string& text) {
    // There is at least one part, and a trailing colon adds an empty one: "read:3:" gives "read",
    // "3" and "", and for the kill plan an empty name means files of any name.
    std::vector<std::string> parts;
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = text.find(':', at);
        parts.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) return parts;
        at = end + 1;
    }
}

}  // namespace

void install_test_hooks_from_environment() {
    const char* scale = std::getenv("KZ_TEST_CLOCK_SCALE");
    const char* offset = std::getenv("KZ_TEST_CLOCK_OFFSET");
    if (scale != nullptr || offset != nullptr) {
        const long long s = scale != nullptr ? number_or(scale, "KZ_TEST_CLOCK_SCALE") : 1;
        const long long o = offset != nullptr ? number_or(offset, "KZ_TEST_CLOCK_OFFSET") : 0;
        if (s < 1) bad_setting("KZ_TEST_CLOCK_SCALE");
        g_clock = std::make_unique<ScaledClock>(s, o);
        platform::set_clock(g_clock.get());
    }
    const char* fault = std::getenv("KZ_TEST_FAULT");
    const char* kill = std::getenv("KZ_TEST_KILL");
    const char* stop = std::getenv("KZ_TEST_STOP");
    if (fault != nullptr && kill != nullptr) bad_setting("KZ_TEST_KILL");
    if (stop != nullptr && (fault != nullptr || kill != nullptr)) bad_setting("KZ_TEST_STOP");
    // Chosen before the next line lets kill stand for the stop setting too; after it, a stop would
    // look like a kill.
    const int kill_signal = kill != nullptr ? SIGKILL : SIGSTOP;
    if (kill == nullptr) kill = stop;
    if (fault != nullptr) {
        const std::vector<std::string> parts = setting_parts(fault);
        if (parts.size() < 3 || parts.size() > 4) bad_setting("KZ_TEST_FAULT");
        g_plan = std::make_unique<platform::FailNthCall>(
            fault_points(parts[0]), static_cast<long>(number_or(parts[1].c_str(), "KZ_TEST_FAULT")),
            error_number(parts[2]), parts.size() == 4 ? parts[3] : std::string());
        platform::set_fault_plan(g_plan.get());
    }
    if (kill != nullptr) {
        const std::vector<std::string> parts = setting_parts(kill);
        if (parts.size() < 2 || parts.size() > 3) bad_setting("KZ_TEST_KILL");
        g_kill_plan = std::make_unique<KillAtNthCall>(
            fault_points(parts[0]), static_cast<long>(number_or(parts[1].c_str(), "KZ_TEST_KILL")),
            parts.size() == 3 ? parts[2] : std::string(), kill_signal);
        platform::set_fault_plan(g_kill_plan.get());
    }
    // By now kill covers the stop setting as well. A count path without a plan is ignored.
    if (const char* count = std::getenv("KZ_TEST_FAULT_COUNT"); count && (fault || kill)) {
        g_count_path = count;
        // A test build that cannot report its count would let the test judge nothing.
        if (std::atexit(write_fault_count) != 0) bad_setting("KZ_TEST_FAULT_COUNT");
    }
}

}  // namespace kz::testing
