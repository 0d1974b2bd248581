#include "index/index_block.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

void encode_block_head(const IndexBlock& b, std::uint8_t* bytes) {
    const ByteSpan out(bytes, kBlockHeadSize);
    put_i32(out, kPositionAt, b.position);
    put_i16(out, kUsedAt, b.used);
    put_i32(out, kLeftmostAt, b.leftmost);
}

void encode_block(const IndexBlock& b, std::uint8_t* bytes) {
    encode_block_head(b, bytes);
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

namespace {

// One bit for each zero byte of the block's first `used` entry bytes: bit i % 64 of word i / 64
// for byte i. The check finds each key's NUL in it instead of scanning every key byte by byte;
// the child and record fields' zero bytes are set too and simply stepped over.
using ZeroBytes = std::uint64_t[(kIndexEntryArea + 63) / 64];

void find_zero_bytes(const std::uint8_t* bytes, int used, ZeroBytes& zeros) {
    std::memset(zeros, 0, sizeof zeros);
    int at = 0;
#if defined(__SSE2__)
    // Sixteen bytes a compare, one word of the table per 64 bytes.
    const auto zero_bits = [bytes](int from) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + from));
        return static_cast<std::uint64_t>(
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_setzero_si128()))));
    };
    for (; at + 64 <= used; at += 64)
        zeros[at / 64] = zero_bits(at) | zero_bits(at + 16) << 16 | zero_bits(at + 32) << 32 |
                         zero_bits(at + 48) << 48;
    for (; at + 16 <= used; at += 16) zeros[at / 64] |= zero_bits(at) << (at % 64);
#endif
    for (; at < used; ++at)
        if (bytes[at] == 0) zeros[at / 64] |= std::uint64_t{1} << (at % 64);
}

// The first zero byte at `from` or later and before `limit`, or -1. REQUIRES: 0 <= from < 1024.
int next_zero(const ZeroBytes& zeros, int from, int limit) {
    const auto start = static_cast<unsigned>(from);
    const std::uint64_t bits = zeros[start / 64] >> (start % 64);
    if (bits != 0) {
        const int at = from + std::countr_zero(bits);
        return at < limit ? at : -1;
    }
    for (unsigned word = start / 64 + 1; static_cast<int>(word * 64) < limit; ++word) {
        if (zeros[word] != 0) {
            const int at = static_cast<int>(word * 64) + std::countr_zero(zeros[word]);
            return at < limit ? at : -1;
        }
    }
    return -1;
}

// An entry's child field, little-endian, at `p`.
std::uint32_t child_at(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Nonzero unless `child` is what an entry of this kind of block may hold: -1 in a leaf, an
// aligned block position in an inner block. Without branches, so that the walk below can
// gather the answers of all entries and look at them once.
std::uint32_t child_fault(std::uint32_t child, bool leaf) {
    if (leaf) return child ^ static_cast<std::uint32_t>(kIndexNoBlock);
    const std::uint32_t from_first = child - static_cast<std::uint32_t>(kIndexFirstBlock);
    // A position below the first block (negative ones too) wraps round to a large value.
    const std::uint32_t beyond = static_cast<std::uint32_t>(
        from_first > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()) -
                         static_cast<std::uint32_t>(kIndexFirstBlock));
    return (from_first % kIndexBlockSize) | beyond;
}

}  // namespace

bool block_is_sound(const IndexBlock& b, KeyOrder order, EntryTable* table) {
    const int used = b.used;
    if (used < 0 || used > kIndexEntryArea) return false;
    const bool leaf = b.leftmost == kIndexNoBlock;
    if (!leaf && child_fault(static_cast<std::uint32_t>(b.leftmost), false) != 0) return false;
    ZeroBytes zeros;
    find_zero_bytes(b.entries, used, zeros);
    EntryTable unused;
    EntryTable& out = table != nullptr ? *table : unused;
    std::uint32_t faults = 0;
    int o = 0;
    int count = 0;
    // A key compared with the one before it gives at least this when the two are out of order.
    const bool ordered = order != KeyOrder::any;
    const int out_of_order = order == KeyOrder::ascending ? 1 : 0;
    const char* previous = nullptr;
    int previous_length = 0;
    // The last entry must hold its 9 bytes; its NUL then lies within the used bytes.
    while (o + kEntryFixed <= used) {
        // The key's NUL must lie within the used bytes and within the key's 100 bytes.
        const int key_at = o + 8;
        const int nul = next_zero(zeros, key_at, std::min(used, key_at + kIndexKeyField));
        if (nul < 0) return false;
        faults |= child_fault(child_at(b.entries + o), leaf);
        const char* key = reinterpret_cast<const char*>(b.entries + key_at);
        const int key_length = nul - key_at;
        if (ordered && previous != nullptr)
            faults |= static_cast<std::uint32_t>(
                compare_keys(previous, previous_length, key, key_length) >= out_of_order);
        previous = key;
        previous_length = key_length;
        // At least 9 bytes an entry keeps the count within the table.
        out.offsets[count] = static_cast<std::int16_t>(o);
        out.key_lengths[count] = static_cast<std::uint8_t>(key_length);
        ++count;
        o = nul + 1;
    }
    out.count = count;
    return o == used && faults == 0;
}

int find_last_entry(const IndexBlock& b) {
    const int used = b.used;
    ZeroBytes zeros;
    find_zero_bytes(b.entries, used, zeros);
    int last = -1;
    for (int o = 0; o + kEntryFixed <= used;) {
        const int nul = next_zero(zeros, o + 8, used);
        assert(nul >= 0);
        last = o;
        o = nul + 1;
    }
    return last;
}

void measure_entries(const IndexBlock& b, EntryTable& table) {
    const int used = b.used;
    ZeroBytes zeros;
    find_zero_bytes(b.entries, used, zeros);
    int count = 0;
    for (int o = 0; o + kEntryFixed <= used;) {
        const int nul = next_zero(zeros, o + 8, used);
        assert(nul >= 0);
        // At least 9 bytes an entry keeps the count within the table.
        table.offsets[count] = static_cast<std::int16_t>(o);
        table.key_lengths[count] = static_cast<std::uint8_t>(nul - o - 8);
        ++count;
        o = nul + 1;
    }
    table.count = count;
}

bool landmarks_fit(const IndexBlock& b, const Landmarks& marks) {
    if (!known(marks)) return true;
    int k = 0;
    for (int o = 0; o < b.used && k < kIndexLandmarks; o += entry_size(b, o))
        if (o == marks.at[k]) ++k;
    return k == kIndexLandmarks;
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
