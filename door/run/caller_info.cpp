#include "door/run/caller_info.h"

#include "door/run/door_options.h"
#include "platform/clock.h"
#include "platform/file.h"

namespace kz::door {

std::string lastuser_file_name(const std::string& lastuser_path, int task_number) {
    if (task_number == 0) return lastuser_path + "lastuser.bbs";
    return lastuser_path + "lastus" + task_name_piece(task_number) + ".bbs";
}

int privilege_limit_index(int privilege) {
    if (privilege <= -2) return 0;
    if (privilege >= 10) return 10;
    return privilege + 1;
}

void read_caller_record(CallerInfo& caller, const DoorSettings& settings, int task_number,
                        const FatalReport& report) {
    caller.lastuser_file = lastuser_file_name(settings.lastuser_path, task_number);
    const int fd =
        platform::open_file(caller.lastuser_file, platform::Access::read, platform::Create::never);
    if (fd < 0)
        fatal_usage_on_file(report, caller.lastuser_file, "Trouble opening lastuser file '%s'",
                            caller.lastuser_file.c_str());
    caller.caller_record.fill(0);
    // A short file leaves the missing fields zero. One that opens but cannot be read (a
    // directory, a read error) is as unusable as a missing one: the door must not go on with
    // an empty caller.
    const long count =
        platform::read_file(fd, caller.caller_record.data(), caller.caller_record.size());
    (void)platform::close_file(fd);  // read only: a failed close loses nothing
    if (count < 0)
        fatal_usage_on_file(report, caller.lastuser_file, "Trouble opening lastuser file '%s'",
                            caller.lastuser_file.c_str());

    caller.record = decode_caller_record(caller.caller_record);
    derive_caller_info(caller, settings);
}

void derive_caller_info(CallerInfo& caller, const DoorSettings& settings) {
    caller.ansi = (caller.record.user_flags & kCallerAnsiFlag) != 0;
    caller.lines_per_page = static_cast<std::int16_t>(caller.record.screen_lines - 2);
    // One minute more than the BBS allows.
    caller.end_time = platform::now_seconds() + caller.record.minutes_left * std::int64_t{60} + 60;
    caller.msg_limit =
        settings
            .msg_limits[static_cast<std::size_t>(privilege_limit_index(caller.record.privilege))];
}

}  // namespace kz::door
