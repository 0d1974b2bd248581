// The caller record's codec against exact bytes: every field at its offset, the keys sharing
// their byte with the high half of the flags, a name that fills its field.
#include "bbs/caller_record.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

namespace kz::door {
namespace {

using Record = std::array<std::uint8_t, kCallerRecordSize>;

TEST(CallerRecordCodec, EveryFieldAtItsOffset) {
    CallerRecord r;
    r.user_name = "Ann";
    r.lastread_slot = 0x1234;
    r.minutes_left = 0xFFFE;
    r.user_flags = 0x0020;
    r.keys = 0xA5;
    r.privilege = -2;
    r.screen_lines = 200;
    Record bytes{};
    bytes.fill(0x77);
    encode_caller_record(r, bytes);

    Record expected{};  // every byte the fields leave is zero
    expected[0] = 'A', expected[1] = 'n', expected[2] = 'n';
    expected[108] = 0x34, expected[109] = 0x12;
    expected[110] = 0xFE, expected[111] = 0xFF;
    expected[138] = 0x20, expected[139] = 0xA5;  // the keys are the flags' high byte
    expected[140] = 0xFE, expected[141] = 0xFF;
    expected[175] = 200;
    EXPECT_EQ(expected, bytes);

    const CallerRecord back = decode_caller_record(bytes);
    EXPECT_EQ("Ann", back.user_name);
    EXPECT_EQ(0x1234, back.lastread_slot);
    EXPECT_EQ(0xFFFE, back.minutes_left);
    EXPECT_EQ(0xA520, back.user_flags);
    EXPECT_EQ(0xA5, back.keys);
    EXPECT_EQ(-2, back.privilege);
    EXPECT_EQ(200, back.screen_lines);
}

// The keys field wins over the flags' high byte; a name longer than its field keeps 35
// characters, also when the stored one has no NUL.
TEST(CallerRecordCodec, TheKeysWinTheSharedByteAndTheNameKeepsThirtyFive) {
    CallerRecord r;
    r.user_name = std::string(50, 'n');
    r.user_flags = 0xFF20;
    r.keys = 0x01;
    Record bytes{};
    encode_caller_record(r, bytes);
    EXPECT_EQ(0x01, bytes[139]);
    EXPECT_EQ(0, bytes[35]);  // the name's NUL
    EXPECT_EQ(std::string(35, 'n'), decode_caller_record(bytes).user_name);

    for (std::size_t i = 0; i < kUserNameWidth; ++i) bytes[i] = 'x';
    EXPECT_EQ(std::string(35, 'x'), decode_caller_record(bytes).user_name);
}

}  // namespace
}  // namespace kz::door
