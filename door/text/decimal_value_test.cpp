// Numbers as the command line and the control file give them: blanks, a sign, digits, and the
// bounds the caller sets.
#include "door/text/decimal_value.h"

#include <gtest/gtest.h>

#include <string>

namespace kz::door {
namespace {

TEST(DecimalValue, BlanksSignDigitsAndTheBounds) {
    struct Case {
        std::string text;
        std::int64_t value;  // within -1000 .. 1000
    };
    const Case cases[] = {
        {"", 0},
        {"x", 0},
        {"12", 12},
        {"  \t7", 7},
        {"-3", -3},
        {"+4", 4},
        {"- 3", 0},
        {"12abc", 12},
        {"1001", 1000},
        {"-99999", -1000},
        {"99999999999999999999999999", 1000},
        {"--1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.value, decimal_value(c.text, -1000, 1000));
    }
}

TEST(DecimalValue, LeadingDigitsOnlyHeldAtTheLargestWord) {
    EXPECT_EQ(38400u, leading_digits_value("38400/ARQ"));
    EXPECT_EQ(0u, leading_digits_value(" 2400"));
    EXPECT_EQ(0u, leading_digits_value("-5"));
    EXPECT_EQ(4294967295u, leading_digits_value("4294967295"));
    EXPECT_EQ(4294967295u, leading_digits_value("4294967296"));
    EXPECT_EQ(4294967295u, leading_digits_value("123456789012345678901234567890"));
}

}  // namespace
}  // namespace kz::door
