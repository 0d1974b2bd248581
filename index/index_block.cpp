#include "index/index_block.h"

#include <algorithm>
#include <span>

namespace kz {

bool set_entry_key(IndexEntry& e, std::string_view key) {
    if (key.size() > static_cast<std::size_t>(kIndexMaxKeyLength)) return false;
    if (key.find('\0') != std::string_view::npos) return false;
    std::memcpy(e.key, key.data(), key.size());
    e.key[key.size()] = '\0';
    return true;
}

namespace index_layout {

namespace {

constexpr std::size_t kPositionAt = 0;
constexpr std::size_t kUsedAt = 4;
constexpr std::size_t kLeftmostAt = 6;
constexpr std::size_t kEntriesAt = 10;
constexpr std::size_t kFreeHeadAt = 1024;
constexpr std::size_t kHeightAt = 1028;
static_assert(kUsedAt == kPositionAt + 4 && kLeftmostAt == kUsedAt + 2 &&
              kEntriesAt == kLeftmostAt + 4 && kEntriesAt == kBlockHeadSize);
static_assert(kEntriesAt + kIndexEntryArea == kIndexBlockSize);
static_assert(kFreeHeadAt == kIndexBlockSize && kHeightAt == kFreeHeadAt + 4);
static_assert(kHeightAt + 2 == kIndexHeaderSize);

}  // namespace

void decode_block_head(const std::uint8_t* bytes, IndexBlock& b) {
    const ConstByteSpan in(bytes, kBlockHeadSize);
    b.position = get_i32(in, kPositionAt);
    b.used = get_i16(in, kUsedAt);
    b.leftmost = get_i32(in, kLeftmostAt);
}

void decode_block(const std::uint8_t* bytes, IndexBlock& b) {
    decode_block_head(bytes, b);
    std::memcpy(b.entries, bytes + kEntriesAt, kIndexEntryArea);
}

void encode_block(const IndexBlock& b, std::uint8_t* bytes) {
    const ByteSpan out(bytes, kIndexBlockSize);
    put_i32(out, kPositionAt, b.position);
    put_i16(out, kUsedAt, b.used);
    put_i32(out, kLeftmostAt, b.leftmost);
    std::memcpy(bytes + kEntriesAt, b.entries, kIndexEntryArea);
}

void decode_header(const std::uint8_t* bytes, IndexBlock& root, std::int32_t& free_head,
                   std::int16_t& height) {
    const ConstByteSpan in(bytes, kIndexHeaderSize);
    decode_block(bytes, root);
    free_head = get_i32(in, kFreeHeadAt);
    height = get_i16(in, kHeightAt);
}

void encode_header(const IndexBlock& root, std::int32_t free_head, std::int16_t height,
                   std::uint8_t* bytes) {
    const ByteSpan out(bytes, kIndexHeaderSize);
    encode_block(root, bytes);
    put_i32(out, kFreeHeadAt, free_head);
    put_i16(out, kHeightAt, height);
}

bool block_is_sound(const IndexBlock& b, EntryTable* table) {
    if (b.used < 0 || b.used > kIndexEntryArea) return false;
    const bool leaf = b.leftmost == kIndexNoBlock;
    if (!leaf && !is_aligned_block_position(b.leftmost)) return false;
    int o = 0;
    int count = 0;
    while (o < b.used) {
        if (o + kEntryFixed > b.used) return false;
        // The key's NUL must lie within the used bytes and within the key's 100 bytes.
        const int room = std::min(b.used - o - 8, kIndexKeyField);
        const int key_length = find_nul(b.entries + o + 8, room);
        if (key_length < 0) return false;
        const std::int32_t child = entry_child(b, o);
        if (leaf ? child != kIndexNoBlock : !is_aligned_block_position(child)) return false;
        const int end = o + 8 + key_length;
        if (table != nullptr) {
            // At least 9 bytes an entry keeps the count within the table.
            table->offsets[count] = static_cast<std::int16_t>(o);
            table->key_lengths[count] = static_cast<std::uint8_t>(key_length);
        }
        ++count;
        o = end + 1;
    }
    if (table != nullptr) table->count = count;
    return o == b.used;
}

bool children_inside(const IndexBlock& b, std::int64_t length) {
    if (b.leftmost == kIndexNoBlock) return true;
    if (!is_block_position(b.leftmost, length)) return false;
    for (int o = 0; o < b.used; o += entry_size(b, o))
        if (!is_block_position(entry_child(b, o), length)) return false;
    return true;
}

}  // namespace index_layout
}  // namespace kz
