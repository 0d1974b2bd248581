// Damaged profile pairs, each damaged in one way that a torn write, a power cut or a door's
// crash leaves: kz_check names the damage and ends with 1; kz_check --repair rebuilds the
// index; the check then finds the pair sound, and every caller's door call finds that caller's
// own record with the choices it held.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "index/index_block.h"
#include "tools/check/check_test_support.h"
#include "tools/check/profile_records.h"

namespace kz::check {
namespace {

using test::Pair;
using testing::read_bytes;
using testing::write_bytes;

constexpr int kCallers = 40;
constexpr std::int32_t kRecord = static_cast<std::int32_t>(kUserProfileSize);

std::string name_of(int i) {
    return test::caller_profile(i).caller_name;
}
std::string at(int record) {
    return std::to_string(record * kRecord);
}

// The index file's bytes, changed in place: the header's root or the block at `position`.
void change_root(std::string& bytes, void (*change)(IndexBlock&, std::int64_t length)) {
    auto* raw = reinterpret_cast<std::uint8_t*>(bytes.data());
    IndexBlock root;
    std::int32_t free_head;
    std::int16_t height;
    index_layout::decode_header(raw, root, free_head, height);
    change(root, static_cast<std::int64_t>(bytes.size()));
    index_layout::encode_header(root, free_head, height, raw);
}
void change_block(std::string& bytes, std::int32_t position, void (*change)(IndexBlock&)) {
    auto* raw = reinterpret_cast<std::uint8_t*>(bytes.data()) + position;
    IndexBlock block;
    index_layout::decode_block(raw, block);
    change(block);
    index_layout::encode_block(block, raw);
}

struct DamageCase {
    const char* name;
    void (*change_pair)(Pair&);          // before the pair is written; nullptr: none
    void (*damage_index)(std::string&);  // the written index's bytes; nullptr: none
    std::vector<std::string> report;     // lines the check must print
    std::vector<std::string> repair;     // lines the repair must print
};

const DamageCase kCases[] = {
    {"ChildBeyondTheEnd",
     nullptr,
     [](std::string& index) {
         change_root(index, [](IndexBlock& root, std::int64_t length) {
             root.leftmost = static_cast<std::int32_t>(length + std::int64_t{8} * kIndexBlockSize);
         });
     },
     {"Problem: kz_user.idx is damaged (block 0: used, an entry or a child position is "
      "damaged); a door that meets the damage ends at once, and the entries cannot be compared "
      "with the records.\n"},
     {}},
    {"BadUsed",
     nullptr,
     [](std::string& index) {
         change_block(index, kIndexFirstBlock, [](IndexBlock& b) { b.used = kIndexEntryArea + 1; });
     },
     {"Problem: kz_user.idx is damaged (block 1030: "},
     {}},
    {"KeyWithoutItsNul",
     nullptr,
     [](std::string& index) {
         change_block(index, kIndexFirstBlock, [](IndexBlock& b) { b.entries[b.used - 1] = 'x'; });
     },
     {"Problem: kz_user.idx is damaged (block 1030: "},
     {}},
    {"EntryAtAnotherNamesRecord",
     [](Pair& pair) { pair.entries[name_of(5)] = 6 * kRecord; },
     nullptr,
     {"Problem: the entry of '" + name_of(5) + "' leads to the record of '" + name_of(6) + "' at " +
          at(6) + ".\n",
      "Problem: the record of '" + name_of(5) + "' at " + at(5) + " is named by no entry.\n"},
     {}},
    {"LostEntry",
     [](Pair& pair) { pair.entries.erase(name_of(7)); },
     nullptr,
     {"Problem: the record of '" + name_of(7) + "' at " + at(7) + " is named by no entry.\n"},
     {}},
    {"DuplicateName",
     [](Pair& pair) {
         // A newer copy of caller 8 with other choices, behind the others; the index still
         // names the older one.
         UserProfile newer = test::caller_profile(8);
         newer.last_call = test::kFirstCall + 1000;
         newer.selections = test::caller_profile(9).selections;
         newer.packer_index = 0;
         pair.records.push_back(newer);
     },
     nullptr,
     {"Problem: the entry of '" + name_of(8) + "' names its record at " + at(8) +
          ", not its latest call at " + at(kCallers) + ".\n",
      "Note: '" + name_of(8) + "' is in 2 records (at " + at(8) + " and " + at(kCallers) +
          "); its entry belongs to the latest call, at " + at(kCallers) + ".\n"},
     {"'" + name_of(8) + "' is in 2 records (at " + at(8) + " and " + at(kCallers) +
      "): the one at " + at(kCallers) + ", last call "}},
    {"TruncatedLastRecord",
     [](Pair& pair) { pair.cut = 100; },
     nullptr,
     {"Problem: kz_user.dat is " + std::to_string(kCallers * kRecord - 100) +
          " bytes long; its last " + std::to_string(kRecord - 100) +
          " bytes are no whole record.\n",
      "Problem: the entry of '" + name_of(kCallers - 1) + "' leads to position " +
          at(kCallers - 1) + ", where no record is.\n"},
     {"Dropping the last " + std::to_string(kRecord - 100) +
      " bytes of kz_user.dat: they are no whole record.\n"}},
};

void PrintTo(const DamageCase& c, std::ostream* os) {
    *os << c.name;
}

class DamagedPair : public ::testing::TestWithParam<DamageCase> {};

// The record of each name that its calls must find: the latest call, the later on a tie.
std::map<std::string, std::size_t> rightful_records(const std::vector<UserProfile>& records) {
    std::map<std::string, std::size_t> rightful;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto found = rightful.find(records[i].caller_name);
        if (found == rightful.end() || records[i].last_call >= records[found->second].last_call)
            rightful[records[i].caller_name] = i;
    }
    return rightful;
}

TEST_P(DamagedPair, IsReportedRepairedAndEveryCallerFindsItsOwnRecord) {
    const DamageCase& c = GetParam();
    test::Board board;
    Pair pair = Pair::sound(kCallers);
    if (c.change_pair) c.change_pair(pair);
    pair.write(board.names);
    if (c.damage_index) {
        std::string index = read_bytes(board.names.index);
        c.damage_index(index);
        write_bytes(board.names.index, index);
    }
    // A damaged index brings the board down: every call whose lookup meets the damage ends
    // with the index library's error line and exit code 1.
    int calls_ended = 0;
    if (c.damage_index) {
        std::uint16_t slot = 1;
        for (const UserProfile& p : pair.records) {
            const testing::ProcessResult call = board.call(p.caller_name, slot++);
            if (call.exit_code == 1 &&
                call.out.find("ERROR WHILE READING FILE - Record Number") != std::string::npos)
                ++calls_ended;
            else
                EXPECT_EQ(0, call.exit_code) << call.out;
        }
        EXPECT_GT(calls_ended, 0);
        RecordProperty("calls_ended_by_the_damage", calls_ended);
        RecordProperty("calls", static_cast<int>(pair.records.size()));
    }
    const std::string damaged_data = read_bytes(board.names.data);

    const testing::ProcessResult check = board.kz_check({});
    EXPECT_EQ(1, check.exit_code) << check.out;
    for (const std::string& line : c.report)
        EXPECT_NE(std::string::npos, check.out.find(line)) << "missing: " << line << "\nin:\n"
                                                           << check.out;
    EXPECT_NE(std::string::npos,
              check.out.find("\"kz_check --repair\" rebuilds kz_user.idx from kz_user.dat.\n"))
        << check.out;

    const testing::ProcessResult repair = board.kz_check({"--repair"});
    ASSERT_EQ(0, repair.exit_code) << repair.out;
    for (const std::string& line : c.repair)
        EXPECT_NE(std::string::npos, repair.out.find(line)) << "missing: " << line << "\nin:\n"
                                                            << repair.out;
    // One entry for each name of a whole record; the records are those of the file, less a
    // piece at its end.
    const std::size_t whole_records = damaged_data.size() / kUserProfileSize;
    std::set<std::string> names, indexed;
    for (std::size_t i = 0; i < pair.records.size(); ++i) {
        names.insert(pair.records[i].caller_name);
        if (i < whole_records) indexed.insert(pair.records[i].caller_name);
    }
    EXPECT_NE(std::string::npos, repair.out.find("\nDone! " + std::to_string(indexed.size()) +
                                                 " entries written, one for each name.\n"))
        << repair.out;
    const std::string repaired_data = read_bytes(board.names.data);
    EXPECT_EQ(damaged_data.substr(0, whole_records * kUserProfileSize), repaired_data);
    EXPECT_FALSE(testing::exists(board.names.temp_data));
    EXPECT_FALSE(testing::exists(board.names.temp_index));

    const testing::ProcessResult sound = board.kz_check({});
    EXPECT_EQ(0, sound.exit_code) << sound.out;
    EXPECT_NE(std::string::npos, sound.out.find("\nEverything is sound.\n")) << sound.out;
    EXPECT_EQ(std::string::npos, sound.out.find("Problem:")) << sound.out;

    // Every caller's call: the door finds the caller's own record (the latest call of the
    // name), stamps it and appends nothing; no other record changes. A caller whose record
    // was cut off gets a new one at the end.
    const std::int32_t before_calls = static_cast<std::int32_t>(std::time(nullptr));
    std::vector<UserProfile> expected(repaired_data.size() / kUserProfileSize);
    for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = pair.records[i];
    const auto rightful = rightful_records(expected);
    std::size_t length = repaired_data.size();
    std::uint16_t slot = 1;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const testing::ProcessResult call = board.call(name, slot++);
        ASSERT_EQ(0, call.exit_code) << call.out;
        if (rightful.count(name) == 0) length += kUserProfileSize;  // its record was cut off
        EXPECT_EQ(length, read_bytes(board.names.data).size());
    }
    const std::string after = read_bytes(board.names.data);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        const UserProfile stored = decode_user_profile(ConstByteSpan(
            reinterpret_cast<const std::uint8_t*>(after.data()) + i * kUserProfileSize,
            kUserProfileSize));
        UserProfile choices = stored;
        const bool in_use = rightful.at(expected[i].caller_name) == i;
        if (in_use) {
            EXPECT_GE(stored.last_call, before_calls);
            choices.last_call = expected[i].last_call;
        }
        EXPECT_EQ(test::record_bytes(expected[i]), test::record_bytes(choices));
    }
    const testing::ProcessResult still_sound = board.kz_check({});
    EXPECT_EQ(0, still_sound.exit_code) << still_sound.out;
}

INSTANTIATE_TEST_SUITE_P(Table, DamagedPair, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DamageCase>& param) {
                             return std::string(param.param.name);
                         });

// Of the records of one name, the latest call keeps the entry; of two calls at the same second,
// the later record in the file (the copy a caller's next call appended).
TEST(RecordsByName, TheLatestCallWinsAndOnATieTheLaterRecord) {
    ProfileData data;
    data.exists = true;
    data.records = {
        {0, "Ann", 500}, {442, "Bob", 9}, {884, "Ann", 700}, {1326, "Ann", 600}, {1768, "Bob", 9}};
    data.length = std::int64_t{5} * kRecord;
    const std::map<std::string, NameRecords> names = records_by_name(data);
    EXPECT_EQ(884, names.at("Ann").rightful);
    EXPECT_EQ((std::vector<std::int32_t>{0, 884, 1326}), names.at("Ann").positions);
    EXPECT_EQ(1768, names.at("Bob").rightful);
    EXPECT_EQ("at 0, 884 and 1326", positions_text(names.at("Ann").positions));
}

}  // namespace
}  // namespace kz::check
