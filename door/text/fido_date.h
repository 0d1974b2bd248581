// The date text of a stored message (the header's date_time) read as a
// calendar date and time of day. FidoNet software writes it in one of two forms:
//   "DD Mon YY  HH:MM:SS"    e.g. "05 Dec 26  14:03:59"
//   "Www DD Mon YY HH:MM"    e.g. "Sat  5 Dec 26 14:03" (with the day of the week)
// Words are separated by any number of blanks or tabs; seconds may be present or absent in
// either form; the month's and the weekday's names are taken in any letter case. Two-digit
// years 80-99 are 1980-1999 and 00-79 are 2000-2079. The date is the writer's local time.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace kz::door {

struct FidoDate {
    int year = 0;    // four digits
    int month = 0;   // 1-12
    int day = 0;     // 1 to the length of the month
    int hour = 0;    // 0-23
    int minute = 0;  // 0-59
    int second = 0;  // 0-59; 0 when the text has none
};

// Reads `text` in either form. Returns true with `date` set; false (and `date` untouched) for
// anything else: another layout, a name that is no month (or no weekday), a date that does not
// exist (31 Apr, 29 Feb outside a leap year), a time out of range, words left over.
[[nodiscard]] bool parse_fido_date(std::string_view text, FidoDate& date);

// The moment the date text stands for, in the local time zone; nothing when it cannot be read.
[[nodiscard]] std::optional<platform::TimeSeconds> fido_date_seconds(std::string_view text);

// `date` written in the first form, "DD Mon YY  HH:MM:SS", as the door writes a stored
// message's date. REQUIRES: every field in the range FidoDate gives.
std::string format_fido_date(const FidoDate& date);

// As format_fido_date, into `text` (its room kept: a writer of many dates reuses one string).
void format_fido_date_into(const FidoDate& date, std::string& text);

}  // namespace kz::door
