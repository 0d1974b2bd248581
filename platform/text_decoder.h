// Text in a named 8-bit or multi-byte character set turned into Unicode characters, through the
// C library's converters (glibc's iconv). Used for a bundle written in UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace kz::platform {

class TextDecoder {
  public:
    TextDecoder() = default;
    ~TextDecoder();
    TextDecoder(const TextDecoder&) = delete;
    TextDecoder& operator=(const TextDecoder&) = delete;

    // Prepares to decode `charset` (a name the C library's converters know, e.g. "CP437",
    // "ISO-8859-1", "UTF-8"). Returns false when there is no such converter, or when the set
    // does not keep the 7-bit ASCII bytes as they are (UTF-16, UTF-7, EBCDIC ...): message
    // text is only ever in sets that do. Nothing is open after a false.
    bool open(std::string_view charset);

    // Appends the characters of `bytes` to `out`. A byte that begins no character of the set
    // (and a character cut short at the end) becomes one '?'. REQUIRES: open succeeded.
    void decode(std::string_view bytes, std::u32string& out);

  private:
    void close();
    void* converter_ = nullptr;  // the iconv_t, or null
};

}  // namespace kz::platform
