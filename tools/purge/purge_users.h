// purge_users: removes from the profile database every caller not seen for a number of days.
//
// The records that stay are copied byte for byte, in their order, into kz_user.d$$, and a new
// index kz_user.i$$ is built for them from the data file (the old index is opened, so a
// damaged one stops the run): their names are gathered as they are copied (some 28 bytes and
// the name per kept caller) and the index is written at once, in key order, after the copy. Each
// name's first kept record gets the entry, except where a name occurs more than once: then the
// record that the old index names for it keeps the entry (a door that died between appending a
// record and writing its index leaves an unindexed copy in front of the one in use), and only for
// such names is the old index read. The others are copied without an entry. The new pair then
// replaces the old one crash-safely: both temporary files are written and flushed to the disk
// (kz_user.d$$ created first), kz_user.d$$ is renamed over kz_user.dat (the commit point),
// kz_user.i$$ over kz_user.idx, and the directory is flushed. Before the commit every failure
// removes the temporary files (kz_user.i$$ first, kz_user.d$$ only once kz_user.i$$ is gone) and
// leaves the old pair as it was; after it, a lone kz_user.i$$ is finished by the next start of this
// tool or of the door (finish_interrupted_purge). An error of the index library ends the program
// with exit code 1; the temporary files are removed at that exit too.
//
// No door may be active meanwhile: the caller takes the board's maintenance hold first
// (hold_board_for_maintenance), as kz_udelp's main does.
#pragma once

#include <cstdio>
#include <string>

#include "common/profile_files.h"
#include "platform/clock.h"

namespace kz::purge {

struct PurgeResult {
    int exit_code = 0;  // 0 done (also nothing to do); 255 with `error`
    std::string error;  // the message of the error report, or empty
};

// A record goes when the end of the local day that holds `now` lies `days` x 86400 seconds or
// more after its last_call. Prints to `out`, in order: the "nothing to do" line (no index), or
// "Removing accounts older than N days." and one line per removed record, then the "Wow!" line
// (nothing removed: both temporary files deleted, the old pair untouched) or "Done!".
// REQUIRES: 0 <= days <= kMaxDayCount.
[[nodiscard]] PurgeResult purge_users(const ProfileFileNames& names, int days,
                                      platform::TimeSeconds now, std::FILE* out);

}  // namespace kz::purge
