/*
 * Packs a whole number into the four bytes of an MBF single by shifting its leading 1 to bit 23
 * and dropping that bit.
 */
#include "door/qwk/mbf_single.h"

#include <bit>

namespace kz::door {

namespace {

constexpr int kMantissaBits = 24;  // with the hidden bit
constexpr int kExponentBias = 128;

}  // namespace

std::array<std::uint8_t, 4> mbf_single(std::uint32_t value) {
    // Zero has no leading 1 to hide; without this case it would come out as 00 00 00 80, which
    // reads as 0.5.
    if (value == 0) return {0, 0, 0, 0};
    const int bits = static_cast<int>(std::bit_width(value));
    const std::uint32_t mantissa =
        bits <= kMantissaBits ? value << (kMantissaBits - bits) : value >> (bits - kMantissaBits);
    const std::uint32_t below_hidden = mantissa & 0x7FFFFFU;  // the sign bit stays 0
    return {static_cast<std::uint8_t>(below_hidden & 0xFFU),
            static_cast<std::uint8_t>((below_hidden >> 8) & 0xFFU),
            static_cast<std::uint8_t>((below_hidden >> 16) & 0x7FU),
            static_cast<std::uint8_t>(kExponentBias + bits)};
}

}  // namespace kz::door
