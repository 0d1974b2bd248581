// The door's in-memory area table. Filled in by the message-area piece of the door.
#pragma once

namespace kz::door {

struct AreaTableState {};

}  // namespace kz::door
