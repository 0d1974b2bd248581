// The caller's time limit.
#include "door/line/caller_io.h"
#include "door/run/call_log.h"
#include "door/text/colours.h"
#include "platform/clock.h"

namespace kz::door {

int check_time_left(DoorRun& run) {
    if (run.options.local_mode) return 0;
    const std::int64_t remaining = run.caller.end_time - platform::now_seconds();
    if (remaining <= 0) {
        set_colour(run, kTimeWarningColour);
        put_text(run, "\r\n\a\aTIME LIMIT\r\n");
        set_colour(run, kNormalColour);
        note_call_end(run.call_log, "time limit");
        return 1;
    }
    // The text speaks of two minutes; the warning comes at one.
    if (remaining <= 60 && run.caller.warning_pending) {
        run.caller.warning_pending = false;
        set_colour(run, kTimeWarningColour);
        put_text(run, "\r\n\a\a\a2 minutes remaining\r\n");
        set_colour(run, kNormalColour);
    }
    return 0;
}

}  // namespace kz::door
