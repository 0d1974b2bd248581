// The last-read pointers the download stores for the caller: the export pass's pending
// pointers once the bundle has reached the caller, or at once when the pass exported nothing;
// each as the caller's word of its area's last-read file, written where the areas keep it.
#pragma once

#include "door/bundle/bundle_export.h"
#include "door/run/caller_info.h"

namespace kz::door {

// Stores every pending pointer as `caller`'s word of its area's last-read file. Returns the
// number stored (a last-read file that cannot be opened keeps its old word, unreported).
[[nodiscard]] int store_pending_pointers(const CallerInfo& caller, const PendingPointers& pending);

}  // namespace kz::door
