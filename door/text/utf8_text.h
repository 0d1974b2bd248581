// UTF-8, as a bundle written in UTF-8 holds its text: characters encoded, a text checked, and
// the characters of an encoded text counted (for fields padded to a width in characters).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kz::door {

// Appends the UTF-8 bytes of `ch` to `out`. A value no character may have (a surrogate, one
// above U+10FFFF) is written as '?'.
void append_utf8(char32_t ch, std::string& out);

// The UTF-8 bytes of `text`.
std::string utf8_of(std::u32string_view text);

// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or values above
// U+10FFFF).
bool is_utf8(std::string_view bytes);

// The number of bytes at the end of `bytes` that begin a character not yet whole: 0 when the
// text ends on a character's end. REQUIRES nothing of the bytes before them.
std::size_t unfinished_utf8_tail(std::string_view bytes);

// The characters of a UTF-8 text: its bytes but the continuation bytes (10xxxxxx).
std::size_t utf8_length(std::string_view text);

// `text` and as many spaces after it as make it `width` characters wide (as printf's "%-*s"
// counting characters); a longer text is left as it is.
std::string utf8_left_aligned(std::string_view text, std::size_t width);

}  // namespace kz::door
