// The caller record the BBS leaves in its last-caller file, and what the door derives from it.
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

#include <array>
#include <cstdint>
#include <string>

#include "common/le_codec.h"

namespace kz::door {

struct DoorRun;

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

struct CallerInfo {
    std::array<std::uint8_t, kCallerRecordSize> caller_record{};  // as read, zero-filled
    CallerRecord record;                                          // its decoded fields
    std::string lastuser_file;                                    // the file it was read from
    bool ansi = false;
    std::int16_t lines_per_page = 0;  // screen_lines - 2 (may be -2 or -1)
    std::int64_t end_time = 0;        // seconds since 1970 when the caller's time is up
    bool warning_pending = true;      // the one time warning is still to come
    std::int16_t msg_limit = 0;
};

// The last-caller file's name for a task number: lastuser.bbs, lastus0d.bbs, lastusNN.bbs.
std::string lastuser_file_name(const std::string& lastuser_path, int task_number);

// The index into msg_limits for a privilege: Twit for -2 and below, Sysop for 10 and above,
// else privilege + 1.
int privilege_limit_index(int privilege);

// Reads the last-caller file and derives run.caller. Returns only on success; a file that
// cannot be opened or read ends the program through fatal_usage.
// REQUIRES: run.settings and run.options are read.
void read_caller_record(DoorRun& run);

}  // namespace kz::door
