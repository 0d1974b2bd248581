// The record of the replies already taken from each caller's packets, so that a packet sent
// twice (or a reader's packet that repeats replies sent before) writes each reply once.
//
// One file for the board, in the door's directory, shared by every node: records appended in
// a single write each, never rewritten, so nodes that append at once never mix their bytes.
// Kept per caller, not per area: a reply is a duplicate only of the same caller's own, and two
// callers who write the same words are both heard; and the door's record stays out of the
// BBS's message directories.
//
//   record (52 bytes, little-endian)
//   OFFSET  SIZE  FIELD
//        0    36  caller      the caller's name, NUL-terminated (compared in any letter case)
//       36     8  fingerprint uint64 of the reply (reply_fingerprint)
//       44     8  taken       int64 seconds since 1970 when it was saved
// A shorter piece at the end (a write cut short by a full disk) is passed over.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "door/qwk/rep_reader.h"
#include "platform/clock.h"

namespace kz::door {

inline constexpr std::size_t kTakenRecordSize = 52;
inline constexpr std::size_t kTakenCallerWidth = 36;

// A 64-bit FNV-1a over what the reply says and where it goes: conference, To, Subject,
// reference, privacy and text, each with its length, so fields cannot run into one another.
std::uint64_t reply_fingerprint(const RepReply& reply);

// Adds to `taken` the fingerprints recorded for `caller` in the file `path`. A missing file
// holds none. False when the file is there but cannot be read.
[[nodiscard]] bool read_taken_replies(std::string_view path, std::string_view caller,
                                      std::unordered_set<std::uint64_t>& taken);

// Appends one record; false when it could not be written whole.
[[nodiscard]] bool record_taken_reply(std::string_view path, std::string_view caller,
                                      std::uint64_t fingerprint, platform::TimeSeconds taken);

}  // namespace kz::door
