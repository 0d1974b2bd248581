// The configuration menu's two choice screens: the archiver and the transfer protocol, each
// an entry of kzp.ctl chosen by its key letter and kept as an index in the caller's profile.
// The entry a stored index stands for, and the texts for no entry defined, are the download
// choice's.
#pragma once

#include "door/download/download_choice.h"

namespace kz::door {

struct DoorRun;

// The screens: the request, the current entry, every entry as "[key] description", then a
// wait for a listed key (the lowest entry with that key letter wins). Choosing another entry
// than the stored one sets run.settings_changed and stores the new index; choosing the
// current entry again changes nothing. With no entries defined the caller is told so and the
// screen returns after a key.
void choose_archiver(DoorRun& run);
void choose_protocol(DoorRun& run);

}  // namespace kz::door
