// Taking mail again: the configuration menu's R key, offered when kzp.ctl switches it on
// (lastread_reset on). The caller names a number of days; in every selected area the caller's
// last-read pointer goes back to just before the first message written within those days, so
// that the next download brings those messages again (after a lost bundle, a new reader, a
// second machine).
//
// What "written" means is the message's own stored date (read as fido_date reads it), not its
// number: echomail tossed late carries old dates above new ones. A message whose date cannot be
// read counts as written within the days. A pointer only ever moves back. Nothing of the profile
// changes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bbs/jam_base.h"
#include "common/user_profile.h"
#include "platform/clock.h"

namespace kz::door {

struct AreaScan;
struct AreaTableState;
struct CallLogState;
struct CallerInfo;
struct CallerLine;

inline constexpr int kMostResetDays = 365;
inline constexpr platform::TimeSeconds kSecondsPerDay = platform::TimeSeconds{24} * 60 * 60;

// The number of days a typed line names: 1 to kMostResetDays in decimal digits, blanks before
// and after allowed. 0 for anything else (an empty line, a sign, other characters, 0, 366).
[[nodiscard]] int typed_day_count(std::string_view line);

// The pointer that makes the messages of `scan` dated at or after `since` new again: one less
// than the lowest message number whose date lies at or after `since` (a date that cannot be
// read counts as such), when that is below scan.last_read; otherwise scan.last_read. A message
// file that cannot be opened or is shorter than its header is passed over, as the export
// passes it over. REQUIRES: scan_area and read_lastread have filled `scan` for `area_path`.
[[nodiscard]] std::int16_t window_pointer(std::string_view area_path, const AreaScan& scan,
                                          platform::TimeSeconds since);

// The same for a JAM base open in `base` whose index is `index`, from the caller's last read
// `last_read`: the messages' dates are their dates written (the writer's clock, stored as if
// it were UTC); deleted messages and those that fail a check are passed over.
[[nodiscard]] std::uint32_t jam_window_pointer(JamBase& base,
                                               const std::vector<JamIndexEntry>& index,
                                               std::uint32_t last_read,
                                               platform::TimeSeconds since);

// For each of the caller's `selections` in slot order: the area's pointer set with
// window_pointer for the last `days` days (a message dated exactly days x 24 hours before now
// is within them), through the caller's last-read words and their checks (in a JAM area: the
// caller's record of the base's last-read file, under the base's lock; a lock that stays busy
// is a pointer not stored; a base that fails its checks is passed over with a line). The areas
// are read from the area file at `area_file_path` through the table `areas` holds (the last
// record read stays in areas.current_area). One line per slot: "Area: <name> #<before> ->
// #<after>", or "#<pointer> (unchanged)"; a More prompt pages the lines (an N hides the rest,
// the reset goes on). An area gone from the area file and a pointer that cannot be stored are
// reported with report_problem and the other slots go on; an area the caller may no longer see
// is passed over with a line. The reset's line goes to `call_log`. REQUIRES: 1 <= days <=
// kMostResetDays.
void reset_selected_areas(CallerLine& line, AreaTableState& areas,
                          const std::string& area_file_path, const CallerInfo& caller,
                          std::span<const AreaSelection> selections, CallLogState& call_log,
                          int days);

// The R key: asks for the number of days with get_line; a line typed_day_count takes as none
// cancels with "No pointers changed."; otherwise reset_selected_areas with these pieces. Ends
// with press_a_key. With no area selected the caller is told so and asked nothing.
void reset_pointers_dialogue(CallerLine& line, AreaTableState& areas,
                             const std::string& area_file_path, const CallerInfo& caller,
                             std::span<const AreaSelection> selections, CallLogState& call_log);

inline constexpr const char* kResetCancelledText = "No pointers changed.\r\n";
inline constexpr const char* kResetNoAreasText =
    "No areas are selected, so there are no pointers to set back.\r\n";
// report_problem adds the "!".
inline constexpr const char* kResetStoreFailedText =
    "Trouble storing your last-read pointer, please inform your sysop";

}  // namespace kz::door
