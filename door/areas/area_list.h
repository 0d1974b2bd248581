// The caller's list of areas (the A key of the area selection dialogue).
#pragma once

#include <cstdint>
#include <string>

#include "door/areas/area_table_state.h"
#include "door/line/caller_line.h"

namespace kz::door {

// The list of the area file `area_file_path` on `line`, in file order: the heading
// " # Description", then the padded name and the description of every area the caller of
// `privilege` and lock `keys` may see. Every record read counts once for the More
// prompt, shown or not; N at the prompt ends the list. A record that cannot be read is
// reported and passed over. An area file that cannot be opened is shown to the caller with
// report_problem (the start-up's text) and the list ends there; the call goes on.
// Leaves areas.current_area holding the last record read.
void show_area_list(CallerLine& line, AreaTableState& areas, const std::string& area_file_path,
                    std::int16_t privilege, std::uint8_t keys);

// report_problem with the text for the area file `area_file_path` that cannot be opened during
// the call.
void report_area_file_unopened(CallerLine& line, const std::string& area_file_path);

}  // namespace kz::door
