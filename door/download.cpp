// Placeholder until the download command lands.
#include "door/download.h"

#include "door/bundle_export.h"
#include "door/caller_io.h"

namespace kz::door {

void process_mail(DoorRun& run) {
    PendingPointers pending;
    export_bundle(run, pending);
    press_a_key(run);
}

}  // namespace kz::door
