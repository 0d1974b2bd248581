// Whole numbers as the Microsoft Binary Format single (MBF) that the packet's index files
// hold: four bytes, the 23 mantissa bits below the hidden leading 1 in the first three
// (least significant first, the sign in the top bit of the third) and the exponent, biased by
// 128, in the fourth, for a value of 0.1mmm... (binary) times 2 ** (exponent - 128). Zero is
// four zero bytes. So 1 is 00 00 00 81, 2 is 00 00 00 82 and 3 is 00 00 40 82.
#pragma once

#include <array>
#include <cstdint>

namespace kz::door {

// `value` as an MBF single. Values above 2 ** 24 lose their lowest bits, as the format does.
std::array<std::uint8_t, 4> mbf_single(std::uint32_t value);

}  // namespace kz::door
