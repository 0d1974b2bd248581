/*
 * Checks on a ten-byte temporary file that positioned reads and writes reach the right bytes,
 * refuse a negative position and leave the descriptor's offset alone.
 */
#include <gtest/gtest.h>

#include "platform/file.h"
#include "testsupport/test_support.h"

namespace kz::platform {
namespace {

TEST(FileAt, ReadsAndWritesAtAPositionWithoutMovingTheOffset) {
    kz::testing::TempDir dir;
    const std::string path = dir.file("at.bin");
    kz::testing::write_bytes(path, "0123456789");
    const int fd = open_file(path, Access::read_write, Create::never);
    ASSERT_GE(fd, 0);
    // Neither 0 nor a position used below, so a moved offset would show in the last read.
    ASSERT_EQ(2, seek_file(fd, 2));
    EXPECT_EQ(3, write_file_at(fd, 5, "abc", 3));
    char got[4] = {};
    EXPECT_EQ(4, read_file_at(fd, 4, got, 4));
    EXPECT_EQ(std::string("4abc"), std::string(got, 4));
    // Ten bytes less position 8 leaves two.
    EXPECT_EQ(2, read_file_at(fd, 8, got, 4));  // short only at the end
    EXPECT_EQ(-1, read_file_at(fd, -1, got, 1));
    EXPECT_EQ(-1, write_file_at(fd, -1, got, 1));
    char next = 0;
    EXPECT_EQ(1, read_file(fd, &next, 1));  // the offset stayed at 2
    EXPECT_EQ('2', next);
    EXPECT_EQ(0, close_file(fd));
    // Only bytes 5 to 7 changed; the refused write left nothing.
    EXPECT_EQ("01234abc89", kz::testing::read_bytes(path));
}

}  // namespace
}  // namespace kz::platform
