// The age limit of kz_udelp: the number of days given on its command line.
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

}  // namespace kz::purge
