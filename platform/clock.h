// Time and waiting. Every pause of the programs goes through sleep_ms, and every reading of
// the time through now_seconds, so that a test can put a clock of its own in place and make a
// ten-second wait cost nothing.
#pragma once

#include <cstdint>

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

// A moment as the local calendar and clock show it.
struct LocalTime {
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
};
LocalTime local_time(TimeSeconds t);

// The last second of the local calendar day that holds `t` (23:59:59 local time).
TimeSeconds end_of_local_day(TimeSeconds t);

// The moment a local calendar date and time of day stand for (month 1-12, day 1-31). Where a
// change of the clocks makes the local time ambiguous or skipped, the system's choice holds.
// REQUIRES: a date that exists, in a year from 1900 on.
TimeSeconds local_time_seconds(int year, int month, int day, int hour, int minute, int second);

}  // namespace kz::platform
