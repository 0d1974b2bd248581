/*
 * Filters a text byte by byte into a single printable line.
 */
#include "door/text/one_line_text.h"

namespace kz::door {

namespace {

constexpr unsigned char kTab = 0x09;
constexpr unsigned char kDelete = 0x7F;

}  // namespace

std::string one_line_text(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 on would compare as negative and be dropped with
        // the controls.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte == kTab)
            shown += ' ';
        else if (byte >= 0x20 && byte != kDelete)
            shown += c;
    }
    return shown;
}

}  // namespace kz::door
