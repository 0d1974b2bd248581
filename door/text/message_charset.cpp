/*
 * Finds the character set a message names and decodes the message's bytes with it. The identifier
 * taken from the body goes through the name table to a converter name and a flag for byte 0x8D,
 * and a MessageDecoder is built from that pair. The decoder cuts the bytes at soft CRs where the
 * flag is set, so that the converter does not see them. Code page 437 text takes a path of its
 * own, through a table built once.
 */
#include "door/text/message_charset.h"

#include <array>

#include "door/text/ascii.h"
#include "door/text/utf8_text.h"

namespace kz::door {

namespace {

constexpr std::string_view kDefaultSet = "CP437";
constexpr char kSoftCr = '\x8D';
constexpr char32_t kSoftCrMark = 0x8D;

struct NamedSet {
    std::string_view identifier;
    std::string_view converter_name;
    bool soft_cr;
};

// FidoNet's identifiers that the converters know by another name, and the sets whose 0x8D is
// a character. A table of names only: the characters are the converters'.
constexpr std::array<NamedSet, 17> kNamedSets = {{
    {"CP437", "CP437", true},
    {"IBMPC", "CP437", true},
    {"LATIN-1", "ISO-8859-1", true},
    {"LATIN-2", "ISO-8859-2", true},
    {"LATIN-5", "ISO-8859-9", true},
    {"LATIN-9", "ISO-8859-15", true},
    {"CP850", "CP850", true},
    {"CP866", "CP866", false},
    {"+7_FIDO", "CP866", false},
    {"+7", "CP866", false},
    {"KOI8-R", "KOI8-R", false},
    {"KOI8-U", "KOI8-U", false},
    {"CP1251", "CP1251", false},
    {"UTF-8", "UTF-8", false},
    {"MAC", "MACINTOSH", true},
    {"ASCII", "ASCII", true},
    {"", "CP437", true},
}};

// Two literals, because a hex escape takes in every hex digit after it: written as one, the C of
// CHRS would become part of the first byte.
constexpr std::string_view kChrsKludge =
    "\x01"
    "CHRS:";

}  // namespace

MessageCharset charset_named(std::string_view identifier) {
    for (const NamedSet& set : kNamedSets)
        if (same_ignoring_case(identifier, set.identifier))
            return {std::string(set.converter_name), set.soft_cr};
    return {std::string(identifier), true};
}

std::string chrs_identifier(std::string_view body) {
    for (std::size_t line = 0; line < body.size();) {
        // Without a further CR find gives npos; held at the body's size, it keeps `end + 1` below
        // from wrapping to 0 and restarting the loop.
        const std::size_t end = std::min(body.find('\r', line), body.size());
        if (body.compare(line, kChrsKludge.size(), kChrsKludge) == 0) {
            std::size_t at = line + kChrsKludge.size();
            while (at < end && body[at] == ' ') ++at;
            std::size_t stop = at;
            while (stop < end && body[stop] != ' ' && body[stop] != '\t') ++stop;
            return std::string(body.substr(at, stop - at));
        }
        line = end + 1;
    }
    return "";
}

MessageDecoder::MessageDecoder(const MessageCharset& charset) : soft_cr_(charset.soft_cr) {
    if (!decoder_.open(charset.converter_name)) {
        // The flag must follow the set really opened: code page 437 stands in now, even if the
        // failed set had 0x8D as a character.
        soft_cr_ = true;
        (void)decoder_.open(kDefaultSet);
    }
}

void MessageDecoder::decode(std::string_view bytes, std::u32string& out) {
    if (!soft_cr_) {
        decoder_.decode(bytes, out);
        return;
    }
    // The bound includes the size, so bytes that end in a soft CR get one last empty piece before
    // the break: "ab" and 0x8D give "ab", the mark, then nothing.
    for (std::size_t at = 0; at <= bytes.size();) {
        const std::size_t soft = std::min(bytes.find(kSoftCr, at), bytes.size());
        decoder_.decode(bytes.substr(at, soft - at), out);
        if (soft == bytes.size()) break;
        out.push_back(kSoftCrMark);
        at = soft + 1;
    }
}

std::string utf8_from_cp437(std::string_view text) {
    // Every byte's character, asked of the converters once.
    static const std::array<std::string, 256> kCharacters = [] {
        std::array<std::string, 256> characters;
        platform::TextDecoder decoder;
        const bool opened = decoder.open(kDefaultSet);
        for (int byte = 0; byte < 256; ++byte) {
            std::u32string decoded;
            if (opened) decoder.decode(std::string(1, static_cast<char>(byte)), decoded);
            // A byte that does not decode to exactly one character shows as "?", as do all bytes
            // if the converter did not open.
            characters[static_cast<std::size_t>(byte)] =
                decoded.size() == 1 ? utf8_of(decoded) : std::string("?");
        }
        return characters;
    }();
    std::string out;
    out.reserve(text.size());
    // The cast keeps bytes from 0x80 on from becoming negative, and so wildly large, indexes.
    for (const char c : text) out += kCharacters[static_cast<unsigned char>(c)];
    return out;
}

}  // namespace kz::door
