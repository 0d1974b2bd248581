/*
 * Turns a UserProfile into its fixed-size record and back, using the le_codec functions at the
 * offsets named below. Encoder and decoder go through the same fields with the same constants, so
 * a change to one needs the same change in the other. The remaining functions read a single field
 * straight from the record bytes, without building the 100 selections.
 */
#include "common/user_profile.h"

namespace kz {

namespace {
constexpr std::size_t kNameAt = 0;
constexpr std::size_t kLastCallAt = 36;
constexpr std::size_t kPackerAt = 40;
constexpr std::size_t kProtocolAt = 41;
constexpr std::size_t kSelectionsAt = 42;
constexpr std::size_t kKindAt = 3;
// Each offset must equal the end of the field before it, so a width changed alone stops the build
// instead of shifting the file format.
static_assert(kLastCallAt == kNameAt + kCallerNameWidth && kPackerAt == kLastCallAt + 4 &&
              kProtocolAt == kPackerAt + 1 && kSelectionsAt == kProtocolAt + 1 &&
              kSelectionsAt == kProfileHeadSize &&
              kSelectionsAt + kSelectionsSize == kUserProfileSize);
static_assert(kKindAt == kSelectionNameWidth && kKindAt + 1 == kAreaSelectionSize);
}  // namespace

void encode_user_profile(const UserProfile& profile, ByteSpan out) {
    assert(out.size() >= kUserProfileSize);
    put_text(out, kNameAt, kCallerNameWidth, profile.caller_name);
    put_i32(out, kLastCallAt, profile.last_call);
    put_u8(out, kPackerAt, profile.packer_index);
    put_u8(out, kProtocolAt, profile.protocol_index);
    for (std::size_t i = 0; i < kSelectionSlots; ++i) {
        // Slot 1, for example, starts at 42 + 1 * 4 = 46 and has its kind at 49.
        const std::size_t at = kSelectionsAt + i * kAreaSelectionSize;
        put_text(out, at, kSelectionNameWidth, profile.selections[i].area_name);
        put_u8(out, at + kKindAt, static_cast<std::uint8_t>(profile.selections[i].kind));
    }
}

UserProfile decode_user_profile(ConstByteSpan in) {
    assert(in.size() >= kUserProfileSize);
    UserProfile profile;
    profile.caller_name = get_text(in, kNameAt, kCallerNameWidth);
    profile.last_call = get_i32(in, kLastCallAt);
    profile.packer_index = get_u8(in, kPackerAt);
    profile.protocol_index = get_u8(in, kProtocolAt);
    // All 100 slots are read, including those after the first 'E', and a kind is kept as stored;
    // finding the end of the list is left to the caller.
    for (std::size_t i = 0; i < kSelectionSlots; ++i) {
        const std::size_t at = kSelectionsAt + i * kAreaSelectionSize;
        profile.selections[i].area_name = get_text(in, at, kSelectionNameWidth);
        profile.selections[i].kind = static_cast<char>(get_u8(in, at + kKindAt));
    }
    return profile;
}

std::string profile_key_from_record(ConstByteSpan in) {
    assert(in.size() >= kUserProfileSize);
    return get_text(in, kNameAt, kCallerNameWidth);
}

// The view has no storage of its own: it is valid only while the bytes behind `in` stay in place
// and unchanged.
std::string_view profile_key_in_record(ConstByteSpan in) {
    assert(in.size() >= kUserProfileSize);
    // Still holds when asserts are compiled out: a buffer shorter than the name field gives an
    // empty key.
    if (in.size() < kNameAt + kCallerNameWidth) return {};
    const auto* field = reinterpret_cast<const char*>(in.data() + kNameAt);
    std::size_t n = 0;
    while (n < kCallerNameWidth && field[n] != 0) ++n;
    return {field, n};
}

std::int32_t profile_last_call(ConstByteSpan in) {
    assert(in.size() >= kUserProfileSize);
    return get_i32(in, kLastCallAt);
}

}  // namespace kz
