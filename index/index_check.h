// A structural check of an index file, for kz_check, for tests and for looking at a file by
// hand.
//
// It reads the file itself from disk, block by block as its walk reaches them (one block per
// level in memory, a bit per block of the file), so call it only on a closed index (an open
// one has its root and changed blocks in memory).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kz {

// What walk_index_file found: the check_index_file result without the entries.
struct IndexWalk {
    bool ok = false;
    std::string problem;       // the first problem found, naming the block's position
    std::int64_t entries = 0;  // keys handed to the visitor
    int depth = 0;
    std::int16_t height = 0;
    std::vector<std::int32_t> free_chain;
    int tree_blocks = 0;
};

// Called with every key and its record number in key order, as far as the tree could be
// walked: a key is handed over once it has passed every check of its place (so the keys handed
// over ascend, strictly unless duplicates are allowed). `key` is valid during the call only.
using IndexEntryVisitor = std::function<void(std::string_view key, std::int32_t record)>;

// check_index_file's checks, handing the keys to `visit` (which may be empty) instead of
// keeping them.
[[nodiscard]] IndexWalk walk_index_file(const std::string& path, const IndexEntryVisitor& visit,
                                        bool allow_duplicates = false);

struct IndexCheck {
    bool ok = false;
    std::string problem;  // the first problem found, naming the block's position; empty when ok
    // Every key with its record number, in key order (as far as the tree could be walked).
    std::vector<std::pair<std::string, std::int32_t>> entries;
    int depth = 0;                         // levels from the root to the leaves
    std::int16_t height = 0;               // the header's height
    std::vector<std::int32_t> free_chain;  // positions of the free blocks, head first
    int tree_blocks = 0;                   // blocks in the tree, the root not counted
};

// Checks the file at `path` (a host path): the length is 1030 + 1024 k; every block of the
// tree is reached once and says its own position; `used` lies within 0..1014 and the entries
// fill it exactly, each key NUL-terminated within its 100 bytes; keys ascend through the whole
// tree (strictly unless `allow_duplicates`), each inside the range its parent gives it; a
// block is a leaf (every child -1) or an inner block (no child -1); no block but the root is
// empty; all leaves lie at the same depth, at most 8 levels, and `height` equals it; the free
// chain ends, each of its blocks marked -2, none of them in the tree; and every block of the
// file is in the tree or on the free chain.
[[nodiscard]] IndexCheck check_index_file(const std::string& path, bool allow_duplicates = false);

}  // namespace kz
