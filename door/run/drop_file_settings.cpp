/*
 * Reads the words of the drop file keywords into values and answers lookups in the security level
 * table. A word that does not fit gives no value or false, and reporting that is left to the
 * caller.
 */
#include "door/run/drop_file_settings.h"

#include "door/text/ascii.h"

namespace kz::door {

namespace {

// A decimal number of digits only, at most kMaxSecurityLevel; -1 for anything else.
int level_value(std::string_view digits) {
    // Five digits keep n at 99999 or less, so the sum cannot overflow; leading zeros count towards
    // the five.
    if (digits.empty() || digits.size() > 5) return -1;
    int n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    return n <= kMaxSecurityLevel ? n : -1;
}

}  // namespace

std::optional<DropFileForm> drop_file_form(std::string_view word) {
    for (DropFileForm form : {DropFileForm::door32_sys, DropFileForm::door_sys})
        if (same_ignoring_case(word, drop_file_name(form))) return form;
    return std::nullopt;
}

bool parse_security_range(std::string_view word, SecurityRange& range) {
    const std::size_t dash = word.find('-');
    const int low = level_value(word.substr(0, dash));
    const int high = dash == std::string_view::npos ? low : level_value(word.substr(dash + 1));
    // Also catches a bad upper half: "5-" gives low 5 and high -1. The range is written only after
    // this check.
    if (low < 0 || high < low) return false;
    range.low = low;
    range.high = high;
    return true;
}

bool overlaps(const std::vector<SecurityRange>& ranges, const SecurityRange& range) {
    for (const SecurityRange& other : ranges)
        if (range.low <= other.high && other.low <= range.high) return true;
    return false;
}

std::optional<std::int16_t> privilege_of_level(const std::vector<SecurityRange>& ranges,
                                               int level) {
    // The first range that holds the level wins, so table order matters if ranges overlap.
    for (const SecurityRange& range : ranges)
        if (level >= range.low && level <= range.high) return range.privilege;
    return std::nullopt;
}

std::optional<std::uint8_t> parse_lock_keys(std::string_view word) {
    if (word == "-") return std::uint8_t{0};
    if (word.empty()) return std::nullopt;
    std::uint8_t keys = 0;
    for (char c : word) {
        if (c < '1' || c > '8') return std::nullopt;
        // A repeated digit sets the same bit again: "11" equals "1".
        keys = static_cast<std::uint8_t>(keys | (1u << (c - '1')));
    }
    return keys;
}

}  // namespace kz::door
