/*
 * Encodes characters as UTF-8, and checks, measures and pads text already encoded. The checks rest
 * on two byte tests: whether a byte continues a character, and how long a sequence a lead byte
 * opens. Counting needs only the first test, so it does not validate its input.
 */
#include "door/text/utf8_text.h"

namespace kz::door {

namespace {

bool is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The length of the sequence a lead byte opens, or 0 for a byte that opens none.
std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    // 0xC0 and 0xC1 are left out because they could only open overlong forms of ASCII characters.
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

}  // namespace

void append_utf8(char32_t ch, std::string& out) {
    if ((ch >= 0xD800 && ch <= 0xDFFF) || ch > 0x10FFFF) ch = U'?';
    if (ch < 0x80) {
        out.push_back(static_cast<char>(ch));
    } else if (ch < 0x800) {
        // The lead byte takes the bits above the low six: U+00E9 gives 0xC3 (0xC0 | 3), then 0xA9
        // (0x80 | 0x29).
        out.push_back(static_cast<char>(0xC0 | (ch >> 6)));
        out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    } else if (ch < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (ch >> 12)));
        out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (ch >> 18)));
        out.push_back(static_cast<char>(0x80 | ((ch >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    }
}

std::string utf8_of(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char32_t ch : text) append_utf8(ch, out);
    return out;
}

bool is_utf8(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[at]);
        const std::size_t length = sequence_length(lead);
        // The room is checked before the loop below reads the continuation bytes, so a character
        // cut off at the end is rejected.
        if (length == 0 || at + length > bytes.size()) return false;
        for (std::size_t i = 1; i < length; ++i)
            if (!is_continuation(static_cast<unsigned char>(bytes[at + i]))) return false;
        // The lead's range alone lets some bad values through; for these four leads the second
        // byte decides.
        if (length >= 3) {
            const auto second = static_cast<unsigned char>(bytes[at + 1]);
            if (lead == 0xE0 && second < 0xA0) return false;  // overlong
            if (lead == 0xED && second > 0x9F) return false;  // a surrogate
            if (lead == 0xF0 && second < 0x90) return false;  // overlong
            if (lead == 0xF4 && second > 0x8F) return false;  // above U+10FFFF
        }
        at += length;
    }
    return true;
}

std::size_t unfinished_utf8_tail(std::string_view bytes) {
    // A character is at most four bytes: look at most three back for its lead.
    for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if (is_continuation(byte)) continue;
        const std::size_t length = sequence_length(byte);
        // With the first two of the bytes E2 82 AC, 82 is passed over and E2 is found at 2 back;
        // it opens three bytes, so 2 are unfinished. A complete character gives 0.
        return length > back ? back : 0;
    }
    // Reached when the text is empty or its last bytes, up to three, are all continuations: either
    // a whole four-byte character or strays without a lead in reach.
    return 0;
}

std::size_t utf8_length(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text)
        if (!is_continuation(static_cast<unsigned char>(c))) ++count;
    return count;
}

std::string utf8_left_aligned(std::string_view text, std::size_t width) {
    std::string out(text);
    const std::size_t length = utf8_length(text);
    // The test also guards the unsigned subtraction, which would wrap to a huge count for a longer
    // text.
    if (length < width) out.append(width - length, ' ');
    return out;
}

}  // namespace kz::door
