// A message's heading in the bundle: the same columns in both character sets, byte for byte
// where the fields hold ASCII, with UTF-8 padding its name column by characters.
#include "door/bundle/message_export.h"

#include <gtest/gtest.h>

#include <string>

namespace kz::door {
namespace {

TEST(MessageHeading, BothCharacterSetsLayTheSameColumns) {
    struct Case {
        int number;
        MsgHeader header;
        std::string heading;
    };
    const Case cases[] = {
        {7,
         {"Ann", "Bob", "Hi", "01 Dec 26  10:00:00", 0, 0},
         "#7        \r\nFrom    : Ann" + std::string(37, ' ') +
             " On  01 Dec 26  10:00:00\r\nTo      : Bob\r\nSubject : Hi\r\n\r\n"},
        // A reply, a number wider than its column, and bytes a heading leaves out (a control
        // byte, the soft CR 0x8D) beside one it keeps (the tab).
        {123456,
         {"A\x01n\x8Dn", "B\tb", "S", "", 42, 0},
         "#123456    *** This is a reply to #42   \r\nFrom    : Ann" + std::string(37, ' ') +
             " On  \r\nTo      : B\tb\r\nSubject : S\r\n\r\n"},
        // Fields longer than sixteen bytes, with bytes left out on either side of a sixteenth,
        // at the end, and nothing but bytes left out.
        {9,
         {std::string(15, 'a') + "\x02" + std::string(16, 'b') + "\x8D" + "xyz",
          std::string(20, '\x01'),
          std::string(16, 's') + "\x1b[2J\x7f" + std::string(30, 't') + "\x01",
          std::string(17, '1') + "\n", 0, 0},
         "#9        \r\nFrom    : " + std::string(15, 'a') + std::string(16, 'b') + "xyz" +
             std::string(6, ' ') + " On  " + std::string(17, '1') + "\r\nTo      : \r\nSubject : " +
             std::string(16, 's') + "[2J\x7f" + std::string(30, 't') + "\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(c.heading, message_heading(c.number, c.header, BundleCharset::as_stored));
        EXPECT_EQ(c.heading, message_heading(c.number, c.header, BundleCharset::utf8));
    }
}

TEST(MessageHeading, Utf8PadsTheNameColumnByCharacters) {
    const MsgHeader header{"J\x94rg", "All", "x", "d", 0, 0};
    EXPECT_EQ("#1        \r\nFrom    : J\x94rg" + std::string(36, ' ') +
                  " On  d\r\nTo      : All\r\nSubject : x\r\n\r\n",
              message_heading(1, header, BundleCharset::as_stored));
    EXPECT_EQ("#1        \r\nFrom    : Jörg" + std::string(36, ' ') +
                  " On  d\r\nTo      : All\r\nSubject : x\r\n\r\n",
              message_heading(1, header, BundleCharset::utf8));
}

}  // namespace
}  // namespace kz::door
