// The wait every screen makes for one of its keys, and the prompt the menus and the choice
// screens show before it.
#pragma once

#include <cstddef>
#include <string_view>

#include "door/line/caller_line.h"

namespace kz::door {

// The menus' and choice screens' prompt: " Select: " in the menu heading colour, and the
// normal colour for what follows.
void show_select_prompt(CallerLine& line);

// Waits for a key (read with get_key, taken in capitals) that is one of `keys`, ignoring every
// other key with nothing echoed, then ends the line ("\r\n"). Returns the position in `keys`
// of the first byte equal to the key. Carrier loss and the end of the caller's time end the
// door inside get_key. REQUIRES: `keys` is not empty (no key could end the wait).
std::size_t wait_for_key_of(CallerLine& line, std::string_view keys);

}  // namespace kz::door
