// The BBS's last-caller file for tests, built with the door's own caller record encoder.
#pragma once

#include <cstdint>
#include <string>

#include "bbs/caller_record.h"

namespace kz::testing {

// The kCallerRecordSize bytes of `record`, as the BBS writes lastuser.bbs.
inline std::string caller_record_bytes(const door::CallerRecord& record) {
    std::string bytes(door::kCallerRecordSize, '\0');
    door::encode_caller_record(
        record, ByteSpan(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()));
    return bytes;
}

}  // namespace kz::testing
