#include "door/download/last_read.h"

#include "bbs/last_read.h"
#include "door/call/door_run.h"

namespace kz::door {

int store_pending_pointers(DoorRun& run, const PendingPointers& pending) {
    int stored = 0;
    for (const PendingPointer& entry : pending.entries)
        stored += write_lastread(run.caller, entry.area_path, entry.value);
    return stored;
}

int write_lastread(const CallerInfo& caller, std::string_view area_path, std::int16_t value) {
    return write_lastread(area_path, caller.record.lastread_slot, value);
}

}  // namespace kz::door
