/*
 * Exercises the directory scan, the last-read files and the message header codec against real
 * files in temporary directories. The last-read tests follow the order the code needs: scan_area
 * first, since it sets the highest number that read_lastread clamps to, and read_lastread before a
 * write, since that is what creates a missing file. Expected file contents are compared byte for
 * byte, so a stray write or wrong padding shows up as well as a wrong result.
 */
#include "bbs/message_base.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "bbs/last_read.h"
#include "bbs/msg_header.h"
#include "platform/file.h"
#include "testsupport/test_support.h"

namespace kz::door {
namespace {

using kz::testing::exists;
using kz::testing::make_dir;
using kz::testing::read_bytes;
using kz::testing::TempDir;
using kz::testing::write_bytes;

// The two little-endian bytes of a last-read word, as a string to join into file contents: 300
// gives 2C 01, and -2 gives FE FF.
std::string word(std::int16_t value) {
    return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

// Scans an area and returns its numbers, checking on the way that `highest` agrees with the end of
// the list, or is 0 for an empty one.
std::vector<std::int16_t> scanned(const std::string& area_path) {
    AreaScan scan;
    scan.highest = 99;  // must be replaced
    scan_area(area_path, scan);
    EXPECT_EQ(scan.numbers.empty() ? 0 : scan.numbers.back(), scan.highest);
    return scan.numbers;
}

TEST(ScanArea, ListsMessageFilesByNumber) {
    TempDir dir;
    const std::string area = dir.file("Area/");
    make_dir(area);
    // The names cover both ends of the range and the duplicates: 12.MSG and 012.MSG share one
    // number, 32767 is the last one accepted and 32768 the first refused. The eleven-digit name
    // would overflow an int if its digits were all added up before the range test.
    for (const char* name : {"10.MSG", "2.msg", "1.Msg", "ABC.MSG", "0.MSG", "12.MSG", "012.MSG",
                             "32767.MSG", "32768.MSG", "99999999999.MSG", "7.TXT", "LASTREAD"})
        write_bytes(area + name, "x");
    make_dir(area + "5.MSG");  // a directory is not a message
    EXPECT_EQ((std::vector<std::int16_t>{1, 2, 10, 12, 32767}), scanned(area));
    // The area path as the BBS writes it: backslashes, other letter case.
    EXPECT_EQ((std::vector<std::int16_t>{1, 2, 10, 12, 32767}), scanned(dir.path() + "AREA\\"));
}

TEST(ScanArea, ListsEveryFileOfALargeArea) {
    TempDir dir;
    std::vector<int> numbers(1700);
    std::iota(numbers.begin(), numbers.end(), 1);
    // Files are created out of order, so an ascending list cannot come from creation order; the
    // fixed seed repeats the same shuffle on each run with the same library.
    std::shuffle(numbers.begin(), numbers.end(), std::mt19937(7));
    // Multiples of 3 leave gaps between the numbers, and the largest, 5100, stays below the 32767
    // limit.
    for (int n : numbers) write_bytes(dir.file(std::to_string(n * 3) + ".MSG"), "");
    const std::vector<std::int16_t> listed = scanned(dir.path());
    ASSERT_EQ(1700u, listed.size());
    for (std::size_t i = 0; i < listed.size(); ++i)
        EXPECT_EQ(static_cast<int>(i + 1) * 3, listed[i]);
}

TEST(ScanArea, EmptyOrMissingDirectoryGivesNothing) {
    TempDir dir;
    EXPECT_TRUE(scanned(dir.path()).empty());
    EXPECT_TRUE(scanned(dir.file("none/")).empty());
}

// A last-read file set up before read_lastread, and what it must leave.
struct LastReadCase {
    const char* what;
    const char* file;  // nullptr: no file
    std::string before;
    std::uint16_t slot;
    // Message numbers to create as empty files; the largest becomes the clamp limit.
    std::vector<std::int16_t> messages;
    int result;
    std::int16_t last_read;
    std::string after;
};

// Padding is counted in whole words. With 4 bytes and slot 5 the word starts at byte 10, so three
// zero words are added. With 3 bytes and slot 2 it starts at byte 4, so one word is added and the
// file ends at 5; only one byte of the caller's word is then there, and the result is 0.
TEST(ReadLastread, ReadsCreatesExtendsAndClamps) {
    const LastReadCase cases[] = {
        {"missing file created empty", nullptr, "", 5, {1, 2}, kLastReadRead, 0, ""},
        {"short file extended up to the caller's word",
         "LASTREAD.BBS",
         "abcd",
         5,
         {1},
         kLastReadRead,
         0,
         "abcd" + std::string(6, '\0')},
        {"odd length extended by whole words",
         "LASTREAD.BBS",
         "abc",
         2,
         {1},
         kLastReadRead,
         0,
         "abc" + std::string(2, '\0')},
        {"the caller's word",
         "LASTREAD.BBS",
         word(1) + word(2) + word(3),
         1,
         {1, 2, 3, 4},
         kLastReadRead,
         2,
         word(1) + word(2) + word(3)},
        {"slot 0 uses LASTREAD", "LASTREAD", word(3), 0, {1, 2, 3, 4}, kLastReadRead, 3, word(3)},
        {"slot 0 ignores LASTREAD.BBS", "LASTREAD.BBS", word(3), 0, {4}, kLastReadRead, 0, word(3)},
        {"clamped to the highest",
         "LASTREAD.BBS",
         word(0) + word(120),
         1,
         {50, 100},
         kLastReadRead,
         100,
         word(0) + word(120)},
        {"no messages clamp to 0",
         "LASTREAD.BBS",
         word(0) + word(120),
         1,
         {},
         kLastReadRead,
         0,
         word(0) + word(120)},
        {"a negative pointer stays", "LASTREAD", word(-5), 0, {3}, kLastReadRead, -5, word(-5)},
        {"lower-case file found",
         "lastread.bbs",
         word(0) + word(7),
         1,
         {9},
         kLastReadRead,
         7,
         word(0) + word(7)},
    };
    for (const LastReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        if (c.file != nullptr) write_bytes(dir.file(c.file), c.before);
        for (std::int16_t n : c.messages) write_bytes(dir.file(std::to_string(n) + ".MSG"), "");
        AreaScan scan;
        scan_area(dir.path(), scan);
        // A leftover value that no case expects, so a path that fails to set last_read is noticed.
        scan.last_read = 55;
        EXPECT_EQ(c.result, read_lastread(dir.path(), c.slot, scan));
        EXPECT_EQ(c.last_read, scan.last_read);
        // The case without a file uses slot 5, so the file that must appear is LASTREAD.BBS.
        const char* file = c.file != nullptr ? c.file : "LASTREAD.BBS";
        ASSERT_TRUE(exists(dir.file(file)));
        EXPECT_EQ(c.after, read_bytes(dir.file(file)));
    }
}

TEST(ReadLastread, MissingDirectoryCannotCreateTheFile) {
    TempDir dir;
    AreaScan scan;
    scan_area(dir.file("gone/"), scan);
    // A nonzero start shows that last_read is cleared even when the file cannot be created.
    scan.last_read = 5;
    EXPECT_EQ(kLastReadNotCreated, read_lastread(dir.file("gone/"), 3, scan));
    EXPECT_EQ(0, scan.last_read);
    EXPECT_EQ(dir.file("gone/") + "LASTREAD.BBS", lastread_file_name(dir.file("gone/"), 3));
}

TEST(WriteLastread, WritesOnlyTheCallersWord) {
    TempDir dir;
    AreaScan scan;
    scan_area(dir.path(), scan);
    ASSERT_EQ(kLastReadRead, read_lastread(dir.path(), 5, scan));  // creates it empty
    EXPECT_EQ(1, write_lastread(dir.path(), 5, 300));
    // Slot 5 starts at byte 10; writing there in an empty file leaves ten zero bytes in front.
    EXPECT_EQ(std::string(10, '\0') + word(300), read_bytes(dir.file("LASTREAD.BBS")));
    EXPECT_EQ(1, write_lastread(dir.path(), 1, -2));
    // Slot 1 covers bytes 2 and 3; the word of slot 5 and the zeros around must survive the second
    // write.
    EXPECT_EQ(std::string(2, '\0') + word(-2) + std::string(6, '\0') + word(300),
              read_bytes(dir.file("LASTREAD.BBS")));
    EXPECT_EQ(0, write_lastread(dir.path(), 0, 9));  // slot 0's file, LASTREAD, is missing
}

TEST(WriteLastread, NeverCreatesTheFile) {
    TempDir dir;
    EXPECT_EQ(0, write_lastread(dir.path(), 2, 7));
    EXPECT_FALSE(exists(dir.file("LASTREAD.BBS")));
}

TEST(MsgHeader, DecodesFieldByField) {
    // Three body bytes follow the header, so the position check below can tell a read that stops
    // at the header's end from one that runs on.
    std::string bytes(kMsgHeaderSize + 3, '\0');
    bytes.replace(0, 5, "Alice");
    bytes.replace(36, 36, std::string(36, 'B'));  // no NUL: the full width
    bytes.replace(72, 7, "Subject");
    bytes.replace(144, 19, "01 Jan 90  12:00:00");
    // Low byte first: 34 12 reads as 0x1234, and 01 80 as 0x8001, whose top bit must survive as
    // unsigned.
    bytes[184] = 0x34;
    bytes[185] = 0x12;
    bytes[186] = 0x01;
    bytes[187] = static_cast<char>(0x80);
    bytes.replace(kMsgHeaderSize, 3, "Hi\r");
    TempDir dir;
    write_bytes(dir.file("4.MSG"), bytes);
    const int fd =
        platform::open_file(dir.file("4.MSG"), platform::Access::read, platform::Create::never);
    ASSERT_GE(fd, 0);
    MsgHeader header;
    ASSERT_EQ(1, read_msg_header(fd, header));
    EXPECT_EQ("Alice", header.from_name);
    EXPECT_EQ(std::string(36, 'B'), header.to_name);
    EXPECT_EQ("Subject", header.subject);
    EXPECT_EQ("01 Jan 90  12:00:00", header.date_time);
    EXPECT_EQ(0x1234, header.reply_to);
    EXPECT_EQ(0x8001, header.attribute);
    // The file is left at the first body byte, ready for the text to be read.
    EXPECT_EQ(static_cast<std::int64_t>(kMsgHeaderSize), platform::file_position(fd));
    EXPECT_EQ(0, platform::close_file(fd));

    // One byte short of a header must be reported as a failure, not decoded in part.
    write_bytes(dir.file("5.MSG"), std::string(kMsgHeaderSize - 1, 'x'));
    const int short_fd =
        platform::open_file(dir.file("5.MSG"), platform::Access::read, platform::Create::never);
    ASSERT_GE(short_fd, 0);
    EXPECT_EQ(0, read_msg_header(short_fd, header));
    EXPECT_EQ(0, platform::close_file(short_fd));
}

// The encoder writes what the decoder reads, at the same offsets, and zeros elsewhere.
TEST(MsgHeader, EncodesWhatItDecodes) {
    MsgHeader header{"Alice", std::string(40, 'B'), "Subject", "01 Jan 90  12:00:00", 0x1234,
                     0x8001};
    // Filled with a nonzero byte, so the zero checks below prove that the encoder clears what it
    // does not fill.
    std::vector<std::uint8_t> bytes(kMsgHeaderSize, 0xEE);
    encode_msg_header(header, bytes);
    EXPECT_EQ('A', bytes[0]);
    EXPECT_EQ(0, bytes[35]);  // a name cut to 35 characters and its NUL
    // The date's 19 characters and their NUL take bytes 144 to 163, so this is the first byte
    // after them.
    EXPECT_EQ(0, bytes[164]);
    EXPECT_EQ(0x34, bytes[184]);
    EXPECT_EQ(0x80, bytes[187]);
    EXPECT_EQ(0, bytes[189]);
    const MsgHeader back = decode_msg_header(bytes);
    EXPECT_EQ("Alice", back.from_name);
    // The 40 characters come back as 35, since the encoder keeps the last byte of the 36 for a
    // NUL; the decoder by itself accepts all 36, as the test above shows.
    EXPECT_EQ(std::string(35, 'B'), back.to_name);
    EXPECT_EQ(header.subject, back.subject);
    EXPECT_EQ(header.date_time, back.date_time);
    EXPECT_EQ(header.reply_to, back.reply_to);
    EXPECT_EQ(header.attribute, back.attribute);
}

}  // namespace
}  // namespace kz::door
