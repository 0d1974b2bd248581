// The last-read pointers the download stores for the run's caller: the pass's pending pointers
// (door/bundle/bundle_export.h) once the bundle has reached the caller, or at once when the
// pass exported nothing; each as the caller's word of its area's last-read file
// (bbs/last_read.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "door/bundle/bundle_export.h"

namespace kz::door {

struct CallerInfo;
struct DoorRun;

// Stores every pending pointer as the caller's word of its area's last-read file. Returns the
// number stored (a last-read file that cannot be opened keeps its old word, unreported).
[[nodiscard]] int store_pending_pointers(DoorRun& run, const PendingPointers& pending);

// write_lastread for the caller (its lastread_slot).
[[nodiscard]] int write_lastread(const CallerInfo& caller, std::string_view area_path,
                                 std::int16_t value);

}  // namespace kz::door
