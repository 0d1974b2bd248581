// The caller's profile: the stored choices (areas, archiver, protocol) and the time of the
// latest call, kept as a record of kz_user.dat (a UserProfile) and found by the
// caller's name through the keyed index kz_user.idx (duplicates off; names compared exactly,
// so another letter case is another caller).
//
// Several nodes share these files. Finding or creating a profile happens under the lock file
// (profile_lock.h); saving takes no lock, since it writes only the caller's own record at
// its fixed position. Records are only appended, never moved, deleted or reused by the door.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/user_profile.h"
#include "door/line/caller_line.h"
#include "door/profiles/profile_lock.h"
#include "door/profiles/profile_state.h"
#include "door/run/door_options.h"

namespace kz::door {

// Exit codes of open_profile's failures.
inline constexpr int kExitLockHeld = 254;
inline constexpr int kExitLockFailed = 253;

inline constexpr const char* kLockSharingText =
    "Problem sharing KZ user data file, please inform your sysop!";
inline constexpr const char* kLockAccessText =
    "Problem obtaining access to KZ user data file, please inform your sysop!";

// Finds the profile of the caller `user_name` in the profile files of `paths` or creates it,
// under the lock (problems are told on `line`):
//  - first the call's activity hold (the board's hold) is taken, and kept until the door
//    ends: while a maintenance run (the purge) holds the board, the door waits for it within
//    the same bound as for the lock; a hold file that cannot be opened or locked gives
//    kLockAccessText and kExitLockFailed, told on the console with its name;
//  - the lock is tested and taken in one step; while another node holds it the door tries
//    again every kLockPollMs; still held after kLockWaits waits of kLockWaitMs (counted
//    together with the wait for the hold), the door shows kLockSharingText and ends with
//    kExitLockHeld; any other failure to create it: kLockAccessText and kExitLockFailed (a
//    full disk told as such on the console and in the call log); a
//    kz.sem that a dead door left is removed at the first try (profile_lock.h);
//  - a purge that a crash interrupted is finished first;
//  - kz_user.idx and kz_user.dat are created only when they do not exist; an index that exists
//    but cannot be opened ends the program through the index library (exit code 1), a data
//    file that cannot be opened through kLockAccessText and kExitLockFailed;
//  - a caller the index misses - no entry for the name, or an entry whose record cannot be read
//    or holds another name - is looked for in kz_user.dat itself (door/profiles/
//    profile_search.h): the record found is the call's profile (saves land on it) and nothing
//    is written to the index; when the search finds none for a caller with an entry, cannot
//    finish within its bound or cannot read the file, the call keeps a new profile in memory
//    that is never saved. Either way the sysop is told on the console and in the call log that
//    kz_check --repair is needed; the caller sees nothing of it;
//  - a caller with neither an entry nor a record is a first-time caller: the record is appended
//    (at the next whole record's place) and indexed only once it is wholly written; a failed
//    write cuts the file back and ends the call (kLockAccessText, kExitLockFailed); the lock is
//    released before the report;
//  - a first-time caller whom the index cannot take (it would need a ninth level) keeps a new
//    profile in memory that is never saved; the appended record is cut off again and the
//    sysop's console shows kIndexFullText.
// Every exit taken while the lock is held removes it; a lock that cannot be removed is told on
// the console. Returns with `state` filled and the lock released.
void open_profile(ProfileState& state, const RunPaths& paths, const std::string& user_name,
                  CallerLine& line);

// Writes the profile `state` back at its position in the profile file `data_path` after
// sort_selections. Does nothing for a profile
// without a record of its own; failures are not reported (the call goes on with the profile
// in memory). Returns 1 when written, 0 otherwise.
// Before it writes, it reads the caller name of the record at the position: when that is not
// the profile's own caller_name (another hand moved the records: a restore, an editor), or
// cannot be read whole, it writes nothing, shows kRecordMovedText to the caller with
// report_problem and record_moved_console_text on the console, and returns -1; the profile
// loses its record, so that no later save of the call writes there either (they return 0).
[[nodiscard]] int save_profile(ProfileState& state, const std::string& data_path, CallerLine& line);

inline constexpr const char* kRecordMovedText =
    "Problem saving your KZ settings: your record in the KZ user data file was changed by "
    "someone else, so this call's changes are not kept, please inform your sysop";
// The sysop's line for a save refused so: "! The KZ user data record of '<name>' at <position>
// holds another name now; no save of this call is written." between line ends.
std::string record_moved_console_text(std::string_view caller_name, std::int32_t position);

inline constexpr const char* kIndexFullText =
    "\r\nProblem adding the caller to KZ user index file: the index is full, so the profile "
    "is not kept!\r\n";

inline constexpr const char* kStampFailedText =
    "\r\nProblem saving KZ user data file: this call's time is not recorded, so a purge may "
    "remove the caller!\r\n";

// Stamps the profile's last_call with the current time and saves it: the purge tool removes
// callers by that time. A stamp that cannot be saved (also for a profile without a record of
// its own) is reported with kStampFailedText on the sysop's console, never the line, and the
// call goes on with the stamped profile in memory. Returns save_profile's result.
[[nodiscard]] int stamp_profile(ProfileState& state, const std::string& data_path,
                                CallerLine& line);

// Reads the record at `position` of the profile file `data_path` into `profile`. Returns 1,
// or 0 when the whole record cannot be read or `position` is no record's place (negative, or
// not a multiple of the record size); `profile` is then left as it was.
[[nodiscard]] int load_profile(std::string_view data_path, std::int32_t position,
                               UserProfile& profile);

// A fresh profile: every slot empty, no selections, archiver and protocol 0, the caller's
// name, last_call := `now`.
void new_profile(ProfileState& state, std::string_view user_name, std::int32_t now);

// selection_count := the number of the first empty slot, or 100 when none is empty.
void count_selections(ProfileState& state);

// Sorts slots 0 to selection_count - 1 ascending by area name (unsigned bytes).
void sort_selections(ProfileState& state);

// Compares a's area name with b's over the length of a's name only, as unsigned bytes (so a
// name equals the names it begins): negative, zero or positive.
int compare_selections(const AreaSelection& a, const AreaSelection& b);

}  // namespace kz::door
