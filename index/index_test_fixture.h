// Test helpers: index files built by hand, block by block, and read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "index/index.h"
#include "index/index_block.h"
#include "index/index_check.h"
#include "testsupport/test_support.h"

namespace kz::index_test {

using Entries = std::vector<std::pair<std::string, std::int32_t>>;

// A key of exactly `length` characters that sorts by (prefix, number): "b07xxxx...".
inline std::string key(char prefix, int number, int length) {
    std::string k(1, prefix);
    k += static_cast<char>('0' + number / 10 % 10);
    k += static_cast<char>('0' + number % 10);
    while (static_cast<int>(k.size()) < length) k += 'x';
    return k.substr(0, static_cast<std::size_t>(length));
}

// Keys with prefix `prefix` whose entries (9 + length bytes each) add up to exactly `bytes`
// (at least 10), as few as possible, all at most 99 characters; records are 100 + number.
inline Entries keys_filling(char prefix, int bytes) {
    Entries out;
    const int count = (bytes + index_layout::kLargestEntry - 1) / index_layout::kLargestEntry;
    int left = bytes;
    for (int i = 0; i < count; ++i) {
        const int share = left / (count - i);
        out.emplace_back(key(prefix, i, share - index_layout::kEntryFixed), 100 + i);
        left -= share;
    }
    return out;
}

inline int bytes_of(const Entries& entries) {
    int n = 0;
    for (const auto& e : entries) n += index_layout::kEntryFixed + static_cast<int>(e.first.size());
    return n;
}

// A block to be written by write_tree: its entries and, for an inner block, one child more.
struct Node {
    Entries entries;
    std::vector<Node> children;
};

inline IndexEntry entry(const std::string& k, std::int32_t record) {
    IndexEntry e;
    EXPECT_TRUE(set_entry_key(e, k)) << k;
    e.record = record;
    return e;
}

// Lays `node` out; blocks are numbered depth-first, parent before children, from 1030.
inline void lay_out(const Node& node, IndexBlock& b, std::vector<IndexBlock>& blocks) {
    b.used = 0;
    std::vector<std::int32_t> child_positions;
    for (const Node& child : node.children) {
        blocks.emplace_back();
        const std::int32_t position =
            kIndexFirstBlock + static_cast<std::int32_t>(blocks.size() - 1) * kIndexBlockSize;
        blocks.back().position = position;
        child_positions.push_back(position);
        IndexBlock built;
        built.position = position;
        lay_out(child, built, blocks);
        blocks[static_cast<std::size_t>((position - kIndexFirstBlock) / kIndexBlockSize)] = built;
    }
    b.leftmost = child_positions.empty() ? kIndexNoBlock : child_positions[0];
    for (std::size_t i = 0; i < node.entries.size(); ++i) {
        IndexEntry e = entry(node.entries[i].first, node.entries[i].second);
        e.child = child_positions.empty() ? kIndexNoBlock : child_positions[i + 1];
        index_layout::place_entry(b, b.used, e);
    }
}

// Writes an index file holding the tree `root` and no free blocks.
inline void write_tree(const std::string& path, const Node& root) {
    IndexBlock r;
    r.position = 0;
    std::vector<IndexBlock> blocks;
    lay_out(root, r, blocks);
    int height = 1;
    for (const Node* n = &root; !n->children.empty(); n = &n->children[0]) ++height;
    std::string bytes(kIndexHeaderSize + blocks.size() * kIndexBlockSize, '\0');
    auto* out = reinterpret_cast<std::uint8_t*>(bytes.data());
    index_layout::encode_header(r, kIndexNoBlock, static_cast<std::int16_t>(height), out);
    for (std::size_t i = 0; i < blocks.size(); ++i)
        index_layout::encode_block(blocks[i], out + kIndexHeaderSize + i * kIndexBlockSize);
    kz::testing::write_bytes(path, bytes);
}

// The block at `position` of the file at `path` (0: the root).
inline IndexBlock read_block(const std::string& path, std::int32_t position) {
    const std::string bytes = kz::testing::read_bytes(path);
    IndexBlock b;
    EXPECT_GE(bytes.size(), static_cast<std::size_t>(position) + kIndexBlockSize);
    if (bytes.size() >= static_cast<std::size_t>(position) + kIndexBlockSize)
        index_layout::decode_block(reinterpret_cast<const std::uint8_t*>(bytes.data()) + position,
                                   b);
    return b;
}

// The keys of a block, in order.
inline std::vector<std::string> keys_of(const IndexBlock& b) {
    std::vector<std::string> out;
    for (int o = 0; o < b.used; o += index_layout::entry_size(b, o))
        out.emplace_back(index_layout::entry_key(b, o),
                         static_cast<std::size_t>(index_layout::entry_key_length(b, o)));
    return out;
}

inline std::vector<std::string> keys_of(const Entries& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.first);
    return out;
}

