// A value from a file or a command line quoted in the programs' own error messages.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kz {

// `text` as an error message shows it: cut to its first 40 bytes (with "..." after it when it
// was longer), each control byte or DEL as '?', so no byte of it can act on a terminal.
inline std::string shown_text(std::string_view text) {
    constexpr std::size_t kShownMax = 40;
    std::string out;
    for (const char c : text.substr(0, kShownMax)) {
        const auto byte = static_cast<unsigned char>(c);
        out += (byte < 0x20 || byte == 0x7F) ? '?' : c;
    }
    if (text.size() > kShownMax) out += "...";
    return out;
}

}  // namespace kz
