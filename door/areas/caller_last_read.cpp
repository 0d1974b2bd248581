/*
 * Ties the slot-based last-read calls to the slot in the caller's record, and turns a failed read
 * into a notice while still returning its result code.
 */
#include "door/areas/caller_last_read.h"

#include "door/line/caller_io.h"
#include "door/text/colours.h"

namespace kz::door {

int read_lastread(CallerLine& line, const CallerInfo& caller, std::string_view area_path,
                  AreaScan& scan) {
    const std::uint16_t slot = caller.record.lastread_slot;
    // Picks the three-argument overload, so this does not recurse.
    const int result = read_lastread(area_path, slot, scan);
    if (result == kLastReadNotCreated) {
        set_colour(line, kRefusalColour);
        put_format(line, "\r\nCan't open %s\r\n", lastread_file_name(area_path, slot).c_str());
    } else if (result == kLastReadNotExtended) {
        put_console_text(line, "\r\nCan't extend " + lastread_file_name(area_path, slot) + "\r\n");
    }
    return result;
}

// Shows nothing on failure, so the result must be checked; slot 4 puts its two-byte word at offset
// 8.
int write_lastread(const CallerInfo& caller, std::string_view area_path, std::int16_t value) {
    return write_lastread(area_path, caller.record.lastread_slot, value);
}

}  // namespace kz::door
