// The configuration menu's two choice screens: the archiver and the transfer protocol, each
// an entry of kzp.ctl chosen by its key letter and kept as an index in the caller's profile.
#pragma once

#include <cstdint>

namespace kz::door {

struct DoorRun;

// The entry a stored index stands for: the index itself while kzp.ctl defines that many
// entries, else the first (the stored index stays in the profile until the caller chooses).
int effective_choice(std::uint8_t stored_index, int entry_count);

// The screens: the request, the current entry, every entry as "[key] description", then a
// wait for a listed key (the lowest entry with that key letter wins). Choosing another entry
// than the stored one sets run.settings_changed and stores the new index; choosing the
// current entry again changes nothing. With no entries defined the caller is told so and the
// screen returns after a key.
void choose_archiver(DoorRun& run);
void choose_protocol(DoorRun& run);

inline constexpr const char* kNoArchiversText =
    "No archivers are defined, please inform your sysop";
inline constexpr const char* kNoProtocolsText =
    "No transfer protocols are defined, please inform your sysop";

}  // namespace kz::door
