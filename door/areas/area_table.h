// The message areas the door offers: its area file kz_area.dat (a flat sequence of 246-byte
// AreaRecords) loaded once at start-up into a small table sorted by
// area name, with lookups by name, the access rule, and the caller's list of areas.
//
// Areas are addressed by padded names: right-aligned in two columns ("%2s"), so area 7 is a
// blank and the 7, and area 10 its two digits. Longer names are kept as they are. Every key
// looked up is padded the same way. The caller's list of areas is area_list.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/area_record.h"
#include "door/areas/area_table_state.h"
#include "door/line/caller_line.h"

namespace kz::door {

// Compares the bytes of `a` with those of `b` as unsigned values over the length of `a` only:
// negative, zero or positive. A name equals every name that begins with it (`b` shorter than
// `a` compares as though it ended in NULs).
int compare_area_names(std::string_view a, std::string_view b);

// A name as areas are addressed: right-aligned in two columns when shorter ("%2s").
std::string padded_area_name(std::string_view name);

inline constexpr const char* kAreaFileOpenText = "Trouble openning KZ's area file for reading, %s";
inline constexpr const char* kAreaFileReadText = "Trouble reading KZ's area file.";
// A selected area that the table no longer holds.
inline constexpr const char* kAreaMissingText =
    "Problem searching KZ area file, please inform your sysop!";

// Loads the area file `area_file_path` into areas.area_table. A file that cannot be opened
// ends the door through fatal_usage (exit code 255); a record that cannot be read is shown to
// the caller on `line` with report_problem and gives no entry. An empty file gives an empty
// table.
void load_area_table(AreaTableState& areas, const std::string& area_file_path, CallerLine& line);

// Results of load_area_entries.
inline constexpr int kAreaFileRead = 1;
inline constexpr int kAreaFileUnopened = 0;

// Reads every whole record of the area file `path` into `table`, sorted by name. A record that
// cannot be read gives no entry: `read_errors` counts those. A trailing piece shorter than a
// record is ignored without a word. Returns kAreaFileUnopened (table empty) when the file
// cannot be opened, else kAreaFileRead.
[[nodiscard]] int load_area_entries(std::string_view path, std::vector<AreaTableEntry>& table,
                                    int& read_errors);

// The entry named `key` (a padded name) when there is one; else the first entry, in name
// order, whose name begins with `key`; else nullptr. So a typed 10 finds area 10 even where
// area 100 exists as well. REQUIRES: `table` sorted by name.
const AreaTableEntry* find_area(const std::vector<AreaTableEntry>& table, std::string_view key);

// Reads the entry's full record from the open area file `fd` into `record`. Returns 1, or 0
// when the whole record cannot be read (`record` is then left as it was).
[[nodiscard]] int read_area_record(int fd, const AreaTableEntry& entry, AreaRecord& record);

// A selected area's record for a pass over the selection: `entry` (find_area's result) read
// whole into `record`, under the name the table knows it by. Returns 1; 0 when `entry` is
// nullptr, the record cannot be read whole, or another area now stands at its place (the file
// changed since the table was loaded).
[[nodiscard]] int read_named_area(int fd, const AreaTableEntry* entry, AreaRecord& record);

// The access rule: the caller's privilege is at least the area's (signed), and the caller
// holds every lock bit of the area.
bool area_allowed(std::int16_t privilege, std::uint8_t keys, std::int16_t priv, std::uint8_t lock);

}  // namespace kz::door
