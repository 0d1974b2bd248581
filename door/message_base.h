// The BBS's stored-message base as the door reads it: one directory per message area, one
// file per message named by its number ("123.MSG"), and a last-read file holding, for every
// BBS user, the number of the last message read in the area.
//
// Every path is built by plain concatenation: an area's directory (the `path` of its
// AreaRecord) ends with a separator and file names are appended to it directly. Names go
// through the platform layer, so '\' works as a separator and letter case does not matter.
//
//   MsgHeader (the first 190 bytes of a message file; the body follows)
//   OFFSET  SIZE  FIELD
//        0    36  from_name   writer's name, NUL-terminated (or the full width)
//       36    36  to_name     addressee's name
//       72    72  subject
//      144    20  date_time   date and time as text, shown as stored
//      164    20  -           times read, node and net numbers, cost, fill: not read
//      184     2  reply_to    uint16 number of the message this one answers; 0 none
//      186     2  attribute   uint16 attribute bits; bit 0 private
//      188     2  -           next-reply number: not read
//      190     -  body        text up to the first NUL or the end of the file
//
//   Last-read file: LASTREAD.BBS (or LASTREAD for slot 0) in the area directory, an array of
//   int16 message numbers indexed by the caller's slot, no header. It belongs to the BBS and
//   is shared with every node: it is opened for one pass and closed at once, and the door
//   writes only the caller's word (and zero words in front of it when it extends the file).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/le_codec.h"

namespace kz::door {

struct DoorRun;

inline constexpr std::size_t kMsgHeaderSize = 190;
inline constexpr std::size_t kMsgFromWidth = 36;
inline constexpr std::size_t kMsgToWidth = 36;
inline constexpr std::size_t kMsgSubjectWidth = 72;
inline constexpr std::size_t kMsgDateWidth = 20;
static_assert(kMsgFromWidth + kMsgToWidth + kMsgSubjectWidth + kMsgDateWidth + 20 + 2 + 2 + 2 ==
              kMsgHeaderSize);

inline constexpr std::uint16_t kMsgAttrPrivate = 0x0001;

struct MsgHeader {
    std::string from_name;
    std::string to_name;
    std::string subject;
    std::string date_time;
    std::uint16_t reply_to = 0;
    std::uint16_t attribute = 0;
};

// REQUIRES: in.size() >= kMsgHeaderSize.
MsgHeader decode_msg_header(ConstByteSpan in);

// Reads the header from the start of an open message file; 1 with `header` filled and the
// file positioned at the first body byte, 0 when the file is shorter than a header or cannot
// be read (the position is then undefined).
int read_msg_header(int fd, MsgHeader& header);

// True when a directory search for normal files (wildcards allowed in the last component)
// finds a match for `pattern`.
bool file_exists(std::string_view pattern);

// The highest message number the BBS's 16-bit last-read words can hold; files with larger
// numbers are passed over.
inline constexpr int kHighestMsgNumber = 32767;

// One area's messages as seen for the caller. Rebuilt for every area: scan_area, then
// read_lastread.
struct AreaScan {
    std::vector<std::int16_t> numbers;  // every message number of the area, ascending, no repeats
    std::int16_t highest = 0;           // the last of `numbers`, 0 when there are none
    std::int16_t last_read = 0;         // the caller's pointer, never above `highest` once read
    std::size_t count() const { return numbers.size(); }
};

// Lists every "*.MSG" file of the area directory `area_path`: the leading digits of a name
// give its number; names giving 0 (no digits, or 0.MSG) or above kHighestMsgNumber are passed
// over. Fills numbers (sorted, each number once) and highest; leaves last_read alone. A
// missing or unreadable directory gives an empty list.
void scan_area(std::string_view area_path, AreaScan& scan);

// The last-read file of an area for a slot: LASTREAD.BBS, or LASTREAD for slot 0.
std::string lastread_file_name(std::string_view area_path, std::uint16_t slot);

// Results of read_lastread.
inline constexpr int kLastReadRead = 1;         // the file was opened (the word may still be 0)
inline constexpr int kLastReadUnopened = 0;     // the file exists but could not be opened
inline constexpr int kLastReadNotCreated = -1;  // the file was missing and could not be created

// Sets scan.last_read from the caller's word of the area's last-read file, then clamps it to
// scan.highest. REQUIRES: scan_area has filled `scan`. A missing file is created empty (a file
// that appears meanwhile is never emptied) and gives 0; a file shorter than slot * 2 bytes is
// extended with zero words up to the caller's word, which is not written; a word that is not
// there gives 0. Returns one of the kLastRead results; with kLastReadNotCreated the caller
// shows "Can't open" with lastread_file_name.
int read_lastread(std::string_view area_path, std::uint16_t slot, AreaScan& scan);

// read_lastread for the run's caller (run.caller's lastread_slot); when the missing file cannot
// be created the caller sees "\r\nCan't open <name>\r\n" in colour 12.
int read_lastread(DoorRun& run, std::string_view area_path, AreaScan& scan);

// Stores `value` as the caller's word of the area's last-read file. The file is not created;
// when it cannot be opened nothing is stored and nothing is reported. Returns 1 when stored.
int write_lastread(std::string_view area_path, std::uint16_t slot, std::int16_t value);

// write_lastread for the run's caller.
int write_lastread(DoorRun& run, std::string_view area_path, std::int16_t value);

}  // namespace kz::door
