/*
 * Converts Unix seconds to calendar fields and back with integer arithmetic and no shared state.
 * Both directions use years that start in March, so a leap day falls last and never shifts the
 * months before it.
 */
#include "bbs/utc_date.h"

namespace kz::door {

UtcDate utc_date(std::uint32_t unix_seconds) {
    UtcDate date;
    const std::int64_t days = unix_seconds / 86400;
    const std::int64_t in_day = unix_seconds % 86400;
    date.hour = static_cast<int>(in_day / 3600);
    date.minute = static_cast<int>(in_day % 3600 / 60);
    date.second = static_cast<int>(in_day % 60);
    // Days to the civil calendar, counted in 400-year eras from 1 March 0000.
    const std::int64_t z = days + 719468;
    const std::int64_t era = z / 146097;
    const std::int64_t day_of_era = z - era * 146097;
    // Takes the leap days out before dividing by 365. On the era's last day, 146096, this is
    // (146096 - 100 + 4 - 1) / 365 = 399; without the final term it would reach 400.
    const std::int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const std::int64_t day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // Day 30 (31 March) gives 152 / 153 = 0, day 31 (1 April) gives 157 / 153 = 1.
    const std::int64_t month_from_march = (5 * day_of_year + 2) / 153;
    date.day = static_cast<int>(day_of_year - (153 * month_from_march + 2) / 5 + 1);
    date.month =
        static_cast<int>(month_from_march < 10 ? month_from_march + 3 : month_from_march - 9);
    // January and February close the March-based year, so they belong to the next calendar year.
    date.year = static_cast<int>(year_of_era + era * 400 + (date.month <= 2 ? 1 : 0));
    return date;
}

std::uint32_t utc_seconds(const UtcDate& date) {
    // The civil calendar to days, the inverse of the reckoning above.
    const std::int64_t year = date.year - (date.month <= 2 ? 1 : 0);
    const std::int64_t era = year / 400;
    const std::int64_t year_of_era = year - era * 400;
    const std::int64_t month_from_march = date.month > 2 ? date.month - 3 : date.month + 9;
    const std::int64_t day_of_year = (153 * month_from_march + 2) / 5 + date.day - 1;
    const std::int64_t day_of_era =
        year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    const std::int64_t days = era * 146097 + day_of_era - 719468;
    // Summed in 64 bits and narrowed last; a date outside the 32-bit range wraps.
    return static_cast<std::uint32_t>(days * 86400 + std::int64_t{date.hour} * 3600 +
                                      std::int64_t{date.minute} * 60 + date.second);
}

}  // namespace kz::door
