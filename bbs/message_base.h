// The BBS's stored-message base as the door lists it: one directory per message area, one
// file per message named by its number ("123.MSG", with the header msg_header.h reads), and
// a last-read file per area (last_read.h).
//
// Every path is built by plain concatenation: an area's directory (the `path` of its
// AreaRecord) ends with a separator and file names are appended to it directly. Names go
// through the platform layer, so '\' works as a separator and letter case does not matter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kz::door {

// An area's `path` as names are appended to it: with a '\' added when it does not end in a
// separator already. An empty path stays empty (names then stand in the current directory).
std::string area_directory(std::string_view path);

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

}  // namespace kz::door
