/*
 * Sends readings and waits through one process-wide clock pointer, which set_clock exchanges
 * without a lock. The calendar functions bypass that clock: they convert the moment they are given
 * by the C library's local time zone.
 */
#include "platform/clock.h"

#include <time.h>

#include <cerrno>
#include <cstdio>

namespace kz::platform {

namespace {

class SystemClock final : public Clock {
  public:
    TimeSeconds now() override { return static_cast<TimeSeconds>(::time(nullptr)); }
    void sleep_ms(int milliseconds) override {
        if (milliseconds <= 0) return;
        // The nanosecond part must stay below one second, hence the split: 2500 ms becomes 2 s and
        // 500000000 ns.
        timespec left{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
        // A signal can cut the sleep short. nanosleep then stores the rest in left, so the next
        // round waits only for what remains; any other error ends the wait.
        while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
    }
};

SystemClock system_clock;
// Never null, because set_clock replaces a null pointer with the system clock; the callers below
// rely on that.
Clock* installed_clock = &system_clock;

}  // namespace

TimeSeconds now_seconds() {
    return installed_clock->now();
}

void sleep_ms(int milliseconds) {
    installed_clock->sleep_ms(milliseconds);
}

int timer_length_ms(int milliseconds) {
    return installed_clock->timer_length_ms(milliseconds);
}

void set_clock(Clock* clock) {
    installed_clock = clock != nullptr ? clock : &system_clock;
}

LocalTime local_time(TimeSeconds t) {
    const time_t moment = static_cast<time_t>(t);
    tm local{};
    ::localtime_r(&moment, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
            local.tm_hour,        local.tm_min,     local.tm_sec};
}

TimeSeconds end_of_local_day(TimeSeconds t) {
    const time_t moment = static_cast<time_t>(t);
    tm local{};
    ::localtime_r(&moment, &local);
    local.tm_hour = 23;
    local.tm_min = 59;
    local.tm_sec = 59;
    // The flag from localtime_r belongs to t, and the clocks may change before the day ends. With
    // -1 mktime works out summer time for 23:59:59 itself.
    local.tm_isdst = -1;
    return static_cast<TimeSeconds>(::mktime(&local));
}

TimeSeconds local_time_seconds(int year, int month, int day, int hour, int minute, int second) {
    tm local{};
    // tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2.
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    return static_cast<TimeSeconds>(::mktime(&local));
}

std::string local_time_text(TimeSeconds t) {
    const time_t moment = static_cast<time_t>(t);
    tm local{};
    ::localtime_r(&moment, &local);
    char text[64];
    // The buffer holds the whole text: every field is bounded, the year to at most 11 digits.
    (void)std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                        local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

}  // namespace kz::platform
