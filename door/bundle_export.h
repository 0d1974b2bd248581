// The export pass: every new message of the caller's selected areas written into one text
// bundle (run.paths.bundle_text_path), with the progress shown to the caller area by area.
//
// The pass computes each area's new last-read pointer but does not store it: the pointers wait
// in a PendingPointers until the bundle has reached the caller (door/download.h), so that mail
// that never arrived is offered again at the next download.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kz::door {

struct DoorRun;

// One area's new pointer, waiting to be stored.
struct PendingPointer {
    std::string area_path;  // the area's message directory, as the area file gives it
    std::int16_t value = 0;
};

// The pointers of one pass, one per last-read file.
struct PendingPointers {
    std::vector<PendingPointer> entries;
};

// export_bundle's result when the pass failed (the problem has been shown to the caller).
inline constexpr int kExportFailed = -1;

// Runs the export pass. Returns the number of messages exported (0 and up), with `pending`
// holding the new pointers of the pass; or kExportFailed when the bundle could not be written,
// with `pending` empty.
int export_bundle(DoorRun& run, PendingPointers& pending);

// Stores every pending pointer as the caller's word of its area's last-read file. Returns the
// number stored.
int store_pending_pointers(DoorRun& run, const PendingPointers& pending);

}  // namespace kz::door
