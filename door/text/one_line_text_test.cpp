// A text of the BBS's files shown on one line: a TAB a blank, every other control byte and DEL
// left out, code page 437's characters kept.
#include "door/text/one_line_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kz::door {
namespace {

TEST(OneLineText, ControlBytesGoAndCodePage437Stays) {
    struct Case {
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"Local mail", "Local mail"},
        {"a\tb", "a b"},
        {"a\rb\nc", "abc"},
        {"\x1b[2Jred\x07", "[2Jred"},
        {"del\x7f", "del"},
        {std::string("nul\0end", 7), "nulend"},
        {"\x80\x9b\xb3\xff", "\x80\x9b\xb3\xff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(c.shown, one_line_text(c.text));
    }
}

}  // namespace
}  // namespace kz::door
