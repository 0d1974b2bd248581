// The names of the callers a purge keeps, gathered in file order and then put in key order, so
// that the new index can be written at once (index_build.h) rather than grown one insert at a
// time.
//
// Memory: about 28 bytes and the name's length per kept caller (some 21 MB for 500 000 callers
// with 13-character names), held until the index is written.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace kz::purge {

// One kept caller: the name's first sixteen bytes as two numbers that compare as the keys do
// (a name's end reads as NUL bytes, which no name holds), its place among the kept callers and
// its record in the old data file.
struct KeptName {
    std::uint64_t head = 0;
    std::uint64_t next = 0;
    std::uint32_t kept = 0;        // the n-th kept record, from 0: its new position is n x 442
    std::uint32_t old_record = 0;  // the record's number in the old data file
};

struct KeptNames {
    std::vector<KeptName> names;
    std::vector<char> characters;       // every name's characters, one after the other
    std::vector<std::uint32_t> starts;  // where the n-th kept name starts in `characters`

    // The name of the n-th kept caller.
    std::string_view name(std::uint32_t kept) const;
};

// Adds the next kept caller. REQUIRES: `name` is at most 99 characters, without a NUL, and
// fewer than 2^32 callers and 4 GB of names in all.
void add_kept_name(KeptNames& table, std::string_view name, std::uint32_t old_record);

// Puts `table.names` in key order (unsigned bytes, then length, as the index compares), and
// callers of one name in file order.
void sort_kept_names(KeptNames& table);

// Whether the kept callers `a` and `b` have the same name.
bool same_name(const KeptNames& table, const KeptName& a, const KeptName& b);

}  // namespace kz::purge
