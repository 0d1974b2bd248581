#include "door/screens/key_wait.h"

#include <cassert>

#include "door/call/door_run.h"
#include "door/line/caller_io.h"
#include "door/text/ascii.h"
#include "door/text/colours.h"

namespace kz::door {

void show_select_prompt(DoorRun& run) {
    set_colour(run.line, kMenuHeadingColour);
    put_format(run.line, " Select: ");
    set_colour(run.line, kNormalColour);
}

std::size_t wait_for_key_of(DoorRun& run, std::string_view keys) {
    assert(!keys.empty());
    for (;;) {
        const int key = ascii_upper_key(get_key(run.line));
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (static_cast<unsigned char>(keys[i]) != key) continue;
            put_format(run.line, "\r\n");
            return i;
        }
    }
}

}  // namespace kz::door
