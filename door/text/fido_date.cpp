/*
 * Cuts the date text into words, turns each word into a number or a place in a name table, and
 * checks the result against the calendar before the caller's FidoDate is touched. The count of
 * words alone tells the two forms apart. parse_fido_date is the one reader: fido_date_seconds
 * passes what it read to the platform's clock, while format_fido_date goes the other way and
 * checks nothing. Calls share only constant tables.
 */
#include "door/text/fido_date.h"

#include <array>
#include <cstddef>
#include <vector>

#include "door/text/ascii.h"

namespace kz::door {

namespace {

constexpr std::array<const char*, 12> kMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<const char*, 7> kWeekdayNames = {"Sun", "Mon", "Tue", "Wed",
                                                      "Thu", "Fri", "Sat"};
// The words of either form: the weekday (the second form only), day, month, year, time.
constexpr std::size_t kWordsWithoutWeekday = 4;
constexpr std::size_t kMostWords = kWordsWithoutWeekday + 1;

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The blank-separated words of `text`; false when there are more than kMostWords.
bool split_words(std::string_view text, std::vector<std::string_view>& words) {
    // The words are views into `text`, so they hold only while its bytes live. They are appended:
    // `words` must come in empty for the limit to count this text alone.
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_blank(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !is_blank(text[i])) ++i;
        // Blanks at the end of the text lead here with nothing after them; without this an empty
        // word would be added.
        if (i == start) break;
        if (words.size() == kMostWords) return false;
        words.push_back(text.substr(start, i - start));
    }
    return true;
}

// A word of `min_digits` to `max_digits` decimal digits and nothing else.
bool read_number(std::string_view word, std::size_t min_digits, std::size_t max_digits,
                 int& value) {
    // The length limit also bounds the value: callers ask for two digits at most, so it cannot
    // pass 99 or overflow. A minimum of 1 refuses an empty word.
    if (word.size() < min_digits || word.size() > max_digits) return false;
    value = 0;
    for (const char c : word) {
        if (!is_digit(c)) return false;
        // "26" gives 2, then 2 * 10 + 6 = 26. A bad digit later in the word leaves a partial value
        // behind, so callers must not use it after false.
        value = value * 10 + (c - '0');
    }
    return true;
}

// The position of `word` among `names` (compared without regard to case), or -1.
template <std::size_t N>
int name_index(std::string_view word, const std::array<const char*, N>& names) {
    for (std::size_t i = 0; i < N; ++i)
        if (same_ignoring_case(word, names[i])) return static_cast<int>(i);
    return -1;
}

// REQUIRES: `month` in 1-12, as it indexes the table.
int days_in_month(int year, int month) {
    constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

// "H:MM", "HH:MM", "H:MM:SS" or "HH:MM:SS".
bool read_time(std::string_view word, FidoDate& date) {
    const std::size_t first = word.find(':');
    if (first == std::string_view::npos) return false;
    const std::string_view rest = word.substr(first + 1);
    const std::size_t second = rest.find(':');
    // Without a second colon `second` is npos, and substr then takes all that is left: "14:03"
    // gives the minutes "03".
    const std::string_view minutes = rest.substr(0, second);
    int hour = 0;
    int minute = 0;
    int seconds = 0;
    if (!read_number(word.substr(0, first), 1, 2, hour) || !read_number(minutes, 2, 2, minute))
        return false;
    // "14:03:" gives an empty word here and "14:03:59:01" gives "59:01"; the two-digit rule
    // refuses both.
    if (second != std::string_view::npos && !read_number(rest.substr(second + 1), 2, 2, seconds))
        return false;
    if (hour > 23 || minute > 59 || seconds > 59) return false;
    date.hour = hour;
    date.minute = minute;
    date.second = seconds;
    return true;
}

}  // namespace

bool parse_fido_date(std::string_view text, FidoDate& date) {
    std::vector<std::string_view> words;
    if (!split_words(text, words)) return false;
    std::size_t at = 0;
    if (words.size() == kMostWords) {
        // Only the name is checked, not whether the date falls on that weekday.
        if (name_index(words[0], kWeekdayNames) < 0) return false;
        at = 1;
    } else if (words.size() != kWordsWithoutWeekday) {
        return false;
    }
    FidoDate read;
    int two_digit_year = 0;
    // The word count is now 4 + `at`, so the indexes up to `at` + 3 exist.
    const int month_index = name_index(words[at + 1], kMonthNames);
    if (!read_number(words[at], 1, 2, read.day) || month_index < 0 ||
        !read_number(words[at + 2], 2, 2, two_digit_year) || !read_time(words[at + 3], read))
        return false;
    read.month = month_index + 1;
    // 80 gives 1980, 79 gives 2079. The full year must be known before the day is checked, since
    // it decides the length of February.
    read.year = two_digit_year >= 80 ? 1900 + two_digit_year : 2000 + two_digit_year;
    if (read.day < 1 || read.day > days_in_month(read.year, read.month)) return false;
    // Everything was gathered in `read`, so a failure at any step above leaves the caller's `date`
    // as it was.
    date = read;
    return true;
}

std::optional<platform::TimeSeconds> fido_date_seconds(std::string_view text) {
    FidoDate date;
    if (!parse_fido_date(text, date)) return std::nullopt;
    return platform::local_time_seconds(date.year, date.month, date.day, date.hour, date.minute,
                                        date.second);
}

std::string format_fido_date(const FidoDate& date) {
    // Made digit by digit: the export writes one for every message of a JAM area.
    std::string text(19, ' ');
    // Writes over two of the 19 blanks; those never written over are the separators. 5 becomes
    // "05".
    const auto two_digits = [&](std::size_t at, int value) {
        text[at] = static_cast<char>('0' + value / 10 % 10);
        text[at + 1] = static_cast<char>('0' + value % 10);
    };
    two_digits(0, date.day);
    // The remainder keeps the index inside the table; December is (12 - 1) % 12 = 11.
    text.replace(3, 3, kMonthNames[static_cast<std::size_t>(date.month - 1) % 12], 3);
    // The century is lost here: only years 1980-2079 read back as the same year.
    two_digits(7, date.year % 100);
    two_digits(11, date.hour);
    text[13] = ':';
    two_digits(14, date.minute);
    text[16] = ':';
    two_digits(17, date.second);
    return text;
}

}  // namespace kz::door
