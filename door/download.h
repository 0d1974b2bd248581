// The download command of the main menu's D key: export the bundle, have pack.cmd compress it,
// show the caller its size and the estimated time, and have dload.cmd send it over the
// caller's line.
#pragma once

namespace kz::door {

struct DoorRun;

// The D command. REQUIRES: run.download is filled for this download. Shows everything to the
// caller and ends with a key press in every path.
void process_mail(DoorRun& run);

}  // namespace kz::door
