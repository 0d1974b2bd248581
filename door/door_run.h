// The single-instance records of one run of the door, in one place. main builds one; the
// door's functions take it by reference; tests build their own and drive it.
#pragma once

namespace kz::door {

struct DoorRun {
    // Filled by the start-up, the caller I/O, the area table and the profile pieces.
};

}  // namespace kz::door
