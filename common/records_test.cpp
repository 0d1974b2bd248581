/*
 * Pins the on-disk bytes of the number and text fields, the user profile and the area record. A
 * round trip alone would pass if encoder and decoder moved a field together, so the layout tests
 * also compare raw bytes at literal offsets before decoding the same buffer. An expected byte that
 * has to change here means that files already written would be read differently.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "common/area_record.h"
#include "common/user_profile.h"

namespace kz {
namespace {

TEST(LeCodec, NumbersAreLeastSignificantByteFirst) {
    std::array<std::uint8_t, 8> b{};
    // Negative numbers are stored as two's complement: -2 is 0xFFFFFFFE, so FE comes first.
    put_i32(b, 0, -2);
    put_u16(b, 4, 0x1234);
    put_i16(b, 6, -1);
    EXPECT_EQ((std::array<std::uint8_t, 8>{0xFE, 0xFF, 0xFF, 0xFF, 0x34, 0x12, 0xFF, 0xFF}), b);
    EXPECT_EQ(-2, get_i32(b, 0));
    EXPECT_EQ(0x1234, get_u16(b, 4));
    EXPECT_EQ(-1, get_i16(b, 6));
}

TEST(LeCodec, TextFieldsAreCutToWidthLessOneAndReadUpToNulOrWidth) {
    std::array<std::uint8_t, 4> b{};
    // The fill shows that put_text itself writes the NUL at index 3, rather than finding it in a
    // zeroed buffer.
    b.fill('x');
    put_text(b, 0, 4, "abcdef");
    EXPECT_EQ((std::array<std::uint8_t, 4>{'a', 'b', 'c', 0}), b);
    EXPECT_EQ("abc", get_text(b, 0, 4));
    b = {'w', 'x', 'y', 'z'};  // no NUL in the field: it ends at its width
    EXPECT_EQ("wxyz", get_text(b, 0, 4));
    EXPECT_EQ("wx", get_text(b, 0, 2));
}

TEST(UserProfileRecord, EncodesEveryFieldAtItsOffset) {
    UserProfile p;
    p.caller_name = "Joe Caller";
    p.last_call = 0x01020304;
    p.packer_index = 2;
    p.protocol_index = 5;
    p.selections[0] = {" 7", 'A'};
    p.selections[1] = {"10", 'P'};
    std::array<std::uint8_t, kUserProfileSize> b{};
    encode_user_profile(p, b);
    EXPECT_EQ(0, std::memcmp(b.data(), "Joe Caller\0", 11));
    EXPECT_EQ((std::array<std::uint8_t, 6>{4, 3, 2, 1, 2, 5}),
              (std::array<std::uint8_t, 6>{b[36], b[37], b[38], b[39], b[40], b[41]}));
    // Each selection takes four bytes from offset 42: three for the name with its NUL, one for the
    // kind. The third was never set, so its 'E' is the default kind, put into a zeroed buffer by
    // the encoder.
    EXPECT_EQ(0, std::memcmp(b.data() + 42, " 7\0A10\0P\0\0\0E", 12));
    // 441 = 42 + 99 * 4 + 3, the kind byte of the selection at index 99.
    EXPECT_EQ('E', b[441]);

    const UserProfile back = decode_user_profile(b);
    EXPECT_EQ(p.caller_name, back.caller_name);
    EXPECT_EQ(p.last_call, back.last_call);
    EXPECT_EQ(5, back.protocol_index);
    EXPECT_EQ("10", back.selections[1].area_name);
    EXPECT_EQ('P', back.selections[1].kind);
    EXPECT_EQ('E', back.selections[2].kind);
}

TEST(UserProfileRecord, NameFillingAllBytesIsReadToWidth) {
    std::array<std::uint8_t, kUserProfileSize> b{};
    std::memset(b.data(), 'n', kCallerNameWidth);
    // Reading accepts all 36 bytes without a NUL, while writing keeps the last byte for one, so 50
    // characters come back as 35.
    EXPECT_EQ(std::string(36, 'n'), decode_user_profile(b).caller_name);
    UserProfile p;
    p.caller_name = std::string(50, 'q');
    encode_user_profile(p, b);
    EXPECT_EQ(std::string(35, 'q'), decode_user_profile(b).caller_name);
}

TEST(AreaRecordLayout, EncodesEveryFieldAtItsOffset) {
    // The initializer stops at attr, so kind, the last member although it precedes attr on disk,
    // keeps its default msg.
    AreaRecord r{" 7", "/msg/seven/", "Seven", "SEVEN_ECHO", -3, 0x81, 0x0021};
    std::array<std::uint8_t, kAreaRecordSize> b;
    // A byte the encoder skipped would still show 0xAA; byte 243 must become 0 even for the
    // default kind.
    b.fill(0xAA);
    encode_area_record(r, b);
    EXPECT_EQ(0, std::memcmp(b.data(), " 7\0", 3));
    EXPECT_EQ(0, std::memcmp(b.data() + 40, "/msg/seven/\0", 12));
    EXPECT_EQ(0, std::memcmp(b.data() + 120, "Seven\0", 6));
    EXPECT_EQ(0, std::memcmp(b.data() + 200, "SEVEN_ECHO\0", 11));
    EXPECT_EQ((std::array<std::uint8_t, 6>{0xFD, 0xFF, 0x81, 0x00, 0x21, 0x00}),
              (std::array<std::uint8_t, 6>{b[240], b[241], b[242], b[243], b[244], b[245]}));
    const AreaRecord back = decode_area_record(b);
    EXPECT_EQ(r.name, back.name);
    EXPECT_EQ(r.path, back.path);
    EXPECT_EQ(r.desc, back.desc);
    EXPECT_EQ(r.tag, back.tag);
    EXPECT_EQ(r.priv, back.priv);
    EXPECT_EQ(r.lock, back.lock);
    EXPECT_EQ(r.attr, back.attr);
    EXPECT_EQ(AreaKind::msg, back.kind);
}

// The kind is the byte between the lock and the attributes; every other byte stays where it was.
TEST(AreaRecordLayout, TheKindHasTheByteAfterTheLock) {
    struct Case {
        AreaKind kind;
        std::uint8_t byte;
    };
    for (const Case c : {Case{AreaKind::msg, 0}, Case{AreaKind::jam, 1}}) {
        AreaRecord r{"jj", "/srv/jam/chat", "Chat", "CHAT", 2, 0x03, 0x0020, c.kind};
        std::array<std::uint8_t, kAreaRecordSize> b;
        b.fill(0xAA);
        encode_area_record(r, b);
        EXPECT_EQ((std::array<std::uint8_t, 6>{0x02, 0x00, 0x03, c.byte, 0x20, 0x00}),
                  (std::array<std::uint8_t, 6>{b[240], b[241], b[242], b[243], b[244], b[245]}));
        // The path is stored as given for both kinds, with no separator added: 13 characters and
        // the NUL.
        EXPECT_EQ(0, std::memcmp(b.data() + 40, "/srv/jam/chat\0", 14));
        EXPECT_EQ(c.kind, decode_area_record(b).kind);
    }
}

// A record as every kz_area wrote it before the kind had its byte (0 there) is a *.MSG area;
// a value no kind has is unknown, not taken for one of them.
TEST(AreaRecordLayout, OldRecordsAreMsgAreasAndStrangeKindsUnknown) {
    std::array<std::uint8_t, kAreaRecordSize> b{};
    std::memcpy(b.data(), "10", 2);
    // The copied lengths leave out the NUL; the zeroed buffer supplies it, and the 0 at byte 243
    // too.
    std::memcpy(b.data() + 40, "msg\\10\\", 7);
    b[240] = 0x02;
    b[244] = 0x20;
    const AreaRecord old = decode_area_record(b);
    EXPECT_EQ(AreaKind::msg, old.kind);
    EXPECT_EQ("msg\\10\\", old.path);
    EXPECT_EQ(kAreaAttrEchomail, old.attr);
    for (const std::uint8_t strange : {2, 0x80, 0xFF}) {
        b[243] = strange;
        // int{} makes a failure print the number, as a uint8_t would be streamed as a character.
        EXPECT_EQ(AreaKind::unknown, decode_area_record(b).kind) << int{strange};
    }
}

}  // namespace
}  // namespace kz
