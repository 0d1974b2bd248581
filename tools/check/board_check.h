// kz_check without options: reads the board's files and reports, one line each, what would
// trouble the door, changing nothing (apart from finishing an interrupted replacement of the
// profile pair, as every program does at its start).
//
// Lines, after "Checking ...": "Problem: ..." for what needs mending (the exit code is then
// 1), "Note: ..." for what the door copes with, and at the end either "Everything is sound."
// or the count of problems with the tool that mends them.
//
// The check takes no hold, so it never holds up a caller; an index that a door is changing
// that very moment (a first-time caller's entry) can look damaged to it. --repair works under
// the hold.
#pragma once

#include <cstdio>
#include <string>

#include "common/profile_files.h"

namespace kz::check {

struct CheckResult {
    int exit_code = 0;  // 0 sound, 1 a problem found, 255 with `error`
    std::string error;  // a file that exists but cannot be opened or read
};

// Checks the profile pair `names`, the area file `area_file`, the last-read files of its *.MSG
// areas and the JAM bases of its JAM areas (each area's path as the door uses it).
CheckResult check_board(const ProfileFileNames& names, const std::string& area_file,
                        std::FILE* out);

}  // namespace kz::check
