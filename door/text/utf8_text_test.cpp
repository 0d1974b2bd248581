// UTF-8 as the bundle writes it: characters encoded at each length and the values no
// character has, texts checked for the forms the standard forbids, a text cut inside a
// character, and widths counted in characters.
#include "door/text/utf8_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kz::door {
namespace {

TEST(Utf8Text, EachCharacterAtItsLengthAndNoneForAValueNoCharacterHas) {
    struct Case {
        char32_t ch;
        std::string bytes;
    };
    const Case cases[] = {
        {U'a', "a"},
        {0x7F, "\x7f"},
        {0x80, "\xc2\x80"},
        {0x7FF, "\xdf\xbf"},
        {0x800, "\xe0\xa0\x80"},
        {0x20AC, "\xe2\x82\xac"},
        {0xFFFF, "\xef\xbf\xbf"},
        {0x10000, "\xf0\x90\x80\x80"},
        {0x10FFFF, "\xf4\x8f\xbf\xbf"},
        {0xD800, "?"},
        {0xDFFF, "?"},
        {0x110000, "?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<unsigned>(c.ch));
        std::string out = "x";
        append_utf8(c.ch, out);
        EXPECT_EQ("x" + c.bytes, out);
        EXPECT_TRUE(is_utf8(out));
    }
    EXPECT_EQ("Grüße", utf8_of(U"Grüße"));
}

TEST(Utf8Text, OnlyWellFormedTextPasses) {
    struct Case {
        std::string bytes;
        bool well_formed;
    };
    const Case cases[] = {
        {"", true},
        {"plain", true},
        {"\xc3\xa9", true},
        {"\xc0\xaf", false},          // overlong two-byte form
        {"\xe0\x80\xaf", false},      // overlong three-byte form
        {"\xed\xa0\x80", false},      // a surrogate
        {"\xf0\x80\x80\xaf", false},  // overlong four-byte form
        {"\xf4\x90\x80\x80", false},  // above U+10FFFF
        {"\xf5\x80\x80\x80", false},  // a lead no character has
        {"\xc3", false},              // cut short
        {"\xc3\x28", false},          // no continuation
        {"\x80", false},              // a continuation alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(c.well_formed, is_utf8(c.bytes));
    }
}

TEST(Utf8Text, ATextCutInsideACharacterAndWidthsInCharacters) {
    EXPECT_EQ(0u, unfinished_utf8_tail(""));
    EXPECT_EQ(0u, unfinished_utf8_tail("ab\xc3\xa9"));
    EXPECT_EQ(1u, unfinished_utf8_tail("ab\xc3"));
    EXPECT_EQ(2u, unfinished_utf8_tail("ab\xe2\x82"));
    EXPECT_EQ(3u, unfinished_utf8_tail("\xf0\x90\x80"));
    EXPECT_EQ(0u, unfinished_utf8_tail("\xf0\x90\x80\x80"));

    EXPECT_EQ(5u, utf8_length("Grüße"));
    EXPECT_EQ("Grüße   ", utf8_left_aligned("Grüße", 8));
    EXPECT_EQ("Grüße", utf8_left_aligned("Grüße", 3));  // longer: left as it is
}

}  // namespace
}  // namespace kz::door
