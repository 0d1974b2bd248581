// How long sending the archive to the caller is expected to take.
#pragma once

#include <cstdint>
#include <string_view>

namespace kz::door {

// The rate the estimate assumes in local mode, in bit/s.
inline constexpr std::uint32_t kLocalModeRate = 2400;

// The protocol's overhead in percent of the raw time, by its key letter: 138 for X, 104 for
// Z, 112 for any other key (also an empty one).
int protocol_time_factor(std::string_view protocol_key);

// Seconds to send `size` bytes at `rate` bit/s: size ÷ (rate ÷ 10), then × factor ÷ 100,
// every division truncating, in 64 bits (no rate or size can overflow it). A rate below
// 10 bit/s is one the BBS did not pass (no -B): the line's speed is unknown, most likely a
// fast telnet line, and the estimate is 0 so that no download that fits the caller's time is
// refused for want of a rate. REQUIRES: size >= 0.
std::int64_t estimated_transfer_seconds(std::int64_t size, std::uint32_t rate,
                                        std::string_view protocol_key);

}  // namespace kz::door
