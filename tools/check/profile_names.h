// kz_user.dat as kz_check holds it: every whole record's name and last call, in little
// memory, and the records in name order, so that the index (walked in key order) and the
// names meet in one pass side by side, and a new index is written in key order.
//
// Per record: its name's characters and a length byte, where its name starts (4 bytes), and a
// 16-byte place in the name order; about 35 MB for a million callers with names of 13
// characters, 56 MB with names of 35, the longest the door stores. The order is made by
// sorting the records on the first eight bytes of their names read as one number, and then,
// inside each run of records whose eight bytes are the same, on the next eight, and so on;
// records of one name keep their file order. The rule of which record of a name is in use is
// that of the plain record table (profile_records.h's ProfileData), which is this table's
// reference in the tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/check/profile_records.h"

namespace kz::check {

// One record's place in the name order.
struct NameOrderItem {
    // While the order is made, the part of the name it is sorted on; afterwards, where the
    // name is in ProfileNames::names.
    std::uint64_t sort_key = 0;
    std::uint32_t record = 0;  // the record's number in the file (position / 442)
    std::int32_t last_call = 0;
};

struct ProfileNames {
    bool exists = false;
    std::int64_t length = 0;             // the file's length in bytes
    std::vector<std::uint32_t> name_at;  // by record number: where its name is in `names`
    std::vector<std::uint8_t> names;     // each record's name: its length, its characters
    std::vector<NameOrderItem> order;    // every record, by name, then in file order
    std::vector<bool> starts_name;       // by place in `order`: the first record of a name

    std::size_t record_count() const { return name_at.size(); }
};

// Reads `path` into `table` and puts its records in name order. A missing file reads as no
// records (`exists` false). too_large: records beyond 32-bit positions.
DataRead read_profile_names(const std::string& path, ProfileNames& table);

// The name of record number `record` (valid while `table` is).
std::string_view record_name(const ProfileNames& table, std::uint32_t record);

// One name and its records: table.order[begin] to table.order[end - 1].
struct NameGroup {
    std::string_view name;
    std::size_t begin = 0;
    std::size_t end = 0;
    std::int32_t rightful = 0;  // the position of the latest call, the later one on a tie
    std::int32_t rightful_last_call = 0;

    std::size_t count() const { return end - begin; }
};

// The name whose records start at table.order[begin], into `group`; false when `begin` is past
// the last record. The next name starts at group.end.
bool name_group_at(const ProfileNames& table, std::size_t begin, NameGroup& group);

// The positions of the group's records, in file order.
std::vector<std::int32_t> group_positions(const ProfileNames& table, const NameGroup& group);

}  // namespace kz::check
