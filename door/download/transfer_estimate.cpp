/*
 * Predicts a transfer's length in whole seconds by integer arithmetic alone, scaling the raw time
 * by a percentage picked from the protocol key.
 */
#include "door/download/transfer_estimate.h"

namespace kz::door {

int protocol_time_factor(std::string_view protocol_key) {
    const char key = protocol_key.empty() ? '\0' : protocol_key[0];
    if (key == 'X') return 138;
    if (key == 'Z') return 104;
    return 112;
}

std::int64_t estimated_transfer_seconds(std::int64_t size, std::uint32_t rate,
                                        std::string_view protocol_key) {
    const std::int64_t bytes_per_second = rate / 10;
    if (bytes_per_second == 0) return 0;
    const std::int64_t raw_seconds = size / bytes_per_second;
    // Multiplying first keeps the percentage: 24000 bytes at 2400 bit/s take 100 raw seconds, so Z
    // gives 100 * 104 / 100 = 104.
    return raw_seconds * protocol_time_factor(protocol_key) / 100;
}

}  // namespace kz::door
