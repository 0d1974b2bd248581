// The compact name table against the plain one (profile_records.h): the same names in the same
// order, the same records for each, the same record in use. The names are chosen where the
// sort by eight-byte words can go wrong: names that agree in 8, 16, 24 or 32 bytes, a name
// that ends where a word ends beside longer ones, empty names, full 36-byte fields without
// their NUL, bytes above 127, and names in several records with equal calls.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/user_profile.h"
#include "testsupport/test_support.h"
#include "tools/check/profile_names.h"
#include "tools/check/profile_records.h"

namespace kz::check {
namespace {

struct Record {
    std::string name;  // up to 36 bytes; 36 fills the field without a NUL
    std::int32_t last_call;
};

std::string data_file(const std::vector<Record>& records, std::size_t cut) {
    std::string bytes;
    for (const Record& r : records) {
        std::string record(kUserProfileSize, '\0');
        record.replace(0, r.name.size(), r.name);
        for (int i = 0; i < 4; ++i)
            record[36 + static_cast<std::size_t>(i)] =
                static_cast<char>(static_cast<std::uint32_t>(r.last_call) >> (8 * i));
        record[42] = 'x';  // bytes the names must not take in
        bytes += record;
    }
    return bytes.substr(0, bytes.size() - cut);
}

// Reads the file both ways and compares them name by name.
void expect_same_as_the_plain_table(const std::vector<Record>& records, std::size_t cut = 0) {
    testing::TempDir dir;
    const std::string path = dir.file("kz_user.dat");
    testing::write_bytes(path, data_file(records, cut));
    ProfileData plain;
    ASSERT_EQ(DataRead::read, read_profile_data(path, plain));
    const std::map<std::string, NameRecords> by_name = records_by_name(plain);
    ProfileNames table;
    ASSERT_EQ(DataRead::read, read_profile_names(path, table));
    EXPECT_EQ(plain.length, table.length);
    ASSERT_EQ(plain.records.size(), table.record_count());
    for (std::uint32_t i = 0; i < table.record_count(); ++i)
        EXPECT_EQ(plain.records[i].name, record_name(table, i)) << i;
    NameGroup group;
    std::size_t at = 0;
    for (const auto& [name, expected] : by_name) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(name_group_at(table, at, group));
        EXPECT_EQ(name, group.name);
        EXPECT_EQ(expected.positions, group_positions(table, group));
        EXPECT_EQ(expected.rightful, group.rightful);
        EXPECT_EQ(expected.rightful_last_call, group.rightful_last_call);
        at = group.end;
    }
    EXPECT_FALSE(name_group_at(table, at, group));
}

TEST(ProfileNames, NamesThatAgreeWordByWordAreOrderedAndGroupedAsThePlainTable) {
    const std::string full(36, 'W');  // the whole field, no NUL
    const std::vector<Record> records = {
        {"Caller 12", 5},
        {"Caller 1", 7},
        {"Caller 123456789", 3},
        {"Caller 1", 7},  // a tie: the later record is in use
        {"Caller 12345678", 1},
        {"Caller 1234567", 2},
        {"", 4},
        {"Abcdefgh", 1},  // ends where the first word ends
        {"Abcdefghi", 1},
        {"Abcdefg", 1},
        {"Abcdefgh", 0},
        {full, 9},
        {full.substr(0, 35), 9},
        {full.substr(0, 35) + "V", 9},
        {full.substr(0, 32), 9},
        {full.substr(0, 24) + "\x80", 9},  // bytes above 127 sort after all others
        {full.substr(0, 24) + "a", 9},
        {std::string("\xe9t\xe9"), 2},
        {"", 8},
        {"Caller 12", 6},
        {"caller 12", 6},  // letter case makes another name
        {"Caller 1234567890123456789012345678", 4},
        {"Caller 1234567890123456789012345679", 4},
        {"Caller 1234567890123456789012345678", 4},
    };
    expect_same_as_the_plain_table(records);
    expect_same_as_the_plain_table(records, 100);  // a piece at the end is no record
    expect_same_as_the_plain_table({});
}

TEST(ProfileNames, ManyRandomNamesWithCopiesAreOrderedAndGroupedAsThePlainTable) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        const auto pick = [&rng](int low, int high) {
            return std::uniform_int_distribution<int>(low, high)(rng);
        };
        std::vector<Record> records;
        for (int i = 0; i < 3000; ++i) {
            if (!records.empty() && pick(0, 9) == 0) {  // another copy of an earlier name
                Record copy = records[static_cast<std::size_t>(pick(0, i - 1))];
                copy.last_call += pick(-1, 1);
                records.push_back(copy);
                continue;
            }
            // No stem, or a common one that ends inside the first, second or fourth word,
            // then a few letters of a small alphabet.
            static const char* const kStems[] = {"", "Caller ", "Caller number 1",
                                                 "Sysop of the board number 1"};
            std::string name = kStems[pick(0, 3)];
            const int letters = pick(0, 36 - static_cast<int>(name.size()));
            for (int k = 0; k < letters; ++k) name += "aAb \xff"[pick(0, 4)];
            records.push_back({name, pick(0, 3)});
        }
        expect_same_as_the_plain_table(records);
    }
}

}  // namespace
}  // namespace kz::check
