// Putting a new pair of profile files in place of the old one, so that a crash at any moment
// leaves on disk either the old pair or the complete new one (profile_files.h tells how the
// next start of any program reads what it finds).
//
// The order a program follows:
//   1. kz_user.d$$ is created (before kz_user.i$$: no moment may show a lone kz_user.i$$,
//      which would be taken for a passed commit), and guard_new_pair is called;
//   2. kz_user.i$$ is built and both files are written;
//   3. put_new_pair_in_place flushes both, renames kz_user.d$$ over kz_user.dat (the commit
//      point), flushes the directory, renames kz_user.i$$ over kz_user.idx and flushes the
//      directory again.
// Before the commit, a failure removes both temporary files (remove_new_pair) and leaves the
// old pair as it was; so does an end of the program through exit while the guard is set (the
// index library ends the program on a file error).
#pragma once

#include "common/profile_files.h"

namespace kz {

// Removes kz_user.i$$, then kz_user.d$$ once kz_user.i$$ is gone: when kz_user.i$$ cannot be
// removed, kz_user.d$$ stays beside it, so that it is never left alone. The next replacement
// overwrites both.
void remove_new_pair(const ProfileFileNames& names);

// From now until forget_new_pair_guard (or the commit inside put_new_pair_in_place), an end
// of the program through exit removes the temporary files of `names`. One guard per process.
void guard_new_pair(const ProfileFileNames& names);
void forget_new_pair_guard();

enum class PairReplacement {
    replaced,           // the new pair is in place and on the disk
    not_flushed,        // a temporary file could not be flushed or closed: both removed
    not_committed,      // kz_user.d$$ could not be renamed: both removed, the old pair stays
    data_not_flushed,   // committed; the directory could not be flushed before the index's
                        // rename: kz_user.i$$ stays alone, the next start finishes it
    index_not_renamed,  // committed; kz_user.i$$ could not be renamed: the next start does it
    index_not_flushed,  // both in place, but the last directory flush failed
};

// Step 3 above. `temp_data_fd` is kz_user.d$$, open and fully written; it is closed here.
// kz_user.i$$ is closed and fully written. The guard is dropped once the commit is passed
// (or the temporary files are removed).
[[nodiscard]] PairReplacement put_new_pair_in_place(const ProfileFileNames& names,
                                                    int temp_data_fd);

}  // namespace kz
