// The BBS's last-read files: in every area directory, LASTREAD.BBS (LASTREAD for slot 0) holds,
// for every BBS user, the number of the last message read in the area - an array of int16
// message numbers indexed by the caller's slot, little-endian, no header.
//
// The file belongs to the BBS and is shared with every node: it is opened for one read or one
// write and closed at once, and the door writes only the caller's word (and, when it extends a
// short file, zero words in front of it).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "bbs/message_base.h"

namespace kz::door {

// The last-read file of an area for a slot: LASTREAD.BBS, or LASTREAD for slot 0.
std::string lastread_file_name(std::string_view area_path, std::uint16_t slot);

// Results of read_lastread.
inline constexpr int kLastReadRead = 1;          // the file was opened (the word may still be 0)
inline constexpr int kLastReadUnopened = 0;      // the file exists but could not be opened
inline constexpr int kLastReadNotCreated = -1;   // the file was missing and could not be created
inline constexpr int kLastReadNotExtended = -2;  // opened, but too short and not extended

// Sets scan.last_read from the caller's word of the area's last-read file, then clamps it to
// scan.highest. REQUIRES: scan_area has filled `scan`. A missing file is created empty (a file
// that appears meanwhile is never emptied) and gives 0; a file shorter than slot * 2 bytes is
// extended with zero words up to the caller's word, which is not written; a word that is not
// there gives 0. The extension allocates the range, so it never overwrites a word another node
// writes meanwhile. Returns one of the kLastRead results; with kLastReadNotCreated the caller
// shows "Can't open" with lastread_file_name.
[[nodiscard]] int read_lastread(std::string_view area_path, std::uint16_t slot, AreaScan& scan);

// Stores `value` as the caller's word of the area's last-read file. The file is not created;
// when it cannot be opened nothing is stored and nothing is reported. Returns 1 when stored.
[[nodiscard]] int write_lastread(std::string_view area_path, std::uint16_t slot,
                                 std::int16_t value);

}  // namespace kz::door
