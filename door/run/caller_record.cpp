#include "door/run/caller_record.h"

#include "door/run/door_options.h"
#include "door/run/door_run.h"
#include "door/run/exit_path.h"
#include "platform/clock.h"
#include "platform/file.h"

namespace kz::door {

namespace {

constexpr std::size_t kUserNameAt = 0;
constexpr std::size_t kLastreadSlotAt = 108;
constexpr std::size_t kMinutesLeftAt = 110;
constexpr std::size_t kUserFlagsAt = 138;
constexpr std::size_t kKeysAt = 139;  // the high byte of user_flags
constexpr std::size_t kPrivilegeAt = 140;
constexpr std::size_t kScreenLinesAt = 175;
// The fields lie in the order of the table in caller_record.h, none overlapping the next, and
// the last ends inside the record.
static_assert(kUserNameAt + kUserNameWidth <= kLastreadSlotAt &&
              kMinutesLeftAt == kLastreadSlotAt + 2 && kMinutesLeftAt + 2 <= kUserFlagsAt &&
              kKeysAt == kUserFlagsAt + 1 && kPrivilegeAt == kUserFlagsAt + 2 &&
              kPrivilegeAt + 2 <= kScreenLinesAt && kScreenLinesAt + 1 <= kCallerRecordSize);

}  // namespace

CallerRecord decode_caller_record(ConstByteSpan bytes) {
    CallerRecord r;
    // A name that fills the field without a NUL keeps its first 35 characters, as a name
    // written by the BBS always has room for its NUL.
    r.user_name = get_text(bytes, kUserNameAt, kUserNameWidth - 1);
    r.lastread_slot = get_u16(bytes, kLastreadSlotAt);
    r.minutes_left = get_u16(bytes, kMinutesLeftAt);
    r.user_flags = get_u16(bytes, kUserFlagsAt);
    r.keys = get_u8(bytes, kKeysAt);
    r.privilege = get_i16(bytes, kPrivilegeAt);
    r.screen_lines = get_u8(bytes, kScreenLinesAt);
    return r;
}

void encode_caller_record(const CallerRecord& r, ByteSpan bytes) {
    for (auto& b : bytes) b = 0;
    kz::put_text(bytes, kUserNameAt, kUserNameWidth, r.user_name);
    put_u16(bytes, kLastreadSlotAt, r.lastread_slot);
    put_u16(bytes, kMinutesLeftAt, r.minutes_left);
    // keys share their byte with the high half of user_flags; the keys field wins.
    put_u16(bytes, kUserFlagsAt,
            static_cast<std::uint16_t>((r.user_flags & 0x00FF) | (r.keys << 8)));
    put_i16(bytes, kPrivilegeAt, r.privilege);
    put_u8(bytes, kScreenLinesAt, r.screen_lines);
}

std::string lastuser_file_name(const std::string& lastuser_path, int task_number) {
    if (task_number == 0) return lastuser_path + "lastuser.bbs";
    return lastuser_path + "lastus" + task_name_piece(task_number) + ".bbs";
}

int privilege_limit_index(int privilege) {
    if (privilege <= -2) return 0;
    if (privilege >= 10) return 10;
    return privilege + 1;
}

void read_caller_record(DoorRun& run) {
    CallerInfo& caller = run.caller;
    caller.lastuser_file = lastuser_file_name(run.settings.lastuser_path, run.options.task_number);
    const int fd =
        platform::open_file(caller.lastuser_file, platform::Access::read, platform::Create::never);
    if (fd < 0)
        fatal_usage(run, "Trouble opening lastuser file '%s'", caller.lastuser_file.c_str());
    caller.caller_record.fill(0);
    // A short file leaves the missing fields zero. One that opens but cannot be read (a
    // directory, a read error) is as unusable as a missing one: the door must not go on with
    // an empty caller.
    const long count =
        platform::read_file(fd, caller.caller_record.data(), caller.caller_record.size());
    (void)platform::close_file(fd);  // read only: a failed close loses nothing
    if (count < 0)
        fatal_usage(run, "Trouble opening lastuser file '%s'", caller.lastuser_file.c_str());

    caller.record = decode_caller_record(caller.caller_record);
    caller.ansi = (caller.record.user_flags & kCallerAnsiFlag) != 0;
    caller.lines_per_page = static_cast<std::int16_t>(caller.record.screen_lines - 2);
    // One minute more than the BBS allows.
    caller.end_time = platform::now_seconds() + caller.record.minutes_left * std::int64_t{60} + 60;
    caller.warning_pending = true;
    caller.msg_limit =
        run.settings
            .msg_limits[static_cast<std::size_t>(privilege_limit_index(caller.record.privilege))];
}

}  // namespace kz::door
