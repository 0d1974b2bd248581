// What the door derives from the BBS's caller record for a run: the caller's terminal, page
// length, time and message limit, and the file it was read from (the last-caller file, or the
// drop file).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "bbs/caller_record.h"
#include "door/run/control_file.h"
#include "door/run/exit_path.h"

namespace kz::door {

struct CallerInfo {
    std::array<std::uint8_t, kCallerRecordSize> caller_record{};  // as read, zero-filled
    CallerRecord record;                                          // its decoded fields
    std::string lastuser_file;                                    // the file it was read from
    bool ansi = false;
    std::int16_t lines_per_page = 0;  // screen_lines - 2 (may be -2 or -1)
    std::int64_t end_time = 0;        // seconds since 1970 when the caller's time is up
    std::int16_t msg_limit = 0;
};

// The last-caller file's name for a task number: lastuser.bbs, lastus0d.bbs, lastusNN.bbs.
std::string lastuser_file_name(const std::string& lastuser_path, int task_number);

// The index into msg_limits for a privilege: Twit for -2 and below, Sysop for 10 and above,
// else privilege + 1.
int privilege_limit_index(int privilege);

// What follows from caller.record: ANSI, the page length, the end time (now + minutes left +
// one minute), the message limit of its privilege.
void derive_caller_info(CallerInfo& caller, const DoorSettings& settings);

// Reads the last-caller file of the node `task_number` from settings.lastuser_path and derives
// `caller`, its message limit from settings.msg_limits. Returns only on success; a file that
// cannot be opened or read ends the program through fatal_usage with `report`.
void read_caller_record(CallerInfo& caller, const DoorSettings& settings, int task_number,
                        const FatalReport& report);

}  // namespace kz::door
