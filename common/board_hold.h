// The maintenance hold of a board: while a maintenance program holds it, no call is active
// and none starts. The sign is an advisory lock on kz_user.act beside the profile pair: a
// call holds it shared, maintenance exclusive. The lock dies with its holder, however it ends.
#pragma once

#include <cstdio>

#include "common/profile_files.h"

namespace kz {

enum class BoardHoldResult { held, timed_out, failed };

// Takes the exclusive maintenance hold of the board whose profile pair is `names`, waiting at
// most `wait_seconds` for a moment when no call is active; when it has to wait it writes one
// line saying so to `out` first. Held until the process ends.
BoardHoldResult hold_board_for_maintenance(const ProfileFileNames& names, int wait_seconds,
                                           std::FILE* out);

}  // namespace kz
