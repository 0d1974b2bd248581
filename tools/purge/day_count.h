// The numbers on kz_udelp's command line: the age limit in days, and how long to wait for a
// moment when no call is active.
#pragma once

#include <string_view>

namespace kz::purge {

// The largest count whose seconds (days x 86400) still fit a signed 32-bit time difference.
inline constexpr int kMaxDayCount = 24855;

// Reads `word` as a day count: optional leading blanks or tabs, then decimal digits only, up to
// the end of the word, of value 0 to kMaxDayCount. Returns true with `days` set; false (and
// `days` untouched) for anything else: a sign, a word that is no number, trailing characters,
// a value out of range.
[[nodiscard]] bool parse_day_count(std::string_view word, int& days);

// The wait when the command line gives none, in minutes: long enough for the calls of a quiet
// hour to end, short enough for a nightly timer.
inline constexpr int kDefaultWaitMinutes = 10;
// The longest wait: a day.
inline constexpr int kMaxWaitMinutes = 1440;

// Reads `word` as a number of minutes to wait, by the rules of parse_day_count, of value 0 to
// kMaxWaitMinutes.
bool parse_wait_minutes(std::string_view word, int& minutes);

}  // namespace kz::purge
