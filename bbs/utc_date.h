// Unix seconds as a date and time in UTC, by arithmetic alone (no time zone is consulted): JAM
// stores its dates so, and a tosser writes the packet's wall-clock time there as if it were
// UTC, so the date read back is the writer's own.
#pragma once

#include <cstdint>

namespace kz::door {

struct UtcDate {
    int year = 1970;
    int month = 1;  // 1-12
    int day = 1;    // 1-31
    int hour = 0;
    int minute = 0;
    int second = 0;
};

UtcDate utc_date(std::uint32_t unix_seconds);

// The other way: the Unix seconds of `date` taken as UTC, as a JAM writer stores a date.
// REQUIRES: the date lies from 1970 to early 2106 (what 32 bits hold) and every field is in
// the range UtcDate gives.
std::uint32_t utc_seconds(const UtcDate& date);

}  // namespace kz::door
