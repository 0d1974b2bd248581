#include "door/text/decimal_value.h"

#include <limits>

namespace kz::door {

namespace {

bool is_blank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The digits from `i` on, held at `limit` once past it.
std::uint64_t digits(std::string_view text, std::size_t i, std::uint64_t limit) {
    std::uint64_t value = 0;
    for (; i < text.size() && is_digit(text[i]); ++i) {
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
        if (value > limit) value = limit + 1;  // stays small enough never to overflow
    }
    return value;
}

}  // namespace

std::int64_t decimal_value(std::string_view text, std::int64_t low, std::int64_t high) {
    std::size_t i = 0;
    while (i < text.size() && is_blank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    // Far beyond any bound a caller passes, and small enough that (limit + 1) * 10 + 9 fits.
    const std::uint64_t magnitude = digits(text, i, std::uint64_t{1} << 60);
    const std::int64_t value =
        negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    return value < low ? low : value > high ? high : value;
}

std::uint32_t leading_digits_value(std::string_view text) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
    const std::uint64_t value = digits(text, 0, kMax);
    return static_cast<std::uint32_t>(value > kMax ? kMax : value);
}

}  // namespace kz::door
