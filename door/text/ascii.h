// The door's character classes, on 7-bit ASCII only: no locale, and a byte of 0x80 or above is
// never given to a C character function (where a plain char would arrive negative). Bytes
// outside ASCII belong to no class and keep their case.
#pragma once

#include <cstddef>
#include <string_view>

namespace kz::door {

inline char ascii_upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// A key as get_key gives it (a byte, or a negative result), in capitals when a letter.
inline int ascii_upper_key(int key) {
    return (key >= 'a' && key <= 'z') ? key - 'a' + 'A' : key;
}

// A-Z, a-z, 0-9.
inline bool is_letter_or_digit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The printable ASCII characters other than letters, digits and the blank.
inline bool is_punctuation(char c) {
    return c > ' ' && c <= '~' && !is_letter_or_digit(c);
}

// Equal, letters compared without regard to case.
inline bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    return true;
}

// `text` without its leading spaces (character 32 only).
inline std::string_view trim_leading_blanks(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    return text.substr(i);
}

}  // namespace kz::door
