// The board's activity hold: the sign by which a door shows that a call is active and a
// maintenance run (the purge tool, a repair) shows that it is rewriting the profile files.
//
// The sign is an advisory lock (the platform's file locks) on the file kz_user.hld beside the
// profile pair. Every door holds the shared form from before it first opens a profile file
// until the call ends; a maintenance run holds the exclusive form from before it reads the
// pair until it ends. So no call is active while the pair is rewritten, and no call holds a
// record position that a rewrite has moved. The kernel drops the lock when its process ends in
// any way (a kill included), and no started program inherits it, so nothing a dead holder
// leaves blocks anyone. The file itself carries nothing, is never removed, and may be created
// by whichever program comes first.
#pragma once

#include <cstdio>
#include <string>

#include "common/profile_files.h"

namespace kz {

// kz_user.hld in the directory of `names.data`.
std::string board_hold_path(const ProfileFileNames& names);

enum class BoardHoldResult {
    held,       // the exclusive hold is this process's now
    timed_out,  // calls were active throughout the wait
    failed,     // the hold file cannot be opened or locked
};

// Takes the exclusive maintenance hold of the board whose profile pair is `names`, waiting at
// most `wait_seconds` (0: not at all) for a moment when no call is active: a blocking lock
// under a timer, so the first idle moment is taken however short, and doors go on starting and
// ending while it waits. When it has to wait it first writes one line saying so to `out`
// (board_wait_line; nullptr: nowhere). Held until the process ends; a second call in the same
// process returns `held` at once.
BoardHoldResult hold_board_for_maintenance(const ProfileFileNames& names, int wait_seconds,
                                           std::FILE* out);

// The line hold_board_for_maintenance writes before it waits, for a wait of `wait_seconds`.
std::string board_wait_line(int wait_seconds);

// "N minute(s)" for a whole number of minutes, otherwise "N second(s)".
std::string wait_length_text(int wait_seconds);

// A door's hold for one call: the open hold file, kept for the rest of the process once held.
struct BoardCallHold {
    int fd = -1;
    bool held = false;
};

enum class CallHoldResult {
    held,                 // this call's shared hold is taken (or was already)
    maintenance_running,  // a maintenance run holds the board; try again later
    failed,               // the hold file cannot be opened or locked
};

// Takes the shared hold for one call without waiting. On `maintenance_running` the hold file
// stays open in `hold` for the next try; on `failed` it is closed.
CallHoldResult hold_board_for_call(const ProfileFileNames& names, BoardCallHold& hold);

}  // namespace kz
