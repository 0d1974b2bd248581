// The decimal value at the start of a text, the way the door reads numbers from its command
// line and control file: leading blanks, an optional sign, then digits; no digits gives 0.
// Values beyond [low, high] are held at the nearer end.
#pragma once

#include <cstdint>
#include <string_view>

namespace kz::door {

std::int64_t decimal_value(std::string_view text, std::int64_t low, std::int64_t high);

// Only leading digits (no blanks, no sign); no digits gives 0.
std::uint32_t leading_digits_value(std::string_view text);

}  // namespace kz::door
