// The caller's profile and the profile files. Filled in by the profile piece of the door.
#pragma once

namespace kz::door {

struct ProfileState {};

}  // namespace kz::door
