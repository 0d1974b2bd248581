/*
 * Sends each pending pointer, in order, to the writer for its area's kind and adds up the
 * successes; one that fails does not stop the rest.
 */
#include "door/download/last_read.h"

#include <string>

#include "bbs/jam_last_read.h"
#include "door/areas/caller_last_read.h"

namespace kz::door {

int store_pending_pointers(const CallerInfo& caller, const PendingPointers& pending) {
    int stored = 0;
    for (const PendingPointer& entry : pending.entries) {
        if (!entry.jam) {
            stored += write_lastread(caller, entry.area_path, entry.value);
            continue;
        }
        // The highest read goes with the last read: the door reads in number order.
        std::string problem;
        // Only kJamStored counts as 1; another result adds 0, and the text left in `problem` is
        // dropped.
        stored += store_jam_last_read(entry.area_path, caller.record.user_name,
                                      caller.record.lastread_slot, entry.jam_value, entry.jam_value,
                                      problem) == kJamStored
                      ? 1
                      : 0;
    }
    return stored;
}

}  // namespace kz::door
