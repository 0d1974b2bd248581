#include "door/profiles/profile_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/test_support.h"

namespace kz::door {
namespace {

using kz::testing::TempDir;

constexpr platform::TimeSeconds kNow = 1'700'000'000;
constexpr std::int32_t kRecord = static_cast<std::int32_t>(kUserProfileSize);

std::string record_bytes(const std::string& name, std::int32_t last_call, std::uint8_t packer) {
    UserProfile p;
    p.caller_name = name;
    p.last_call = last_call;
    p.packer_index = packer;
    std::string bytes(kUserProfileSize, '\0');
    encode_user_profile(p, ByteSpan(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()));
    return bytes;
}

// The records of one name: the latest call is the caller's, on a tie the later record; a name
// is compared whole; a piece of a record at the end is no record.
TEST(FindRecordByName, ChoosesAsTheRepairDoes) {
    TempDir dir;
    const std::string path = dir.file("kz_user.dat");
    kz::testing::write_bytes(path, record_bytes("Ann", 500, 1) + record_bytes("Bob", 9, 2) +
                                       record_bytes("Ann", 700, 3) + record_bytes("Ann", 600, 4) +
                                       record_bytes("Bob", 9, 5) + record_bytes("Annette", 900, 6) +
                                       record_bytes("Carl", 1, 7).substr(0, 100));
    kz::testing::ScopedFakeClock clock{kNow};
    struct Case {
        const char* name;
        RecordSearchOutcome outcome;
        std::int32_t position;
        int packer;
    };
    const Case cases[] = {
        {"Ann", RecordSearchOutcome::found, 2 * kRecord, 3},
        {"Bob", RecordSearchOutcome::found, 4 * kRecord, 5},
        {"Annette", RecordSearchOutcome::found, 5 * kRecord, 6},
        {"An", RecordSearchOutcome::absent, -1, 0},
        {"ann", RecordSearchOutcome::absent, -1, 0},
        {"Carl", RecordSearchOutcome::absent, -1, 0},  // only in the piece at the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RecordSearch search = find_record_by_name(path, c.name, kNow + kSearchSeconds);
        EXPECT_EQ(c.outcome, search.outcome);
        EXPECT_EQ(c.position, search.position);
        if (c.outcome == RecordSearchOutcome::found) {
            EXPECT_EQ(c.name, search.profile.caller_name);
            EXPECT_EQ(c.packer, search.profile.packer_index);
        }
    }
    EXPECT_EQ(RecordSearchOutcome::unreadable,
              find_record_by_name(dir.file("none.dat"), "Ann", kNow + kSearchSeconds).outcome);
}

// The file is read a chunk at a time: a record that opens the second chunk is found, and a
// deadline that has come by the end of a chunk stops the search there, unless the chunk was
// the file's last.
TEST(FindRecordByName, ReadsChunkByChunkUntilTheDeadline) {
    TempDir dir;
    const std::string path = dir.file("kz_user.dat");
    std::string data;
    for (std::size_t i = 0; i < kSearchChunkRecords; ++i)
        data += record_bytes("Caller " + std::to_string(i), 100, 0);
    const std::string one_chunk = data;
    data += record_bytes("Dora", 200, 9) + record_bytes("Caller 0", 50, 0);
    kz::testing::write_bytes(path, data);
    kz::testing::ScopedFakeClock clock{kNow};

    RecordSearch search = find_record_by_name(path, "Dora", kNow + kSearchSeconds);
    EXPECT_EQ(RecordSearchOutcome::found, search.outcome);
    EXPECT_EQ(static_cast<std::int32_t>(kSearchChunkRecords) * kRecord, search.position);
    EXPECT_EQ(9, search.profile.packer_index);
    search = find_record_by_name(path, "Caller 0", kNow + kSearchSeconds);
    EXPECT_EQ(0, search.position);  // the earlier record has the later call

    EXPECT_EQ(RecordSearchOutcome::unfinished, find_record_by_name(path, "Dora", kNow).outcome);
    kz::testing::write_bytes(path, one_chunk);
    search = find_record_by_name(path, "Caller 7", kNow);
    EXPECT_EQ(RecordSearchOutcome::found, search.outcome);
    EXPECT_EQ(7 * kRecord, search.position);
}

}  // namespace
}  // namespace kz::door
