// One message area of the door's area file kz_area.dat.
//
// The file is a sequence of 246-byte records with no header; record i starts at i * 246.
// A trailing piece shorter than 246 bytes is not a record. Little-endian.
//
//   AreaRecord (246 bytes)
//   OFFSET  SIZE  FIELD
//        0    40  name      padded area name ("%2s"), NUL-terminated
//       40    80  path      directory of the area's stored messages, ends in a separator
//      120    80  desc      description shown to the caller
//      200    40  tag       EchoMail tag; the door does not use it
//      240     2  priv      int16 lowest privilege that may see and choose the area
//      242     1  lock      lock bits the caller must all hold
//      243     1  kind      how the area's messages are stored: 0 a directory of *.MSG
//                           files (every file written before JAM bases were known holds 0
//                           here), 1 a JAM base; any other value is an unknown kind
//      244     2  attr      uint16; bit 0 Matrix/Netmail, bit 5 EchoMail
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/le_codec.h"

namespace kz {

inline constexpr std::size_t kAreaRecordSize = 246;
inline constexpr std::size_t kAreaNameWidth = 40;
inline constexpr std::size_t kAreaPathWidth = 80;
inline constexpr std::size_t kAreaDescWidth = 80;
inline constexpr std::size_t kAreaTagWidth = 40;
static_assert(kAreaNameWidth + kAreaPathWidth + kAreaDescWidth + kAreaTagWidth + 2 + 1 + 1 + 2 ==
              kAreaRecordSize);

inline constexpr std::uint16_t kAreaAttrNetmail = 0x0001;
inline constexpr std::uint16_t kAreaAttrEchomail = 0x0020;

// How an area's messages are stored. `unknown` is a value kz does not know (a later kind); an
// area of it is never read as one of the known kinds.
enum class AreaKind : std::uint8_t {
    msg = 0,  // a directory of *.MSG files; path is the directory, ending in a separator
    jam = 1,  // a JAM base; path is its base name, the .jhr/.jdt/.jdx/.jlr files beside it
    unknown = 0xFF,
};

struct AreaRecord {
    std::string name;
    std::string path;
    std::string desc;
    std::string tag;
    std::int16_t priv = 0;
    std::uint8_t lock = 0;
    std::uint16_t attr = 0;
    AreaKind kind = AreaKind::msg;
};

// REQUIRES: out.size() >= kAreaRecordSize. Writes all 246 bytes. REQUIRES: record.kind is not
// unknown.
void encode_area_record(const AreaRecord& record, ByteSpan out);

// REQUIRES: in.size() >= kAreaRecordSize.
AreaRecord decode_area_record(ConstByteSpan in);

}  // namespace kz
