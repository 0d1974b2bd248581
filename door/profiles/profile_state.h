// The call's copy of the caller's profile (profile_store.h reads and saves it).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/board_hold.h"
#include "common/user_profile.h"

namespace kz::door {

// The call's working copy of the profile.
struct ProfileState {
    UserProfile profile;
    std::int16_t selection_count = 0;   // slots in use, 0..100, packed at the front
    std::int32_t profile_position = 0;  // the record's byte position in kz_user.dat
    bool has_record = false;            // false: the profile lives in memory only, never saved
    BoardCallHold board_hold;           // this call's activity hold, kept until the door ends
    // Whether kz.sem is held is kept by the lock (profile_lock.h), where the exit handler sees
    // it.
};

// The slots in use, in their order: the first selection_count of the profile's selections.
inline std::span<const AreaSelection> used_selections(const ProfileState& state) {
    const int count = std::clamp<int>(state.selection_count, 0, static_cast<int>(kSelectionSlots));
    return std::span(state.profile.selections).first(static_cast<std::size_t>(count));
}

}  // namespace kz::door
