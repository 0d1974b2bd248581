// What every fuzz target shares: a program end that returns to the harness, a scratch
// directory for inputs that the code under test reads from files, and a clock that never sleeps.
//
// The programs end on purpose only through platform::exit_program. Here that call throws a
// ProgramEnded instead, which unwinds the code under test (destructors run) back to the target,
// so one input that takes a fatal path does not end the fuzzing run. The fuzz build compiles
// the product code with exceptions for exactly this; the programs as shipped have none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace kz::fuzz {

// Thrown by the installed exit hook: the exit code the program would have ended with.
struct ProgramEnded {
    int code;
};

// Installs the exit hook, the never-sleeping clock and a standard output that goes nowhere (the
// index library's fatal line and the tools' reports would otherwise flood the fuzzer's log).
// Call once, first thing, from LLVMFuzzerInitialize or the first input.
void set_up_harness();

// Runs `body`; an end of the program with one of `allowed_codes` is a normal outcome for the
// target and returns that code, and a normal return gives -1. An end with any other code is a
// finding: the harness aborts, so libFuzzer keeps the input. So is a normal return that leaves
// a file descriptor open that was not open before. After an end, the descriptors the code had
// open are closed (the real program's end would have closed them).
template <typename Body>
int run_to_end(std::initializer_list<int> allowed_codes, Body&& body);

[[noreturn]] void unexpected_end(int code);

// The process's open descriptors, in ascending order.
std::vector<int> open_descriptors();

// Closes every open descriptor not in `before`; with `must_be_none`, aborts instead when there
// is one (a leak in the code under test).
void close_descriptors_since(const std::vector<int>& before, bool must_be_none);

template <typename Body>
int run_to_end(std::initializer_list<int> allowed_codes, Body&& body) {
    const std::vector<int> before = open_descriptors();
    try {
        body();
    } catch (const ProgramEnded& end) {
        close_descriptors_since(before, false);
        for (int code : allowed_codes)
            if (code == end.code) return code;
        unexpected_end(end.code);
    }
    close_descriptors_since(before, true);
    return -1;
}

// The scratch directory of this fuzzing process (made at the first call, ends in '/').
const std::string& scratch_directory();

// Writes `size` bytes as the file `name` in the scratch directory (replacing it) and returns the
// file's full name. A file that cannot be written aborts the run: the harness is broken.
std::string write_scratch_file(const std::string& name, const std::uint8_t* data, std::size_t size);

// A clock whose sleeps cost nothing: each one moves the time on by its length.
class FuzzClock final : public platform::Clock {
  public:
    platform::TimeSeconds now() override { return kStart + elapsed_ms_ / 1000; }
    void sleep_ms(int milliseconds) override { elapsed_ms_ += milliseconds; }

    static constexpr platform::TimeSeconds kStart = 1700000000;

  private:
    std::int64_t elapsed_ms_ = 0;
};

// Splits fuzz bytes into small numbers for a target's choices, then hands out the rest.
class ByteReader {
  public:
    ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    // The next byte, or 0 past the end.
    std::uint8_t take_byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    const std::uint8_t* rest() const { return data_ + pos_; }
    std::size_t rest_size() const { return size_ - pos_; }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

}  // namespace kz::fuzz
