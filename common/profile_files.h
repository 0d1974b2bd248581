// The profile database on disk: kz_user.dat with its index kz_user.idx, and the two temporary
// files kz_user.d$$ and kz_user.i$$ that the purge tool and kz_check's repair build beside them.
//
// The pair is replaced in this order (put_new_pair_in_place): both temporary files
// written and flushed (the data file created first), then kz_user.d$$ renamed over kz_user.dat
// (the commit point), then kz_user.i$$ renamed over kz_user.idx. So on disk:
//   - no temporary file, or both: the old pair is intact (a run that never reached the commit
//     leaves both temporary files; the next purge overwrites them);
//   - kz_user.i$$ alone: the commit was passed and kz_user.dat is already the new data file,
//     but kz_user.idx is still the old index. The new index must replace it before anything
//     reads the pair.
// Every program that opens the pair calls finish_interrupted_purge first.
#pragma once

#include <string>

namespace kz {

struct ProfileFileNames {
    std::string data;        // kz_user.dat
    std::string index;       // kz_user.idx
    std::string temp_data;   // kz_user.d$$
    std::string temp_index;  // kz_user.i$$
};

// The four names in `directory` (empty for the current directory, otherwise ending in a
// separator).
ProfileFileNames profile_file_names(const std::string& directory);

enum class PurgeRecovery {
    nothing_to_do,  // no interrupted replacement was found
    finished,       // kz_user.i$$ was renamed over kz_user.idx
    failed,         // kz_user.i$$ alone exists but could not be renamed; the pair must not be used
};

// When the temporary index exists and the temporary data file does not, renames the temporary
// index over the index and flushes the directory. Touches nothing otherwise.
[[nodiscard]] PurgeRecovery finish_interrupted_purge(const ProfileFileNames& names);

}  // namespace kz
