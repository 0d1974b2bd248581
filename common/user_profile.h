// One caller's stored choices: a record of kz_user.dat.
//
// kz_user.dat is a plain sequence of 442-byte records without a header; a record's place is
// its byte position, always a multiple of 442. Little-endian.
//
//   UserProfile (442 bytes)
//   OFFSET  SIZE  FIELD
//        0    36  caller_name     NUL-terminated; also the record's index key
//       36     4  last_call       int32 seconds since 1970-01-01 00:00:00 UTC
//       40     1  packer_index    uint8 index into the control file's archivers
//       41     1  protocol_index  uint8 index into the control file's protocols
//       42   400  selections      100 AreaSelection slots
//
//   AreaSelection (4 bytes)
//        0     3  area_name       padded area name (two characters) and its NUL
//        3     1  kind            'A' all new mail, 'P' personal only, 'E' empty slot
//
// Slots in use are packed at the front; the first 'E' slot ends them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/le_codec.h"

namespace kz {

inline constexpr std::size_t kUserProfileSize = 442;
inline constexpr std::size_t kProfileHeadSize = 42;
inline constexpr std::size_t kSelectionsSize = 400;
inline constexpr std::size_t kCallerNameWidth = 36;
inline constexpr std::size_t kSelectionSlots = 100;
inline constexpr std::size_t kAreaSelectionSize = 4;
inline constexpr std::size_t kSelectionNameWidth = 3;
static_assert(kProfileHeadSize + kSelectionsSize == kUserProfileSize);
static_assert(kSelectionSlots * kAreaSelectionSize == kSelectionsSize);

inline constexpr char kSelectAll = 'A';
inline constexpr char kSelectPersonal = 'P';
inline constexpr char kSelectEmpty = 'E';

struct AreaSelection {
    std::string area_name;  // at most 2 characters
    char kind = kSelectEmpty;
};

struct UserProfile {
    std::string caller_name;  // at most 35 characters
    std::int32_t last_call = 0;
    std::uint8_t packer_index = 0;
    std::uint8_t protocol_index = 0;
    std::array<AreaSelection, kSelectionSlots> selections;
};

// REQUIRES: out.size() >= kUserProfileSize. Writes all 442 bytes; text past a field's width - 1
// characters is cut.
void encode_user_profile(const UserProfile& profile, ByteSpan out);

// REQUIRES: in.size() >= kUserProfileSize.
UserProfile decode_user_profile(ConstByteSpan in);

// The caller's name as the index key: the name field read back as decode would.
// REQUIRES: in.size() >= kUserProfileSize.
std::string profile_key_from_record(ConstByteSpan in);
// The same characters as a view into `in`, for a pass over many records (no string each).
std::string_view profile_key_in_record(ConstByteSpan in);

// The record's last_call field alone, as decode would read it.
// REQUIRES: in.size() >= kUserProfileSize.
std::int32_t profile_last_call(ConstByteSpan in);

}  // namespace kz
