/*
 * Matches area names against a configured list and checks the form of FTN addresses, the latter
 * with two small helpers that each consume what they accept from the front of one shared view, so
 * the parts must be tried from left to right.
 */
#include "door/run/reply_settings.h"

#include "door/text/ascii.h"

namespace kz::door {

namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The decimal number at the start of `text` (1 to 5 digits), moving `text` past it. A sixth
// digit fails at once, before the value could outgrow a long.
bool take_number(std::string_view& text, long& value) {
    std::size_t digits = 0;
    value = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        if (digits == 5) return false;
        value = value * 10 + (text[digits] - '0');
        ++digits;
    }
    text.remove_prefix(digits);
    return digits >= 1;
}

// On a mismatch `text` is left as it was, so an optional character can be tried for.
bool take_char(std::string_view& text, char c) {
    if (text.empty() || text.front() != c) return false;
    text.remove_prefix(1);
    return true;
}

}  // namespace

bool area_on_list(const AreaNameList& list, std::string_view name) {
    if (list.every_area) return true;
    const std::string_view wanted = trimmed(name);
    for (const std::string& listed : list.names)
        if (same_ignoring_case(trimmed(listed), wanted)) return true;
    return false;
}

bool is_fido_address(std::string_view text) {
    long zone = 0;
    long net = 0;
    long node = 0;
    long point = 0;
    if (!take_number(text, zone) || zone < 1 || !take_char(text, ':') || !take_number(text, net) ||
        !take_char(text, '/') || !take_number(text, node))
        return false;
    // The point is optional, but a dot promises one: "2:250/1." takes the dot, finds no digit and
    // fails, while "2:250/1" goes on to the last check, which refuses leftover text.
    if (take_char(text, '.') && !take_number(text, point)) return false;
    return text.empty();
}

}  // namespace kz::door
