// The last-read pointers the download stores for the caller: the export pass's pending
// pointers once the bundle has reached the caller, or at once when the pass exported nothing;
// each as the caller's word of its area's last-read file, written where the areas keep it, or
// for a JAM area as the caller's record of the base's own last-read file.
#pragma once

#include "door/bundle/bundle_export.h"
#include "door/run/caller_info.h"

namespace kz::door {

// Stores every pending pointer as `caller`'s word of its area's last-read file, or as the last
// and highest read of `caller`'s record (user id: the caller's last-read slot) in a JAM base,
// under the base's lock. Returns the number stored (a last-read file that cannot be opened
// keeps its old word, a JAM base whose lock stays busy or whose last-read file is damaged its
// old record, unreported: the count tells the caller's report).
[[nodiscard]] int store_pending_pointers(const CallerInfo& caller, const PendingPointers& pending);

}  // namespace kz::door
