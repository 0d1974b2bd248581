// A new index file written at once from keys handed over in ascending order, for a program that
// rebuilds an index from a sorted list (kz_check's repair, kz_udelp). Each block is written
// once, in file order, and no key is searched for: far less work than one index_insert per
// key, and a file that the rest of the library opens, searches and changes like any other.
//
// The tree: the leaves in key order, filled to kIndexBuildFill bytes each (the key that would
// go past goes up as the separator before the next leaf), then each level above made from the
// separators of the level below in the same way, up to a root that holds the rest. The last
// key of a level always stays in that level, so no block but the root is empty, and every
// block lies at one depth per level. The fill leaves room in each block for the keys that
// later inserts bring, before they split it.
//
// No duplicates: the file is an index for opens with duplicates off. File errors end the
// program as everywhere in the library ("ERROR - CANNOT OPEN/CLOSE FILE" when the file cannot
// be created or closed, "ERROR WHILE WRITING FILE" with the position of a failed write).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "index/index.h"

namespace kz {

// The bytes of entries a block is filled to before its next key goes up: three quarters.
inline constexpr int kIndexBuildFill = kIndexEntryArea * 3 / 4;

// Keys that go up a level, each with its record, packed (no 108-byte entry each).
struct IndexSeparators {
    std::vector<char> keys;           // every key's characters, one after the other
    std::vector<std::uint32_t> ends;  // where each key ends in `keys`
    std::vector<std::int32_t> records;

    std::size_t size() const { return records.size(); }
    bool empty() const { return records.empty(); }
    void push(const IndexEntry& e);
    // Separator i as an entry (child -1).
    IndexEntry entry(std::size_t i) const;
};

// One index file being written, from index_build_begin to index_build_finish. The caller must
// not change its fields.
struct IndexBuilder {
    int handle = -1;
    std::int64_t next_block = kIndexFirstBlock;  // where the next block written goes
    std::vector<std::uint8_t> pending_blocks;    // written blocks not yet handed to the file
    IndexBlock leaf;                             // the leaf being filled
    IndexEntry held;                             // the latest key, not yet placed
    bool holding = false;
    // The level above the leaves, as it grows: every separator that went up, and the leaves
    // written so far (one more than the separators once the last leaf is written).
    IndexSeparators separators;
    std::vector<std::int32_t> children;
};

// Creates the file `name` (an existing one is truncated) as an empty index.
void index_build_begin(std::string_view name, IndexBuilder& b);

// Adds `key` with `record`. Returns 1; 0 when `key` is longer than 99 characters, holds a NUL,
// or does not sort after the key added before it (nothing is added then).
[[nodiscard]] int index_build_add(IndexBuilder& b, std::string_view key, std::int32_t record);

// Writes the last leaf, the levels above it and the header, and closes the file. Returns 1;
// 0 when the tree would be deeper than the library's 8 levels (the file is then closed as it
// stands, which the library refuses to read: remove it).
[[nodiscard]] int index_build_finish(IndexBuilder& b);

// Closes the file as it stands, nothing more written, for a caller that gives the new index
// up (and removes the file). Does nothing when the file is not open.
void index_build_abandon(IndexBuilder& b);

}  // namespace kz
