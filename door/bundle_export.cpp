// Placeholder until the export pass lands: exports nothing.
#include "door/bundle_export.h"

namespace kz::door {

int export_bundle(DoorRun&, PendingPointers& pending) {
    pending.entries.clear();
    return 0;
}

int store_pending_pointers(DoorRun&, const PendingPointers&) {
    return 0;
}

}  // namespace kz::door
