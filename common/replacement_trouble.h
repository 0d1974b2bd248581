// What the tools that replace the profile pair (the purge, the repair) tell the sysop when the
// new pair could not be written or put in place: one text for each way a replacement fails.
#pragma once

#include <string>
#include <string_view>

#include "common/profile_files.h"
#include "common/profile_replacement.h"

namespace kz {

// The new pair could not be written: both temporary files go, the old pair stays.
std::string new_pair_write_trouble(const ProfileFileNames& names);

// What went wrong in a replacement that ended `replaced`; empty for PairReplacement::replaced.
// `finish_later` ends the texts of a replacement committed but not finished, saying which
// program's next start finishes it ("; the next run of this tool finishes it!").
std::string replacement_trouble(PairReplacement replaced, const ProfileFileNames& names,
                                std::string_view finish_later);

}  // namespace kz
