/*
 * Scans the profile file once into a list of whole records, then groups that list by name to pick
 * the record each index entry must lead to. Only the scan touches the file. After a failed read,
 * data may hold just part of it.
 */
#include "tools/check/profile_records.h"

#include <limits>

#include "common/le_codec.h"
#include "common/user_profile.h"
#include "platform/file.h"

namespace kz::check {

namespace {

// Reads are whole multiples of a record, so a full chunk never splits one and only a short last
// chunk can leave a piece.
constexpr std::size_t kRecordsPerRead = 256;

}  // namespace

DataRead read_profile_data(const std::string& path, ProfileData& data) {
    data = ProfileData{};
    const int fd = platform::open_file(path, platform::Access::read, platform::Create::never);
    if (fd == platform::kFileMissing) return DataRead::read;
    if (fd < 0) return DataRead::cannot_open;
    data.exists = true;
    std::vector<std::uint8_t> chunk(kRecordsPerRead * kUserProfileSize);
    std::int64_t at = 0;
    for (;;) {
        const long got = platform::read_file(fd, chunk.data(), chunk.size());
        if (got < 0) {
            (void)platform::close_file(fd);  // read only
            return DataRead::cannot_read;
        }
        for (std::size_t done = 0; done + kUserProfileSize <= static_cast<std::size_t>(got);
             done += kUserProfileSize) {
            // Tests the start, not the end: with 442-byte records, 2147483520 is the last position
            // accepted.
            if (at > std::numeric_limits<std::int32_t>::max()) {
                (void)platform::close_file(fd);  // read only
                return DataRead::too_large;
            }
            const ConstByteSpan record(chunk.data() + done, kUserProfileSize);
            data.records.push_back(RecordInfo{static_cast<std::int32_t>(at),
                                              profile_key_from_record(record),
                                              profile_last_call(record)});
            at += static_cast<std::int64_t>(kUserProfileSize);
        }
        // Counts a trailing piece too: 1000 bytes give records at 0 and 442 but length 1000, so
        // the repair sees 116 to drop.
        data.length += got;
        if (static_cast<std::size_t>(got) < chunk.size()) break;
    }
    (void)platform::close_file(fd);  // read only
    return DataRead::read;
}

std::map<std::string, NameRecords> records_by_name(const ProfileData& data) {
    std::map<std::string, NameRecords> names;
    for (const RecordInfo& r : data.records) {
        // Positions are still empty at a name's first record, which therefore wins even with a
        // negative last_call, below the initial 0.
        NameRecords& n = names[r.name];
        // Records come in file order, so a tie goes to the later one.
        if (n.positions.empty() || r.last_call >= n.rightful_last_call) {
            n.rightful = r.position;
            n.rightful_last_call = r.last_call;
        }
        n.positions.push_back(r.position);
    }
    return names;
}

std::string positions_text(const std::vector<std::int32_t>& positions) {
    std::string text = "at ";
    for (std::size_t i = 0; i < positions.size(); ++i) {
        if (i > 0) text += i + 1 == positions.size() ? " and " : ", ";
        text += std::to_string(positions[i]);
    }
    return text;
}

}  // namespace kz::check
