// The area box of the bundle, with names and descriptions as the sysop's area list may hold
// them.
#include "door/bundle/area_box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/testing/door_test_support.h"

namespace kz::door {
namespace {

// The box's lines without their CR LF; fails the test on a line end of any other form.
std::vector<std::string> box_lines(const std::string& box) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::size_t end; (end = box.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(box.substr(at, end - at));
    EXPECT_EQ(at, box.size()) << "the box does not end with CR LF";
    return lines;
}

TEST(AreaBox, ControlBytesOfTheAreaFileNeverReachTheBundle) {
    AreaRecord area = test::area(" 7");
    // A bare CR and LF, a clear-screen sequence, BEL, DEL, a TAB, and bytes after a NUL.
    area.desc = std::string("Chat\rroom\n \x1b[2J\a\x7f\tfor all\0 hidden", 33);
    area.name = "\a7";
    std::vector<std::uint8_t> bytes(kAreaRecordSize);
    encode_area_record(area, bytes);
    const AreaRecord stored = decode_area_record(bytes);
    for (const bool ansi : {true, false}) {
        SCOPED_TRACE(ansi ? "ANSI" : "plain");
        const std::string box = area_box_text(stored, ansi);
        const std::vector<std::string> lines = box_lines(box);
        ASSERT_EQ(lines.size(), 8u);
        for (std::size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(lines[i].size(), 77u) << "line " << i << ": " << lines[i];
            for (const char c : lines[i]) {
                const unsigned char byte = static_cast<unsigned char>(c);
                EXPECT_TRUE(byte >= 0x20 && byte != 0x7F)
                    << "byte " << int{byte} << " in line " << i;
            }
        }
        EXPECT_EQ(lines[1].substr(1, 9), " AREA: 7 ");
        EXPECT_EQ(lines[3].substr(1, 30), " Chatroom [2J for all         ");
        EXPECT_EQ(box.find("hidden"), std::string::npos);
    }
}

}  // namespace
}  // namespace kz::door
