// printf-style texts of any length: nothing is cut.
#include "door/text/text_format.h"

#include <gtest/gtest.h>

#include <string>

namespace kz::door {
namespace {

TEST(TextFormat, AnyLengthAndNothingCut) {
    EXPECT_EQ("a=5, b", format_text("a=%d, %s", 5, "b"));
    EXPECT_EQ("", format_text("%s", ""));
    const std::string long_name(5000, 'n');
    EXPECT_EQ("<" + long_name + ">", format_text("<%s>", long_name.c_str()));
}

}  // namespace
}  // namespace kz::door
