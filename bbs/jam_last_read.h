// The callers' pointers in a JAM base's last-read file (.jlr): one 16-byte record a user, in
// no order, with the CRC of the user's lower-cased name, the user's id, the last message read
// and the highest read. The BBS reads and writes the same records, so the door's pointers are
// the BBS's own.
//
// Which record is the caller's: the one whose CRC is jam_name_crc of the caller's name and
// whose user id is the caller's. A program that computes the CRC otherwise (tossers have been
// seen to) leaves no such record; then the caller's is the one record with the caller's user
// id, when exactly one has it. A record is never matched by its CRC alone, as one CRC stands
// for many names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bbs/jam_lock.h"
#include "bbs/jam_records.h"

namespace kz::door {

// The position in `records` of the caller's record, as above; none when the caller has none.
std::optional<std::size_t> find_jam_last_read(const std::vector<JamLastRead>& records,
                                              std::string_view caller_name, std::uint32_t user_id);

// Results of store_jam_last_read (besides kJamDamaged and kJamUnreadable of bbs/jam_base.h).
inline constexpr int kJamStored = 1;
inline constexpr int kJamNothingStored = 0;  // the base has no .jhr: no base to store in
// and take_jam_lock's kJamLockBusy: another program held the lock to the bound

// Stores `last_read` and `high_read` as the caller's pointers in the base `base_path` (the
// base name without extension), under the base's lock: the caller's record (found as above)
// gets the two values, its CRC and user id kept as they stand; a caller without one gets a new
// record at the end of .jlr, keyed by jam_name_crc of the name and the user id. A missing .jlr
// is created. A .jlr whose length is no whole number of records (damage, or a writer that
// takes no lock) is left alone: kJamDamaged. The lock belongs to the process and goes when it
// closes any descriptor of .jhr: the caller closes none while this runs. Sets `problem` for
// the negative results.
[[nodiscard]] int store_jam_last_read(std::string_view base_path, std::string_view caller_name,
                                      std::uint32_t user_id, std::uint32_t last_read,
                                      std::uint32_t high_read, std::string& problem);

}  // namespace kz::door
