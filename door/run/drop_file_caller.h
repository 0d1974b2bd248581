// The caller and the line from a drop file (bbs/drop_file.h), for a board whose kzp.ctl names
// one (drop_file): it takes the caller record's place at start-up.
//
// From the file the door takes the caller's name (the real name or, with caller_name alias, the
// alias), ANSI, the minutes left, the screen lines, the last-read slot (the user record number,
// 0 to 65535: LASTREAD for 0, LASTREAD.BBS words beyond), and the privilege of the security
// level by kzp.ctl's security_level table; the lock keys are lock_keys's. The command line's
// options win where given; the rest come from the file:
//   the line (unless any of -K, -P, -#, -N is given): DOOR32.SYS comm type 0 and DOOR.SYS COM0:
//     are local mode; DOOR32.SYS types 1 and 2 adopt the inherited handle as -P<handle> does,
//     type 2 speaking telnet (-N) unless raw_socket is on; DOOR.SYS COMn: is -P(n-1) -#;
//   the rate (unless -B), the node as the task number (unless -T).
#pragma once

#include <cstdint>

#include "bbs/drop_file.h"
#include "door/run/caller_info.h"
#include "door/run/door_options.h"
#include "door/run/drop_file_settings.h"
#include "door/run/exit_path.h"

namespace kz::door {

// The longest drop file read; a longer one is refused.
inline constexpr std::size_t kMaxDropFileSize = 16384;

// The drop file's path: its directory from kzp.ctl and the form's name.
std::string drop_file_path(const DropFileSettings& settings);

// Fills the options the command line left open from what the file gives.
void take_drop_file_line(const DropFileCaller& caller, const DropFileSettings& settings,
                         DoorOptions& options);

// The caller record the door goes by: the file's name, slot, minutes, ANSI, screen lines, and
// the given privilege and lock keys.
CallerRecord drop_file_record(const DropFileCaller& caller, std::int16_t privilege,
                              std::uint8_t lock_keys);

// Reads the drop file `settings` names, fills the `options` the command line left open and
// derives `caller` from it. Returns only on success; a file that cannot be read, a bad line, a
// security level without a privilege or a handle that is no open descriptor (or is the call
// log's `call_log_fd`) ends the door through fatal_usage with `report`, naming the file and the
// line.
void read_drop_file(CallerInfo& caller, DoorOptions& options, const DoorSettings& settings,
                    int call_log_fd, const FatalReport& report);

}  // namespace kz::door
