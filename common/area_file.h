// Passes over the door's area file kz_area.dat, in file order: the loading of the area table,
// the caller's area list and the list of the selection each open the file for one pass and
// close it at its end; kz_check makes the same pass over the file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "common/area_record.h"
#include "platform/file.h"

namespace kz {

// Opens the area file for reading: a descriptor, or a negative result of platform::open_file.
[[nodiscard]] inline int open_area_file(std::string_view path) {
    return platform::open_file(path, platform::Access::read, platform::Create::never);
}

// One pass over the open area file `fd` in file order. `on_record(record, offset)` gets every
// whole record and returns false to stop; `on_error()` is told of each record that cannot be
// read, and the pass goes on with the next. A trailing piece shorter than a record ends the
// pass. Closes the file.
//
// The records are read many at a time: a door's start-up reads every record, and one read per
// record would cost a board of 1 296 areas as many system calls. Where such a read fails, its
// records are read one by one, so that each one that cannot be read is told apart.
template <typename OnRecord, typename OnError>
void for_each_area_record(int fd, OnRecord on_record, OnError on_error) {
    constexpr std::int64_t kRecordSize = static_cast<std::int64_t>(kAreaRecordSize);
    constexpr std::int64_t kRecordsPerRead = 64;
    // Positions are signed 32-bit: records beyond that cannot be addressed.
    constexpr std::int64_t kLastRecordStart = std::numeric_limits<std::int32_t>::max();
    // The length bounds the pass, so a file that fails every read still ends it.
    const std::int64_t length = platform::file_length(fd);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kRecordsPerRead * kRecordSize));
    // Hands over the whole records of bytes[0, got) read at `at`; false when the pass ends.
    const auto hand_over = [&](std::int64_t at, long got) {
        for (std::int64_t done = 0; done + kRecordSize <= got; done += kRecordSize) {
            if (at + done > kLastRecordStart) return false;
            const ConstByteSpan record(bytes.data() + done, kAreaRecordSize);
            if (!on_record(decode_area_record(record), static_cast<std::int32_t>(at + done)))
                return false;
        }
        return true;
    };
    for (std::int64_t at = 0; at < length && at <= kLastRecordStart;) {
        const std::int64_t want = std::min(length - at, kRecordsPerRead * kRecordSize);
        const long got =
            platform::read_file_at(fd, at, bytes.data(), static_cast<std::size_t>(want));
        if (got >= 0) {
            if (!hand_over(at, got) || got < want) break;
            at += want;
            continue;
        }
        for (const std::int64_t end = at + want; at < end; at += kRecordSize) {
            const long one = platform::read_file_at(fd, at, bytes.data(), kAreaRecordSize);
            if (one < 0) {
                on_error();
                continue;
            }
            if (one < kRecordSize || !hand_over(at, one)) {
                (void)platform::close_file(fd);  // read only: a failed close loses nothing
                return;
            }
        }
    }
    (void)platform::close_file(fd);  // read only
}

}  // namespace kz
