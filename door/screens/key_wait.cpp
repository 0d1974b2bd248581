/*
 * Draws the select prompt and blocks until one of the wanted keys arrives.
 */
#include "door/screens/key_wait.h"

#include <cassert>

#include "door/line/caller_io.h"
#include "door/text/ascii.h"
#include "door/text/colours.h"

namespace kz::door {

void show_select_prompt(CallerLine& line) {
    set_colour(line, kMenuHeadingColour);
    put_format(line, " Select: ");
    set_colour(line, kNormalColour);
}

std::size_t wait_for_key_of(CallerLine& line, std::string_view keys) {
    assert(!keys.empty());
    for (;;) {
        const int key = ascii_upper_key(get_key(line));
        for (std::size_t i = 0; i < keys.size(); ++i) {
            // Without the cast, a byte such as 0xE3 could be negative as a char and never equal
            // its key value.
            if (static_cast<unsigned char>(keys[i]) != key) continue;
            put_format(line, "\r\n");
            return i;
        }
    }
}

}  // namespace kz::door
