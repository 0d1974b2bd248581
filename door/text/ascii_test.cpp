// The door's character classes hold to 7-bit ASCII: a byte of 0x80 or above belongs to no
// class and keeps its case, whatever the code page.
#include "door/text/ascii.h"

#include <gtest/gtest.h>

namespace kz::door {
namespace {

TEST(Ascii, OnlyAsciiLettersHaveACase) {
    EXPECT_EQ('A', ascii_upper('a'));
    EXPECT_EQ('Z', ascii_upper('z'));
    EXPECT_EQ('[', ascii_upper('['));
    EXPECT_EQ('\x84', ascii_upper('\x84'));  // code page 437's a-umlaut keeps its case
    EXPECT_EQ('Q', ascii_upper_key('q'));
    EXPECT_EQ(-2, ascii_upper_key(-2));  // carrier lost stays what it is
    EXPECT_TRUE(same_ignoring_case("Joe Caller", "JOE caller"));
    EXPECT_FALSE(same_ignoring_case("J\x94rg", "J\x99rg"));  // o-umlaut and O-umlaut differ
    EXPECT_FALSE(same_ignoring_case("Joe", "Joe "));
}

TEST(Ascii, ClassesAndBlanks) {
    EXPECT_TRUE(is_letter_or_digit('7'));
    EXPECT_FALSE(is_letter_or_digit('\xe9'));
    EXPECT_TRUE(is_punctuation(','));
    EXPECT_FALSE(is_punctuation(' '));
    EXPECT_FALSE(is_punctuation('\x7f'));
    EXPECT_FALSE(is_punctuation('\xb3'));
    EXPECT_EQ("x y ", trim_leading_blanks("   x y "));
    EXPECT_EQ("\tx", trim_leading_blanks(" \tx"));  // only the blank is trimmed
}

}  // namespace
}  // namespace kz::door
