// Finding a caller's record in kz_user.dat itself, by the name each record carries, for a
// caller the index misses: damage to a key that keeps the keys in order cannot be seen in the
// index, and without this the door would give a returning caller a new, empty record, which
// the next repair then keeps (it has the latest call) in place of the stored choices.
//
// Of several records of the name the one chosen is the one the repair (kz_check --repair)
// would let the index name: the latest last_call, the later in the file on a tie.
//
// The search runs while the door holds kz.sem, where other nodes wait for it at most about
// ten seconds, so it is bounded in time: it reads the file from its start in chunks of
// kSearchChunkRecords records and gives up once the installed clock (the platform's, which tests
// replace) has reached the deadline at the end of a chunk. The memory it takes is one chunk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/user_profile.h"
#include "platform/clock.h"

namespace kz::door {

inline constexpr std::size_t kSearchChunkRecords = 2048;  // 905 216 bytes a read

// How long the search may take at most: two doors searching one after the other still leave a
// third, which waits about ten seconds for the lock, time to take it.
inline constexpr platform::TimeSeconds kSearchSeconds = 3;

enum class RecordSearchOutcome {
    found,       // `position` and `profile` hold the chosen record
    absent,      // every whole record was read: none holds the name
    unfinished,  // the deadline came first
    unreadable,  // the file could not be opened or read
};

struct RecordSearch {
    RecordSearchOutcome outcome = RecordSearchOutcome::absent;
    std::int32_t position = -1;
    UserProfile profile;
};

// Searches the whole records of the profile file `data_path` for `caller_name` (compared
// exactly, with the record's name field read as the index key is; a partial record at the
// end is no record), until `deadline` by the installed clock.
[[nodiscard]] RecordSearch find_record_by_name(std::string_view data_path,
                                               std::string_view caller_name,
                                               platform::TimeSeconds deadline);

}  // namespace kz::door
