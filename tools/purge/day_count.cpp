/*
 * Turns a command-line word into a bounded count; both public parsers share one scan and differ
 * only in its upper limit.
 */
#include "tools/purge/day_count.h"

namespace kz::purge {

namespace {

bool parse_count(std::string_view word, int max, int& count) {
    std::size_t at = 0;
    while (at < word.size() && (word[at] == ' ' || word[at] == '\t')) ++at;
    if (at == word.size()) return false;
    int value = 0;
    for (; at < word.size(); ++at) {
        const char c = word[at];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
        // Checked after each digit, so value is at most max before the next multiplication: with
        // 24855 it peaks at 248559.
        if (value > max) return false;  // stops before the value can grow further
    }
    count = value;
    return true;
}

}  // namespace

bool parse_day_count(std::string_view word, int& days) {
    return parse_count(word, kMaxDayCount, days);
}

bool parse_wait_minutes(std::string_view word, int& minutes) {
    return parse_count(word, kMaxWaitMinutes, minutes);
}

}  // namespace kz::purge
