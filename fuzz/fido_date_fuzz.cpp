// A stored message's date text as any bytes: read as a date, or refused. A date that is read
// names a day that exists, a time of day within its ranges and a year of the two-digit window,
// and reads back the same when written out again in the plain form.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "door/text/fido_date.h"
#include "fuzz/fuzz_harness.h"

using namespace kz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::set_up_harness();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    door::FidoDate date;
    if (!door::parse_fido_date(text, date)) return 0;
    if (date.year < 1980 || date.year > 2079 || date.month < 1 || date.month > 12 || date.day < 1 ||
        date.day > 31 || date.hour < 0 || date.hour > 23 || date.minute < 0 || date.minute > 59 ||
        date.second < 0 || date.second > 59)
        std::abort();
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char again[32];
    // Every field is within its range (checked above): the buffer holds the whole text.
    (void)std::snprintf(again, sizeof again, "%02d %s %02d  %02d:%02d:%02d", date.day,
                        kMonths[date.month - 1], date.year % 100, date.hour, date.minute,
                        date.second);
    door::FidoDate reread;
    if (!door::parse_fido_date(again, reread) || reread.year != date.year ||
        reread.month != date.month || reread.day != date.day || reread.hour != date.hour ||
        reread.minute != date.minute || reread.second != date.second)
        std::abort();
    if (!door::fido_date_seconds(text).has_value()) std::abort();
    return 0;
}
