#include "index/index_build.h"

#include <cstring>
#include <limits>
#include <utility>

#include "index/index_block.h"
#include "index/index_internal.h"
#include "platform/file.h"

namespace kz {

using namespace index_layout;
using index_internal::index_fatal;
using index_internal::kCannotOpen;
using index_internal::kWriteError;
using index_internal::write_at;

namespace {

// Written blocks go to the file this many at a time: they lie one after the other.
constexpr std::size_t kBlocksPerWrite = 64;

IndexBlock empty_block(std::int32_t leftmost) {
    IndexBlock block;
    block.used = 0;
    block.leftmost = leftmost;
    return block;
}

void write_pending_blocks(IndexBuilder& b) {
    if (b.pending_blocks.empty()) return;
    const auto bytes = static_cast<std::int64_t>(b.pending_blocks.size());
    write_at(b.handle, b.next_block - bytes, b.pending_blocks.data(), b.pending_blocks.size());
    b.pending_blocks.clear();
}

// Gives `block` the next position of the file and writes it there (soon); returns the position.
std::int32_t write_new_block(IndexBuilder& b, IndexBlock& block) {
    if (b.next_block > std::numeric_limits<std::int32_t>::max() - kIndexBlockSize)
        index_fatal(kWriteError, -1);  // past the 32-bit positions of the format
    block.position = static_cast<std::int32_t>(b.next_block);
    const std::size_t at = b.pending_blocks.size();
    b.pending_blocks.resize(at + kIndexBlockSize);
    encode_block(block, b.pending_blocks.data() + at);
    b.next_block += kIndexBlockSize;
    if (b.pending_blocks.size() >= kBlocksPerWrite * kIndexBlockSize) write_pending_blocks(b);
    return block.position;
}

// Puts `e` into the leaf being filled or, when it would fill the leaf past kIndexBuildFill,
// writes the leaf and sends `e` up as the separator before the next one. The last key always
// goes into the leaf, so the leaf after a separator is never empty; it fits, as the leaf holds
// at most kIndexBuildFill bytes before it.
void place_in_leaf(IndexBuilder& b, const IndexEntry& e, bool last) {
    if (last || b.leaf.used + entry_size(e) <= kIndexBuildFill) {
        place_entry(b.leaf, b.leaf.used, e);
        return;
    }
    b.children.push_back(write_new_block(b, b.leaf));
    b.separators.push(e);
    b.leaf = empty_block(kIndexNoBlock);
}

// One level above `children` (the blocks of the level below, in key order) with `separators`
// between them (separator i between children i and i + 1), filled as the leaves are. Returns
// the last block made, which is the root when `up_separators` stays empty; the others are
// written, and `up_separators` and `up_children` are the next level's.
IndexBlock build_level(IndexBuilder& b, const IndexSeparators& separators,
                       const std::vector<std::int32_t>& children, IndexSeparators& up_separators,
                       std::vector<std::int32_t>& up_children) {
    IndexBlock block = empty_block(children.front());
    for (std::size_t i = 0; i < separators.size(); ++i) {
        IndexEntry e = separators.entry(i);
        e.child = children[i + 1];
        const bool last = i + 1 == separators.size();
        if (last || block.used + entry_size(e) <= kIndexBuildFill) {
            place_entry(block, block.used, e);
            continue;
        }
        up_children.push_back(write_new_block(b, block));
        up_separators.push(e);
        block = empty_block(e.child);
    }
    return block;
}

}  // namespace

void IndexSeparators::push(const IndexEntry& e) {
    keys.insert(keys.end(), e.key, e.key + key_length(e));
    ends.push_back(static_cast<std::uint32_t>(keys.size()));
    records.push_back(e.record);
}

IndexEntry IndexSeparators::entry(std::size_t i) const {
    IndexEntry e;
    const std::uint32_t begin = i == 0 ? 0 : ends[i - 1];
    const std::size_t length = ends[i] - begin;
    if (length > 0) std::memcpy(e.key, keys.data() + begin, length);
    e.key[length] = '\0';
    e.record = records[i];
    return e;
}

void index_build_begin(std::string_view name, IndexBuilder& b) {
    b = IndexBuilder{};
    b.handle = platform::open_file(name, platform::Access::write, platform::Create::truncate);
    if (b.handle < 0) index_fatal(kCannotOpen, 0);
    b.leaf = empty_block(kIndexNoBlock);
    std::uint8_t header[kIndexHeaderSize];
    encode_header(empty_block(kIndexNoBlock), kIndexNoBlock, 1, header);
    write_at(b.handle, 0, header, sizeof header);
}

int index_build_add(IndexBuilder& b, std::string_view key, std::int32_t record) {
    IndexEntry e;
    if (!set_entry_key(e, key)) return 0;
    e.record = record;
    if (b.holding) {
        if (compare_keys(b.held.key, key_length(b.held), e.key, key_length(e)) >= 0) return 0;
        place_in_leaf(b, b.held, false);
    }
    b.held = e;
    b.holding = true;
    return 1;
}

int index_build_finish(IndexBuilder& b) {
    if (b.holding) place_in_leaf(b, b.held, true);
    b.holding = false;
    IndexBlock root = b.leaf;
    std::int16_t height = 1;
    if (!b.separators.empty()) {
        b.children.push_back(write_new_block(b, b.leaf));
        IndexSeparators separators = std::move(b.separators);
        std::vector<std::int32_t> children = std::move(b.children);
        for (height = 2;; ++height) {
            IndexSeparators up_separators;
            std::vector<std::int32_t> up_children;
            IndexBlock last = build_level(b, separators, children, up_separators, up_children);
            if (up_separators.empty()) {
                root = last;
                break;
            }
            up_children.push_back(write_new_block(b, last));
            separators = std::move(up_separators);
            children = std::move(up_children);
        }
    }
    write_pending_blocks(b);
    const bool fits = height <= kIndexMaxLevels;
    if (fits) {
        root.position = 0;
        std::uint8_t header[kIndexHeaderSize];
        encode_header(root, kIndexNoBlock, height, header);
        write_at(b.handle, 0, header, sizeof header);
    }
    const int closed = platform::close_file(b.handle);
    b.handle = -1;
    if (closed < 0) index_fatal(kWriteError, 0);
    return fits ? 1 : 0;
}

void index_build_abandon(IndexBuilder& b) {
    if (b.handle >= 0) (void)platform::close_file(b.handle);  // given up: the file goes
    b.handle = -1;
    b.pending_blocks.clear();
}

}  // namespace kz
