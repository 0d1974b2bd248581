// The fields kz_area reads from one record of the BBS's compiled area file AREA.DAT, and the
// door's AreaRecord built from them.
//
// AREA.DAT is a file of fixed-length records of the BBS. Each record is read as its first
// 980 bytes; only these fields are used (integers little-endian, text NUL-terminated):
//
//   OFFSET  SIZE  FIELD
//        4     2  record length  int16, first record only: the distance from one record's
//                                start to the next
//        8  text  name           the area's name
//       50  text  path           message directory; empty: no message section (file area)
//      130  text  tag            EchoMail tag
//      170  text  desc           description
//      392     2  priv           int16 privilege level
//      394     1  lock           lock bits
//      828     2  attr           uint16 area attributes
//
// Text fields carry no width of their own here: a field is read up to its NUL, and never past
// the 980 bytes of the record. The encoder, for tests and the sample BBS, gives each text the
// room up to the next field it writes (name 42, path 80, tag 40, desc 80 bytes with its NUL).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/area_record.h"
#include "common/le_codec.h"

namespace kz::areaconv {

inline constexpr std::size_t kMaximusRecordRead = 980;

// The fields of one AREA.DAT record, as the encoder writes them.
struct MaximusArea {
    std::string name = "";
    std::string path = "";  // empty: no message section (a file area)
    std::string tag = "";
    std::string desc = "";
    std::int16_t priv = 0;
    std::uint8_t lock = 0;
    std::uint16_t attr = 0;
};

// Writes one record of `out.size()` bytes (at least kMaximusRecordRead): the fields above,
// `record_length` in the record-length field (the BBS sets it in every record; the converter
// reads it from the first), zeros elsewhere.
void encode_maximus_area(const MaximusArea& area, std::int16_t record_length, ByteSpan out);

// The record length stored in the first record.
// REQUIRES: first.size() >= kMaximusRecordRead.
std::int16_t maximus_record_length(ConstByteSpan first);

// Fills `out` from one AREA.DAT record and returns true; returns false (and leaves `out`
// alone) for an area without a message directory. The name is right-aligned in two columns
// ("7" becomes " 7"); AreaRecord's encoding cuts every field to its width.
// REQUIRES: record.size() >= kMaximusRecordRead.
[[nodiscard]] bool build_area_record(ConstByteSpan record, AreaRecord& out);

}  // namespace kz::areaconv
