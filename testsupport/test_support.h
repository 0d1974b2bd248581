// Helpers shared by the tests: a temporary directory, whole-file reads and writes, running a
// built program as a process, forked children let go at one moment, and a clock that only
// moves when told to.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"

namespace kz::testing {

// A fresh directory under the system's temporary directory, removed with everything in it
// when the object goes.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // The directory's path, ending in '/'.
    const std::string& path() const { return path_; }
    // path() + name.
    std::string file(const std::string& name) const { return path_ + name; }

  private:
    std::string path_;
};

void write_bytes(const std::string& path, const std::string& bytes);
// The whole file; an empty string when it cannot be read.
std::string read_bytes(const std::string& path);
bool exists(const std::string& path);
void make_dir(const std::string& path);
// Copies a built program (or any file) keeping its mode bits.
void copy_file(const std::string& from, const std::string& to);
// Milliseconds on the steady clock, for a test's own bounds on how long it waits.
std::int64_t now_ms();
// The number in environment variable `name` (a load's size set by hand), or `fallback` when it
// is unset or empty.
int number_setting(const char* name, int fallback);
// Writes all of `count` bytes to `fd`, waiting for room; false when the other end is gone.
[[nodiscard]] bool write_all(int fd, const void* bytes, unsigned long count);

// Sends the process's standard output to standard error from here on (what was written so far
// is flushed first): inside a death test, so that the expectation sees a program's lines.
void stdout_to_stderr();

struct ProcessResult {
    int exit_code = -1;    // the exit code, or 128 + signal number when killed by a signal
    std::string out;       // standard output
    std::string err;       // standard error
    long peak_rss_kb = 0;  // the program's largest resident set, in kilobytes
};

struct ProcessOptions {
    std::string cwd;               // empty: the test's current directory
    std::string stdin_bytes;       // fed on a pipe, then closed
    std::vector<std::string> env;  // extra NAME=value settings
    int timeout_seconds = 60;      // killed after this, exit_code then 128 + 9
    // Descriptors handed to the program: {descriptor here, number it has in the program}
    // (a line the BBS opened, e.g. {pty_slave, 3} for -P3).
    std::vector<std::pair<int, int>> descriptors;
};

// Runs `argv` (argv[0] is the program's path as started) and waits for it.
ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// The path of a built program, from its path relative to the build directory.
std::string built_program(const std::string& relative);

// Lets forked children start at one moment: each child waits at the gate until the parent,
// having forked them all, opens it.
class StartGate {
  public:
    StartGate();
    ~StartGate();
    StartGate(const StartGate&) = delete;
    StartGate& operator=(const StartGate&) = delete;
    // False when the gate could not be made.
    bool ready() const { return ends_[0] >= 0; }
    // In a child: returns once the parent has opened the gate.
    void wait();
    // In the parent: lets every child go.
    void open();

  private:
    void close_ends();
    int ends_[2] = {-1, -1};
};

// Waits for each of `children` in turn and returns their exit codes (128 + signal number for
// one killed by a signal).
std::vector<int> exit_codes_of(const std::vector<pid_t>& children);

// A clock whose time moves only by sleeping or by advance(); sleeps are recorded.
class FakeClock final : public platform::Clock {
  public:
    explicit FakeClock(platform::TimeSeconds start = 1'700'000'000) : now_ms_(start * 1000) {}
    platform::TimeSeconds now() override { return now_ms_ / 1000; }
    void sleep_ms(int milliseconds) override {
        sleeps.push_back(milliseconds);
        now_ms_ += milliseconds;
    }
    void advance(platform::TimeSeconds seconds) { now_ms_ += seconds * 1000; }
    void set(platform::TimeSeconds seconds) { now_ms_ = seconds * 1000; }
    std::int64_t now_ms() const { return now_ms_; }
    std::vector<int> sleeps;

  private:
    std::int64_t now_ms_;
};

// Installs a FakeClock for the life of the object.
class ScopedFakeClock {
  public:
    explicit ScopedFakeClock(platform::TimeSeconds start = 1'700'000'000) : clock(start) {
        platform::set_clock(&clock);
    }
    ~ScopedFakeClock() { platform::set_clock(nullptr); }
    FakeClock clock;
};

// A clock whose pauses last 1/`scale` of their time for real (its time is the system's): a
// bound of seconds passes in milliseconds, while the processes it waits for still run.
class ScaledClock final : public platform::Clock {
  public:
    explicit ScaledClock(int scale) : scale_(scale) {}
    platform::TimeSeconds now() override;
    void sleep_ms(int milliseconds) override;

  private:
    int scale_;
};

class ScopedScaledClock {
  public:
    explicit ScopedScaledClock(int scale) : clock(scale) { platform::set_clock(&clock); }
    ~ScopedScaledClock() { platform::set_clock(nullptr); }
    ScaledClock clock;
};

}  // namespace kz::testing
