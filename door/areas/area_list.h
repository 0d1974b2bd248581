// The caller's list of areas (the A key of the area selection dialogue).
#pragma once

namespace kz::door {

struct DoorRun;

// The list in file order: the heading " # Description", then the padded name and the
// description of every area the caller may see. Every record read counts once for the More
// prompt, shown or not; N at the prompt ends the list. A record that cannot be read is
// reported and passed over. An area file that cannot be opened is shown to the caller with
// report_problem (the start-up's text) and the list ends there; the call goes on.
// Leaves run.areas.current_area holding the last record read.
void show_area_list(DoorRun& run);

// report_problem with the text for an area file that cannot be opened during the call.
void report_area_file_unopened(DoorRun& run);

}  // namespace kz::door
