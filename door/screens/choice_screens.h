// The configuration menu's two choice screens: the archiver and the transfer protocol, each
// an entry of kzp.ctl chosen by its key letter and kept as an index in the caller's profile.
// The entry a stored index stands for, and the texts for no entry defined, are the download
// choice's.
#pragma once

#include "common/user_profile.h"
#include "door/download/download_choice.h"

namespace kz::door {

struct CallerLine;
struct DoorSettings;

// The screens over the entries of `settings`: the request, the current entry, every entry as
// "[key] description", then a wait for a listed key (the lowest entry with that key letter
// wins). Choosing another entry than the one `profile` stores stores the new index and returns
// true; choosing the current entry again changes nothing and returns false. With no entries
// defined the caller is told so and the screen returns false after a key.
[[nodiscard]] bool choose_archiver(CallerLine& line, const DoorSettings& settings,
                                   UserProfile& profile);
[[nodiscard]] bool choose_protocol(CallerLine& line, const DoorSettings& settings,
                                   UserProfile& profile);

}  // namespace kz::door
