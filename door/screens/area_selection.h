// The area selection dialogue of the configuration menu's A key: the caller types area names
// on one line, each name toggling that area in or out of the profile's selection slots, a name
// followed directly by ",P" selecting the area for personal messages only.
//
// Every change goes straight into the caller's profile in memory; the dialogue tells whether
// a line was typed, and leaving the configuration menu after one saves the profile. Slots in
// use stay packed at the front (added at the end, removed by closing the gap) and never exceed
// the 100 slots. Which areas the caller may choose is the caller record's privilege and keys.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "bbs/caller_record.h"

namespace kz::door {

struct AreaTableEntry;
struct AreaTableState;
struct CallerLine;
struct ProfileState;

// "[+]Toggle area selections, [A]rea list, [L]ist selected areas, [Q]uit :" until Q: '+'
// type_in_areas, 'A' the area list, 'L' show_selected_areas, over the area file at
// `area_file_path` whose table `areas` holds. Other keys are ignored, with nothing echoed.
// Returns true when a line was typed (the profile may have changed).
[[nodiscard]] bool area_selection_dialogue(CallerLine& line, AreaTableState& areas,
                                           const std::string& area_file_path,
                                           const CallerRecord& caller, ProfileState& profile);

// The help text, then one typed line. An empty line changes nothing and returns false; any
// other line is parse_area_line'd and returns true (also when no name in it was accepted).
[[nodiscard]] bool type_in_areas(CallerLine& line, const std::vector<AreaTableEntry>& table,
                                 const CallerRecord& caller, ProfileState& profile);

// Splits `typed` into names of at most two letters or digits (the rest of a longer word is
// dropped), each with the kind that follows a comma directly ('A' otherwise), and toggles them
// from left to right. Ends with a line end on the local console only.
void parse_area_line(CallerLine& line, const std::vector<AreaTableEntry>& table,
                     const CallerRecord& caller, ProfileState& profile, std::string_view typed);

// Toggles the area `name` (at most two characters, already in capitals; padded here) in
// `profile`: an area that is not in `table` or that `caller` may not see is refused ("Invalid
// area"); a selected one is removed, whatever `kind`; any other is added as 'P' when `kind` is
// 'P', else 'A' — unless all 100 slots are in use, which the caller is told.
void toggle_area(CallerLine& line, const std::vector<AreaTableEntry>& table,
                 const CallerRecord& caller, ProfileState& profile, std::string_view name,
                 char kind);

// The selection of `profile`, sorted by area name (the order stays in the profile), each slot
// with its area's description and "(ALL Messages)" or "(Personal Messages Only)"; "(None
// Selected)" when empty. An area no longer in the area file is reported and passed over (the
// slot stays). An area file that cannot be opened is reported and the list ends there. Leaves
// the last record read in areas.current_area.
void show_selected_areas(CallerLine& line, AreaTableState& areas, const std::string& area_file_path,
                         ProfileState& profile);

inline constexpr const char* kSlotsFullText =
    "All 100 areas are selected; area '%s' not added.\r\n";

}  // namespace kz::door
