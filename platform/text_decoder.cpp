#include "platform/text_decoder.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdint>

namespace kz::platform {

namespace {

constexpr char32_t kUnconvertible = U'?';

iconv_t as_iconv(void* converter) {
    return static_cast<iconv_t>(converter);
}

}  // namespace

TextDecoder::~TextDecoder() {
    close();
}

void TextDecoder::close() {
    if (converter_ != nullptr) iconv_close(as_iconv(converter_));
    converter_ = nullptr;
}

bool TextDecoder::open(std::string_view charset) {
    close();
    const std::string name(charset);
    // Little-endian UTF-32 without a byte order mark: four bytes per character, assembled
    // below whatever the machine's own order.
    const iconv_t converter = iconv_open("UTF-32LE", name.c_str());
    // iconv_open tells a failure by this one value, (iconv_t)-1: there is no other test.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    if (converter == reinterpret_cast<iconv_t>(-1)) return false;
    converter_ = converter;
    std::string ascii;
    for (int byte = 1; byte < 0x80; ++byte) ascii.push_back(static_cast<char>(byte));
    std::u32string decoded;
    decode(ascii, decoded);
    bool keeps_ascii = decoded.size() == ascii.size();
    for (std::size_t i = 0; keeps_ascii && i < decoded.size(); ++i)
        keeps_ascii = decoded[i] == static_cast<char32_t>(i + 1);
    if (!keeps_ascii) close();
    return keeps_ascii;
}

void TextDecoder::decode(std::string_view bytes, std::u32string& out) {
    iconv_t converter = as_iconv(converter_);
    iconv(converter, nullptr, nullptr, nullptr, nullptr);  // a fresh start for every text
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    std::array<char, 4096> buffer;
    const auto take = [&out, &buffer](std::size_t produced) {
        for (std::size_t at = 0; at + 4 <= produced; at += 4) {
            const auto byte = [&](std::size_t i) {
                return static_cast<char32_t>(static_cast<unsigned char>(buffer[at + i]));
            };
            out.push_back(byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24);
        }
    };
    while (in_left > 0) {
        char* produced_end = buffer.data();
        std::size_t out_left = buffer.size();
        const std::size_t result = iconv(converter, &in, &in_left, &produced_end, &out_left);
        const int error = errno;
        take(static_cast<std::size_t>(produced_end - buffer.data()));
        if (result != static_cast<std::size_t>(-1)) break;
        if (error == E2BIG) continue;
        // EILSEQ (no character of the set), EINVAL (cut short at the end), or anything else:
        // the byte becomes a '?' and decoding goes on after it.
        out.push_back(kUnconvertible);
        ++in;
        --in_left;
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
    }
}

}  // namespace kz::platform
