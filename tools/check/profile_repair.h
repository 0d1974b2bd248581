// kz_check --repair: rebuilds kz_user.idx from kz_user.dat, never the other way round.
//
// Every name of the data file gets one entry: where a name is in several records, the one
// with the latest last_call (the later one in the file on a tie; profile_records.h) keeps it.
// The records are copied byte for byte, in their places, into kz_user.d$$ and the new index
// is built as kz_user.i$$; the pair then replaces the old one as the purge's does
// (put_new_pair_in_place), so that a crash at any moment leaves the old pair or the
// complete new one. The only change to the records is that a piece shorter than a record at
// the end of the file is dropped: it is no profile, and the door's next first-time caller
// would be appended behind it, out of step with every record.
//
// REQUIRES: the board's maintenance hold is held (no call is active and none starts).
#pragma once

#include <cstdio>
#include <string>

#include "common/profile_files.h"

namespace kz::check {

struct RepairResult {
    int exit_code = 0;  // 0 repaired (or nothing to repair), 255 with `error`
    std::string error;
};

// Prints "Rebuilding ...", one line per name kept in several records (which record won) and
// for a dropped piece, then "Done!" with the count of entries written. An error of the index
// library ends the program with exit code 1 (the temporary files are removed then too).
RepairResult repair_profiles(const ProfileFileNames& names, std::FILE* out);

}  // namespace kz::check
