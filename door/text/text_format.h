// printf-style formatting into a string as long as the text needs: no name or message is
// ever cut or overflows a buffer.
#pragma once

#include <cstdarg>
#include <string>

namespace kz::door {

// The text `format` makes of `args` (which it consumes); empty when the format is bad.
std::string format_text_v(const char* format, va_list args);

// The text `format` makes of the arguments after it; empty when the format is bad.
std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace kz::door
