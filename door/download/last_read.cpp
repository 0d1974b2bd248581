#include "door/download/last_read.h"

#include "door/areas/caller_last_read.h"

namespace kz::door {

int store_pending_pointers(const CallerInfo& caller, const PendingPointers& pending) {
    int stored = 0;
    for (const PendingPointer& entry : pending.entries)
        stored += write_lastread(caller, entry.area_path, entry.value);
    return stored;
}

}  // namespace kz::door
