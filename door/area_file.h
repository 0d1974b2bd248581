// Passes over the door's area file kz_area.dat, in file order: the loading of the area table,
// the caller's area list and the list of the selection each open the file for one pass and
// close it at its end.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string_view>

#include "common/area_record.h"
#include "platform/file.h"

namespace kz::door {

// Opens the area file for reading: a descriptor, or a negative result of platform::open_file.
inline int open_area_file(std::string_view path) {
    return platform::open_file(path, platform::Access::read, platform::Create::never);
}

// One pass over the open area file `fd` in file order. `on_record(record, offset)` gets every
// whole record and returns false to stop; `on_error()` is told of each record that cannot be
// read, and the pass goes on with the next. A trailing piece shorter than a record ends the
// pass. Closes the file.
template <typename OnRecord, typename OnError>
void for_each_area_record(int fd, OnRecord on_record, OnError on_error) {
    // Positions are signed 32-bit: records beyond that cannot be addressed.
    constexpr std::int64_t kLastRecordStart = std::numeric_limits<std::int32_t>::max();
    // The length bounds the pass, so a file that fails every read still ends it.
    const std::int64_t length = platform::file_length(fd);
    std::array<std::uint8_t, kAreaRecordSize> bytes{};
    for (std::int64_t at = 0; at < length && at <= kLastRecordStart;
         at += static_cast<std::int64_t>(kAreaRecordSize)) {
        const long got = platform::seek_file(fd, at) == at
                             ? platform::read_file(fd, bytes.data(), bytes.size())
                             : -1;
        if (got < 0) {
            on_error();
            continue;
        }
        if (got < static_cast<long>(bytes.size())) break;
        if (!on_record(decode_area_record(bytes), static_cast<std::int32_t>(at))) break;
    }
    platform::close_file(fd);
}

}  // namespace kz::door