inline Entries concat(std::initializer_list<Entries> parts) {
    Entries out;
    for (const Entries& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Every entry of the index at `path` in order, by walking it with index_next.
inline Entries walk_forward(IndexFile& f) {
    Entries out;
    index_first(f);
    IndexEntry e;
    while (index_next(e, f) == 1) out.emplace_back(e.key, e.record);
    return out;
}

inline Entries walk_backward(IndexFile& f) {
    Entries out;
    index_last(f);
    IndexEntry e;
    while (index_prev(e, f) == 1) out.emplace(out.begin(), e.key, e.record);
    return out;
}

// Inserts each entry, expecting 1.
inline void insert_all(IndexFile& f, const Entries& entries) {
    for (const auto& [k, r] : entries) {
        IndexEntry e = entry(k, r);
        ASSERT_EQ(1, index_insert(e, f)) << k;
    }
}

// The checker's verdict on a closed index file, failing the test when it finds a fault.
inline IndexCheck checked(const std::string& path) {
    IndexCheck check = check_index_file(path);
    EXPECT_TRUE(check.ok) << check.problem;
    return check;
}

// A tree 8 levels deep whose blocks on the leftmost path are all full: nine 99-character keys
// each, those of level n beginning with 'z' - n, so any key smaller than "s" splits every one
// of them and would need a ninth level. Every other child leads to one shared leaf holding
// "shared"; the library does not mind. [0] is the root, [n] for n in 1..7 the path's block at
// 1030 + 1024 (n - 1), [8] the shared leaf at 1030 + 7 * 1024.
inline std::vector<IndexBlock> full_path_blocks() {
    const std::int32_t shared = kIndexFirstBlock + 7 * kIndexBlockSize;
    std::vector<IndexBlock> blocks(9);
    for (int level = 0; level < 8; ++level) {
        IndexBlock& b = blocks[static_cast<std::size_t>(level)];
        b.position = level == 0 ? 0 : kIndexFirstBlock + (level - 1) * kIndexBlockSize;
        b.leftmost = level == 7 ? kIndexNoBlock : kIndexFirstBlock + level * kIndexBlockSize;
        const char prefix = static_cast<char>('z' - level);
        for (int i = 0; i < 9; ++i) {
            IndexEntry e = entry(key(prefix, i + 1, 99), level * 10 + i);
            e.child = level == 7 ? kIndexNoBlock : shared;
            index_layout::place_entry(b, b.used, e);
        }
    }
    blocks[8].position = shared;
    index_layout::place_entry(blocks[8], 0, entry("shared", 3));
    return blocks;
}

// Writes blocks[0] as the root (height `height`, no free blocks) and every later block at its
// place 1030 + 1024 (i - 1).
inline void write_blocks(const std::string& path, const std::vector<IndexBlock>& blocks,
                         std::int16_t height) {
    std::string bytes(kIndexHeaderSize + (blocks.size() - 1) * kIndexBlockSize, '\0');
    auto* out = reinterpret_cast<std::uint8_t*>(bytes.data());
    index_layout::encode_header(blocks[0], kIndexNoBlock, height, out);
    for (std::size_t i = 1; i < blocks.size(); ++i)
        index_layout::encode_block(blocks[i], out + kIndexHeaderSize + (i - 1) * kIndexBlockSize);
    kz::testing::write_bytes(path, bytes);
}

}  // namespace kz::index_test
