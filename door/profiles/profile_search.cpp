#include "door/profiles/profile_search.h"

#include <cstring>
#include <limits>
#include <vector>

#include "platform/file.h"

namespace kz::door {

RecordSearch find_record_by_name(std::string_view data_path, std::string_view caller_name,
                                 platform::TimeSeconds deadline) {
    RecordSearch search;
    const int fd = platform::open_file(data_path, platform::Access::read, platform::Create::never);
    if (fd < 0) {
        search.outcome = RecordSearchOutcome::unreadable;
        return search;
    }
    // The file as it is now: only this door appends while it holds the lock.
    const std::int64_t length = platform::file_length(fd);
    std::vector<std::uint8_t> chunk(kSearchChunkRecords * kUserProfileSize);
    std::vector<std::uint8_t> best(kUserProfileSize);
    std::int32_t best_last_call = 0;
    // Records past the index's signed 32-bit positions cannot be a caller's record.
    constexpr auto kLastPosition =
        static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) -
        static_cast<std::int64_t>(kUserProfileSize);
    std::int64_t chunk_start = 0;  // the file position of chunk[0]
    std::size_t filled = 0;        // bytes of chunk holding the file from chunk_start on
    for (;;) {
        const long n = platform::read_file(fd, chunk.data() + filled, chunk.size() - filled);
        if (n < 0 || length < 0) {
            search.outcome = RecordSearchOutcome::unreadable;
            break;
        }
        filled += static_cast<std::size_t>(n);
        const std::size_t whole = filled / kUserProfileSize * kUserProfileSize;
        for (std::size_t at = 0; at < whole; at += kUserProfileSize) {
            const std::int64_t position = chunk_start + static_cast<std::int64_t>(at);
            if (position > kLastPosition) break;
            const std::uint8_t* record = chunk.data() + at;
            const ConstByteSpan bytes(record, kUserProfileSize);
            if (profile_key_in_record(bytes) != caller_name) continue;
            const std::int32_t last_call = profile_last_call(bytes);
            // The latest call; on a tie the later record, met last.
            if (search.position < 0 || last_call >= best_last_call) {
                search.position = static_cast<std::int32_t>(position);
                best_last_call = last_call;
                std::memcpy(best.data(), record, kUserProfileSize);
            }
        }
        // What is left of a record read in part goes to the front for the next read.
        std::memmove(chunk.data(), chunk.data() + whole, filled - whole);
        chunk_start += static_cast<std::int64_t>(whole);
        filled -= whole;
        if (n == 0 || chunk_start + static_cast<std::int64_t>(filled) >= length ||
            chunk_start > kLastPosition) {
            search.outcome =
                search.position >= 0 ? RecordSearchOutcome::found : RecordSearchOutcome::absent;
            break;
        }
        if (platform::now_seconds() >= deadline) {
            search.outcome = RecordSearchOutcome::unfinished;
            break;
        }
    }
    (void)platform::close_file(fd);  // read only: a failed close loses nothing
    if (search.outcome == RecordSearchOutcome::found) {
        search.profile = decode_user_profile(ConstByteSpan(best.data(), best.size()));
    } else {
        search.position = -1;
    }
    return search;
}

}  // namespace kz::door
