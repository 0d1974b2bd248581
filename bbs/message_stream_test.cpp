#include "bbs/message_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbs/message_body.h"
#include "bbs/msg_header.h"
#include "testsupport/reference_body.h"
#include "testsupport/test_support.h"

namespace kz::door {
namespace {

using kz::testing::TempDir;

// The display lines of a body behind a header's worth of bytes, as "kind:text".
std::vector<std::string> as_strings(const std::vector<BodyLine>& lines) {
    std::vector<std::string> strings;
    for (const BodyLine& line : lines)
        strings.push_back(std::to_string(line.kind) + ":" + line.text);
    return strings;
}

// A message longer than the stream's buffer is read a window at a time. Lines that wrap lie
// across every window boundary, so the body reader's seeks back reach before a window's
// start, and dropped bytes put a line's characters in many pieces: the lines must still be
// those the reference reads straight through the descriptor.
TEST(MessageStream, AMessageLongerThanTheBufferGivesTheSameLines) {
    std::string wrapping_words;  // no CR: every line is broken at a blank or after 60
    for (int i = 0; wrapping_words.size() < 3 * MessageStream::kBufferSize; ++i)
        wrapping_words += std::string(1 + i % 67, static_cast<char>('a' + i % 26)) + " ";
    std::string dropped_between;  // every character followed by an LF, SEEN-BY lines between
    for (int i = 0; dropped_between.size() < 2 * MessageStream::kBufferSize; ++i) {
        dropped_between += static_cast<char>('a' + i % 26);
        dropped_between += i % 9 == 0 ? " \n" : "\n";
        if (i % 500 == 0) dropped_between += "\rSEEN-BY: 1/2 3/4\r";
    }
    const std::string bodies[] = {wrapping_words, dropped_between,
                                  std::string(MessageStream::kBufferSize + 7, 'w') + '\0' + "x\r"};
    for (const std::string& body : bodies) {
        TempDir dir;
        const std::string path = dir.file("1.MSG");
        kz::testing::write_bytes(path, std::string(kMsgHeaderSize, 'H') + body);
        const std::vector<std::string> expected = as_strings(
            kz::testing::reference_body_lines(path, static_cast<long>(kMsgHeaderSize), 100000));
        EXPECT_GT(expected.size(), 1u);
        EXPECT_EQ(expected, as_strings(kz::testing::door_body_lines(
                                path, static_cast<long>(kMsgHeaderSize), 100000)));
    }
}

}  // namespace
}  // namespace kz::door
