// The caller record the BBS leaves in its last-caller file: its fields and their codec.
//
// The file holds one fixed record; the door reads its first 180 bytes (little-endian, missing
// bytes of a shorter file read as zero). The fields used:
//   OFFSET SIZE  FIELD          MEANING
//   0      36    user_name      caller's name, NUL-terminated (35 characters at most kept)
//   108    2     lastread_slot  the caller's slot in the areas' last-read files
//   110    2     minutes_left   minutes the caller may still stay online (unsigned)
//   138    2     user_flags     bit 5 (0x20): the terminal takes ANSI
//   139    1     keys           the eight key bits (high byte of user_flags)
//   140    2     privilege      privilege level (signed)
//   175    1     screen_lines   lines on the caller's screen (unsigned)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/le_codec.h"

namespace kz::door {

inline constexpr std::size_t kCallerRecordSize = 180;
inline constexpr std::size_t kUserNameWidth = 36;
inline constexpr std::uint16_t kCallerAnsiFlag = 0x0020;  // user_flags bit: the terminal takes ANSI

// The decoded fields of the caller record.
struct CallerRecord {
    std::string user_name;
    std::uint16_t lastread_slot = 0;
    std::uint16_t minutes_left = 0;
    std::uint16_t user_flags = 0;
    std::uint8_t keys = 0;
    std::int16_t privilege = 0;
    std::uint8_t screen_lines = 0;
};

CallerRecord decode_caller_record(ConstByteSpan bytes);  // REQUIRES: kCallerRecordSize bytes
void encode_caller_record(const CallerRecord& record, ByteSpan bytes);  // same size; others 0

}  // namespace kz::door
