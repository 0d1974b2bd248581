// Adding a message to an area of the stored-message base while the BBS, its tosser and other
// nodes use the same directory.
//
// The message is written whole under a temporary name in the area's directory (a name no
// "*.MSG" search finds), flushed, and only then given its number by a hard link, which never
// replaces an entry: two writers that pick the same number find out at the link, and the later
// one takes the next. A writer killed at any step leaves either the whole message or none
// under a number (a temporary file at most). The number is one above the highest in the area,
// whatever the letter case of the names there, since the BBS's scan finds either. New names
// are written in lower case ("12.msg"): the echomail scanners of today's systems list an area
// in any case but open the lower-case name.
#pragma once

#include <string>
#include <string_view>

#include "bbs/msg_header.h"

namespace kz::door {

inline constexpr int kMsgWritten = 1;
inline constexpr int kMsgAreaFull = 0;  // the next number would be above kHighestMsgNumber
inline constexpr int kMsgWriteFailed = -1;

// The lowest number an echomail area gives a new message: its first message holds the
// scanner's highwater mark and is never sent on.
inline constexpr int kLowestEchomailNumber = 2;

// Writes the header, then `body` and the NUL that ends it, as a new message of the area whose
// directory is `area_path` (an area's path as area_directory takes it), numbered at least
// `lowest`. Returns kMsgWritten with `number` set to the message's number, kMsgAreaFull, or
// kMsgWriteFailed (the directory cannot be written, the disk is full); nothing is left under a
// number on either failure.
[[nodiscard]] int write_new_message(std::string_view area_path, const MsgHeader& header,
                                    std::string_view body, int lowest, int& number);

}  // namespace kz::door
