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
// the 980 bytes of the record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/area_record.h"
#include "common/le_codec.h"

namespace kz::areaconv {

inline constexpr std::size_t kMaximusRecordRead = 980;

// The record length stored in the first record.
// REQUIRES: first.size() >= kMaximusRecordRead.
std::int16_t maximus_record_length(ConstByteSpan first);

// Fills `out` from one AREA.DAT record and returns true; returns false (and leaves `out`
// alone) for an area without a message directory. The name is right-aligned in two columns
// ("7" becomes " 7"); AreaRecord's encoding cuts every field to its width.
// REQUIRES: record.size() >= kMaximusRecordRead.
bool build_area_record(ConstByteSpan record, AreaRecord& out);

}  // namespace kz::areaconv
