// The area selection dialogue of the configuration menu's A key: the caller types area names
// on one line, each name toggling that area in or out of the profile's selection slots, a name
// followed directly by ",P" selecting the area for personal messages only.
//
// Every change goes straight into run.profile in memory; leaving the configuration menu with
// run.settings_changed set saves it. Slots in use stay packed at the front (added at the end,
// removed by closing the gap) and never exceed the 100 slots.
#pragma once

#include <string_view>

namespace kz::door {

struct DoorRun;

// "[+]Toggle area selections, [A]rea list, [L]ist selected areas, [Q]uit :" until Q: '+'
// type_in_areas, 'A' the area list, 'L' show_selected_areas. Other keys are ignored, with
// nothing echoed.
void area_selection_dialogue(DoorRun& run);

// The help text, then one typed line. An empty line changes nothing; any other line is
// parse_area_line'd and sets run.settings_changed (also when no name in it was accepted).
void type_in_areas(DoorRun& run);

// Splits `line` into names of at most two letters or digits (the rest of a longer word is
// dropped), each with the kind that follows a comma directly ('A' otherwise), and toggles them
// from left to right. Ends with a line end on the local console only.
void parse_area_line(DoorRun& run, std::string_view line);

// Toggles the area `name` (at most two characters, already in capitals; padded here): an area
// that does not exist or that the caller may not see is refused ("Invalid area"); a selected
// one is removed, whatever `kind`; any other is added as 'P' when `kind` is 'P', else 'A' —
// unless all 100 slots are in use, which the caller is told.
void toggle_area(DoorRun& run, std::string_view name, char kind);

// The selection, sorted by area name (the order stays in the profile), each slot with its
// area's description and "(ALL Messages)" or "(Personal Messages Only)"; "(None Selected)"
// when empty. An area no longer in the area file is reported and passed over (the slot stays).
// An area file that cannot be opened is reported and the list ends there.
void show_selected_areas(DoorRun& run);

inline constexpr const char* kSlotsFullText =
    "All 100 areas are selected; area '%s' not added.\r\n";

}  // namespace kz::door
