// Little-endian encoding of the fixed-layout records kept on disk.
//
// Fixed-length numbers are stored least-significant byte first, byte by byte; no record is
// ever copied to or from disk as a struct. Every function works on a caller's byte buffer at a
// given offset. Callers keep offset + width inside the buffer; a field that does not fit is a
// bug (an assert stops a debug build there), and in every build it is checked all the same:
// such a read gives 0 or empty text and such a write changes nothing, so no offset, however
// it was made, reaches outside the buffer. Text fields are NUL-terminated inside a fixed
// width.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace kz {

using ByteSpan = std::span<std::uint8_t>;
using ConstByteSpan = std::span<const std::uint8_t>;

// Whether `width` bytes at `at` lie inside a buffer of `size` bytes (no overflow).
inline bool field_fits(std::size_t size, std::size_t at, std::size_t width) {
    const bool fits = at <= size && width <= size - at;
    assert(fits);
    return fits;
}

inline std::uint8_t get_u8(ConstByteSpan b, std::size_t at) {
    if (!field_fits(b.size(), at, 1)) return 0;
    return b[at];
}

inline std::uint16_t get_u16(ConstByteSpan b, std::size_t at) {
    if (!field_fits(b.size(), at, 2)) return 0;
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

inline std::int16_t get_i16(ConstByteSpan b, std::size_t at) {
    return static_cast<std::int16_t>(get_u16(b, at));
}

inline std::uint32_t get_u32(ConstByteSpan b, std::size_t at) {
    if (!field_fits(b.size(), at, 4)) return 0;
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) |
           (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

inline std::int32_t get_i32(ConstByteSpan b, std::size_t at) {
    return static_cast<std::int32_t>(get_u32(b, at));
}

inline void put_u8(ByteSpan b, std::size_t at, std::uint8_t v) {
    if (!field_fits(b.size(), at, 1)) return;
    b[at] = v;
}

inline void put_u16(ByteSpan b, std::size_t at, std::uint16_t v) {
    if (!field_fits(b.size(), at, 2)) return;
    b[at] = static_cast<std::uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

inline void put_i16(ByteSpan b, std::size_t at, std::int16_t v) {
    put_u16(b, at, static_cast<std::uint16_t>(v));
}

inline void put_u32(ByteSpan b, std::size_t at, std::uint32_t v) {
    if (!field_fits(b.size(), at, 4)) return;
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF);
}

inline void put_i32(ByteSpan b, std::size_t at, std::int32_t v) {
    put_u32(b, at, static_cast<std::uint32_t>(v));
}

// Reads a text field of `width` bytes: the characters up to the first NUL, or all `width`
// bytes when the field holds no NUL. The view is into `b`.
inline std::string_view text_field(ConstByteSpan b, std::size_t at, std::size_t width) {
    if (!field_fits(b.size(), at, width)) return {};
    const auto* field = reinterpret_cast<const char*>(b.data() + at);
    const void* nul = std::memchr(field, 0, width);
    return {field, nul == nullptr
                       ? width
                       : static_cast<std::size_t>(static_cast<const char*>(nul) - field)};
}

// The same as a string of its own.
inline std::string get_text(ConstByteSpan b, std::size_t at, std::size_t width) {
    return std::string(text_field(b, at, width));
}

// Writes at most width - 1 characters of `text` and a NUL; the rest of the field is zeroed.
// The cut is at the first NUL of `text` too, so the field never holds more than one string.
inline void put_text(ByteSpan b, std::size_t at, std::size_t width, std::string_view text) {
    if (width == 0 || !field_fits(b.size(), at, width)) return;
    std::size_t n = 0;
    while (n < text.size() && n < width - 1 && text[n] != '\0') ++n;
    for (std::size_t i = 0; i < width; ++i)
        b[at + i] = i < n ? static_cast<std::uint8_t>(text[i]) : 0;
}

}  // namespace kz
