// The character sets a message names: the table of FidoNet identifiers, the CHRS line found in
// a body, and the decoding, with sets that differ in a few bytes only held apart by those bytes
// (LATIN-1 and LATIN-9 at 0xA4 and 0xBD; CP866 and KOI8-R in every Cyrillic letter).
#include "door/text/message_charset.h"

#include <gtest/gtest.h>

#include <string>

#include "door/text/utf8_text.h"

namespace kz::door {
namespace {

TEST(CharsetNamed, FidoIdentifiersTakeTheConvertersNames) {
    struct Case {
        std::string identifier;
        std::string converter_name;
        bool soft_cr;
    };
    const Case cases[] = {
        {"", "CP437", true},
        {"IBMPC", "CP437", true},
        {"LATIN-1", "ISO-8859-1", true},
        {"latin-9", "ISO-8859-15", true},
        {"LATIN-2", "ISO-8859-2", true},
        {"LATIN-5", "ISO-8859-9", true},
        {"+7_FIDO", "CP866", false},
        {"+7", "CP866", false},
        {"KOI8-R", "KOI8-R", false},
        {"Utf-8", "UTF-8", false},
        {"MAC", "MACINTOSH", true},
        {"CP852", "CP852", true},  // a name the table does not hold goes to the converters as it is
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identifier);
        const MessageCharset set = charset_named(c.identifier);
        EXPECT_EQ(c.converter_name, set.converter_name);
        EXPECT_EQ(c.soft_cr, set.soft_cr);
    }
}

// What a message's bytes become in the set its CHRS line names, as UTF-8.
std::string decoded(const std::string& identifier, const std::string& bytes) {
    MessageDecoder decoder(charset_named(identifier));
    std::u32string characters;
    decoder.decode(bytes, characters);
    return utf8_of(characters);
}

TEST(MessageDecoder, EachSetGivesItsOwnCharacters) {
    struct Case {
        std::string identifier;
        std::string bytes;
        std::string text;  // in UTF-8
    };
    const Case cases[] = {
        {"LATIN-1", "\xa4\xbd", "¤½"},
        {"LATIN-9", "\xa4\xbd", "€œ"},
        {"CP866", "\x8f\xe0\xa8\xa2\xa5\xe2", "Привет"},
        {"KOI8-R", "\xf0\xd2\xc9\xd7\xc5\xd4", "Привет"},
        {"CP866", "\xe1\xe2", "ст"},
        {"KOI8-R", "\xe1\xe2", "АБ"},
        // 0x8D: the soft CR where the set has no character there (a control the body rules
        // drop), a letter in CP866.
        {"LATIN-1",
         "a\x8d"
         "b",
         "a\xc2\x8d"
         "b"},
        {"CP866", "\x8d", "Н"},
        {"MARTIAN", "\x84\x94", "äö"},  // a set the system cannot convert: code page 437
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identifier + " " + c.text);
        EXPECT_EQ(c.text, decoded(c.identifier, c.bytes));
    }
}

TEST(ChrsIdentifier, TheFirstKludgeLineThatBeginsALine) {
    struct Case {
        std::string body;
        std::string identifier;
    };
    const Case cases[] = {
        {"", ""},
        {"\x01"
         "CHRS: LATIN-1 2\rText\r",
         "LATIN-1"},
        {"Text\r\x01"
         "CHRS:CP866 2",
         "CP866"},
        {"\x01"
         "CHRS:   +7_FIDO\t2\r",
         "+7_FIDO"},
        {"\x01"
         "CHRS: KOI8-R 2\r\x01"
         "CHRS: CP866 2\r",
         "KOI8-R"},
        {" \x01"
         "CHRS: LATIN-1 2\r",
         ""},  // not at a line's start
        {"\x01"
         "chrs: LATIN-1 2\r",
         ""},  // the kludge's name as written
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(c.identifier, chrs_identifier(c.body));
    }
}

TEST(Utf8FromCp437, EveryByteAsTheCodePageShowsIt) {
    EXPECT_EQ("a ┌─┐ ì ü", utf8_from_cp437("a \xda\xc4\xbf \x8d \x81"));
    EXPECT_EQ("", utf8_from_cp437(""));
}

}  // namespace
}  // namespace kz::door
