#include "tools/purge/day_count.h"

namespace kz::purge {

bool parse_day_count(std::string_view word, int& days) {
    std::size_t at = 0;
    while (at < word.size() && (word[at] == ' ' || word[at] == '\t')) ++at;
    if (at == word.size()) return false;
    int value = 0;
    for (; at < word.size(); ++at) {
        const char c = word[at];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
        if (value > kMaxDayCount) return false;  // stops before the value can grow further
    }
    days = value;
    return true;
}

}  // namespace kz::purge
