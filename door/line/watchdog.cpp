// The caller's time limit.
#include "door/line/caller_io.h"
#include "door/run/call_log.h"
#include "door/text/colours.h"
#include "platform/clock.h"

namespace kz::door {

int check_time_left(CallerLine& line) {
    if (line.local_mode) return 0;
    const std::int64_t remaining = line.end_time - platform::now_seconds();
    if (remaining <= 0) {
        set_colour(line, kTimeWarningColour);
        put_text(line, "\r\n\a\aTIME LIMIT\r\n");
        set_colour(line, kNormalColour);
        tell_call_end(line, "time limit");
        return 1;
    }
    // The text speaks of two minutes; the warning comes at one.
    if (remaining <= 60 && line.warning_pending) {
        line.warning_pending = false;
        set_colour(line, kTimeWarningColour);
        put_text(line, "\r\n\a\a\a2 minutes remaining\r\n");
        set_colour(line, kNormalColour);
    }
    return 0;
}

}  // namespace kz::door
