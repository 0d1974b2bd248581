#include "bbs/caller_record.h"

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

}  // namespace kz::door
