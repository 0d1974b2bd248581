// Time and waiting. Every pause of the programs goes through sleep_ms, and every reading of
// the time through now_seconds, so that a test can put a clock of its own in place and make a
// ten-second wait cost nothing.
#pragma once

#include <cstdint>
#include <string>

namespace kz::platform {

using TimeSeconds = std::int64_t;  // seconds since 1970-01-01 00:00:00 UTC

class Clock {
  public:
    virtual ~Clock() = default;
    virtual TimeSeconds now() = 0;
    virtual void sleep_ms(int milliseconds) = 0;
};

// The current time through the installed clock (the system clock unless a test set one).
TimeSeconds now_seconds();

// Waits through the installed clock.
void sleep_ms(int milliseconds);

// Installs `clock` for every later call; nullptr puts the system clock back. The clock must
// outlive its use.
void set_clock(Clock* clock);

// The last second of the local calendar day that holds `t` (23:59:59 local time).
TimeSeconds end_of_local_day(TimeSeconds t);

// `t` as local date and time, "YYYY-MM-DD HH:MM:SS".
std::string local_time_text(TimeSeconds t);

}  // namespace kz::platform
