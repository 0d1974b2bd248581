// The BBS's last-caller file for tests, built with the door's own caller record encoder.
#pragma once

#include <cstdint>
#include <string>

#include "bbs/caller_record.h"
#include "testsupport/test_support.h"

namespace kz::testing {

// The kCallerRecordSize bytes of `record`, as the BBS writes lastuser.bbs.
inline std::string caller_record_bytes(const door::CallerRecord& record) {
    std::string bytes(door::kCallerRecordSize, '\0');
    door::encode_caller_record(
        record, ByteSpan(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()));
    return bytes;
}

// The record in the last-caller file at `path`, as the door reads it (bytes the file lacks
// read as zeros).
inline door::CallerRecord read_caller_record(const std::string& path) {
    std::string bytes = read_bytes(path);
    bytes.resize(door::kCallerRecordSize);
    return door::decode_caller_record(
        ConstByteSpan(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace kz::testing
