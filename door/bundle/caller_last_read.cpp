/*
 * Fills in the caller's slot for the last-read call and reports two of its failure results, one
 * through the caller's line and the other on the console alone.
 */
#include "door/bundle/caller_last_read.h"

#include "door/call/door_run.h"
#include "door/line/caller_io.h"
#include "door/text/colours.h"

namespace kz::door {

int read_lastread(DoorRun& run, std::string_view area_path, AreaScan& scan) {
    const std::uint16_t slot = run.caller.record.lastread_slot;
    const int result = read_lastread(area_path, slot, scan);
    if (result == kLastReadNotCreated) {
        set_colour(run.line, kRefusalColour);
        put_format(run.line, "\r\nCan't open %s\r\n", lastread_file_name(area_path, slot).c_str());
    } else if (result == kLastReadNotExtended) {
        put_console_text(run.line,
                         "\r\nCan't extend " + lastread_file_name(area_path, slot) + "\r\n");
    }
    // Returned unchanged after any report, so the caller of this function still has to act on it.
    return result;
}

}  // namespace kz::door
