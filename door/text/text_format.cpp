/*
 * Formats in two passes, the first only measuring and the second writing into a string of that
 * size.
 */
#include "door/text/text_format.h"

#include <cstdio>

namespace kz::door {

std::string format_text_v(const char* format, va_list args) {
    va_list again;
    // The measuring pass uses up `args`, so the copy has to be taken before it.
    va_copy(again, args);
    const int size = std::vsnprintf(nullptr, 0, format, args);
    std::string text;
    if (size > 0) {
        // One byte more for the terminating NUL vsnprintf writes; the resize below removes it.
        text.assign(static_cast<std::size_t>(size) + 1, '\0');
        // The same format and arguments: the same `size` bytes as measured above.
        (void)std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<std::size_t>(size));
    }
    va_end(again);
    return text;
}

std::string format_text(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = format_text_v(format, args);
    va_end(args);
    return text;
}

}  // namespace kz::door
