// Bytes from the system's random source, for keys that no other program may guess.
#pragma once

#include <cstddef>

namespace kz::platform {

// Fills the `n` bytes at `buffer` from the system's random source. False, with the buffer's
// contents of no use, when the source cannot give them.
[[nodiscard]] bool fill_random(void* buffer, std::size_t n);

}  // namespace kz::platform
