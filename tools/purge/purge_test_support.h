// Helpers for the purge tests: profile records, a database written the way the door leaves it,
// and the check that a pair of files is a consistent database.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/profile_files.h"
#include "common/user_profile.h"
#include "index/index.h"
#include "index/index_check.h"
#include "testsupport/test_support.h"

namespace kz::purge::test {

// One 442-byte record; the selections and indexes are filled from the name so that a record
// copied to the wrong place, or re-encoded, shows.
inline std::string profile_record(const std::string& name, std::int32_t last_call) {
    UserProfile p;
    p.caller_name = name;
    p.last_call = last_call;
    p.packer_index = static_cast<std::uint8_t>(name.size());
    p.protocol_index = static_cast<std::uint8_t>(name.empty() ? 0 : name[0]);
    for (std::size_t i = 0; i < 3; ++i) p.selections[i] = {std::to_string(i + name.size()), 'A'};
    std::string bytes(kUserProfileSize, '\0');
    encode_user_profile(p, ByteSpan(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()));
    // Bytes behind the name's NUL and in the unused slots are copied too, not rebuilt.
    bytes[kCallerNameWidth - 1] = '\x7f';
    bytes[kUserProfileSize - 1] = '\x5a';
    return bytes;
}

struct Profile {
    std::string name;
    std::int32_t last_call;
};

inline std::string profile_data(const std::vector<Profile>& profiles) {
    std::string data;
    for (const Profile& p : profiles) data += profile_record(p.name, p.last_call);
    return data;
}

// kz_user.dat holding `data` and kz_user.idx mapping each name (first occurrence) to its place,
// as the door builds them.
inline void write_database(const ProfileFileNames& names, const std::string& data) {
    testing::write_bytes(names.data, data);
    IndexFile index{};
    index_create(names.index, index, 0);
    for (std::size_t at = 0; at + kUserProfileSize <= data.size(); at += kUserProfileSize) {
        IndexEntry entry{};
        const std::string key = profile_key_from_record(ConstByteSpan(
            reinterpret_cast<const std::uint8_t*>(data.data()) + at, kUserProfileSize));
        EXPECT_TRUE(set_entry_key(entry, key));
        entry.record = static_cast<std::int32_t>(at);
        EXPECT_NE(-1, index_insert(entry, index));  // 0: a later duplicate, left unindexed
    }
    index_close(index);
}

// Checks that kz_user.dat holds exactly `data` and that kz_user.idx is a sound index mapping
// every name of `data` (its first record) to that record's position, and nothing else; then
// finds every seventh name through index_open and index_find, as the door does.
inline ::testing::AssertionResult database_is(const ProfileFileNames& names,
                                              const std::string& data) {
    if (testing::read_bytes(names.data) != data)
        return ::testing::AssertionFailure() << "kz_user.dat differs";
    std::map<std::string, std::int32_t> expected;
    for (std::size_t at = 0; at + kUserProfileSize <= data.size(); at += kUserProfileSize)
        expected.emplace(
            profile_key_from_record(ConstByteSpan(
                reinterpret_cast<const std::uint8_t*>(data.data()) + at, kUserProfileSize)),
            static_cast<std::int32_t>(at));
    const IndexCheck check = check_index_file(names.index);
    if (!check.ok) return ::testing::AssertionFailure() << "index: " << check.problem;
    std::map<std::string, std::int32_t> found;
    for (const auto& [key, record] : check.entries) found.emplace(key, record);
    if (found != expected) return ::testing::AssertionFailure() << "index maps other names";
    // And as the door looks a caller up: through the index library itself.
    IndexFile index{};
    index_open(names.index, index, 0);
    std::size_t looked_up = 0;
    for (const auto& [name, position] : expected) {
        if (looked_up++ % 7 != 0) continue;
        IndexEntry entry{};
        EXPECT_TRUE(set_entry_key(entry, name));
        if (index_find(entry, index) != 1 || entry.record != position) {
            index_close(index);
            return ::testing::AssertionFailure() << "index_find misses " << name;
        }
    }
    index_close(index);
    return ::testing::AssertionSuccess();
}

}  // namespace kz::purge::test
