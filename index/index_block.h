// The bytes of an index file, and the entry-level steps inside one block.
//
// IndexHeader (offset 0, 1030 bytes):
//   offset  width  field
//      0    1024   root        the root block, laid out as an IndexBlock
//   1024       4   free_head   position of the first free block, -1 when none
//   1028       2   height      int16, levels of the tree (1 for a lone root)
//
// IndexBlock (1024 bytes, at 1030 + 1024 k):
//   offset  width  field
//      0       4   position    the block's own position; in a free block the next free block
//                              (-1 at the end of the chain); in the root 0 or any value
//      4       2   used        int16, bytes of entries in use, 0 to 1014
//      6       4   leftmost    child with the keys before the first entry; -1 leaf; -2 free
//     10    1014   entries     `used` bytes of packed entries, then bytes of no meaning
//
// Entry (9 + key length bytes, no padding, no gaps; addressed by its offset in `entries`):
//   offset  width  field
//      0       4   child       the block with the keys between this key and the next; -1 leaf
//      4       4   record      the record number
//      8   1..100  key         the key's characters and a NUL; at most 99 characters
//
// All integers are little-endian. Positions are signed 32-bit byte offsets from the start.
#pragma once

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/le_codec.h"
#include "index/index.h"

namespace kz::index_layout {

using kz::ByteSpan;
using kz::ConstByteSpan;

inline constexpr int kEntryFixed = 9;  // child + record + the key's NUL
inline constexpr int kLargestEntry = kEntryFixed + kIndexMaxKeyLength;  // 108

inline constexpr int kBlockHeadSize = 10;  // position, used and leftmost

void decode_block(const std::uint8_t* bytes, IndexBlock& b);  // 1024 bytes in
// The head fields alone (position, used, leftmost); `entries` is left as it was.
void decode_block_head(const std::uint8_t* bytes, IndexBlock& b);  // 10 bytes in
void encode_block(const IndexBlock& b, std::uint8_t* bytes);       // 1024 bytes out
// The head fields alone, into the first 10 bytes.
void encode_block_head(const IndexBlock& b, std::uint8_t* bytes);  // 10 bytes out
void decode_header(const std::uint8_t* bytes, IndexBlock& root, std::int32_t& free_head,
                   std::int16_t& height);  // 1030 bytes in
void encode_header(const IndexBlock& root, std::int32_t free_head, std::int16_t height,
                   std::uint8_t* bytes);  // 1030 bytes out

// True when `p` is where a block may start: at 1030 + 1024 k. Says nothing of the file's end.
inline bool is_aligned_block_position(std::int64_t p) {
    return p >= kIndexFirstBlock && (p - kIndexFirstBlock) % kIndexBlockSize == 0;
}

// True when `p` can be a block of a file of `length` bytes: at 1030 + 1024 k, wholly inside.
inline bool is_block_position(std::int64_t p, std::int64_t length) {
    return is_aligned_block_position(p) && p + kIndexBlockSize <= length;
}

// Every entry takes at least 9 bytes of the 1014, so a block holds at most this many.
inline constexpr int kMostEntries = kIndexEntryArea / kEntryFixed;

// Where the entries of a block start and how long their keys are, in order: the first `count`
// entries of the block, all of them as the soundness check finds them when it walks the block,
// or as many as searches of the block have walked past, so that a search need not measure each
// key again. True for the block as it was when they were measured, until it changes.
struct EntryTable {
    int count = 0;
    std::int16_t offsets[kMostEntries];
    std::uint8_t key_lengths[kMostEntries];
};

// How the keys of one block must follow each other: in any order (for a caller that checks the
// order itself and names the key), ascending with equal neighbours allowed (a file opened with
// duplicates), or strictly ascending.
enum class KeyOrder { any, ascending, strictly_ascending };

inline KeyOrder key_order(bool allow_duplicates) {
    return allow_duplicates ? KeyOrder::ascending : KeyOrder::strictly_ascending;
}

// True when the block's own contents follow the format, so that every entry step inside it
// stays inside `entries`: `used` within 0..1014, entries exactly filling `used`, each key
// NUL-terminated within its 100 bytes, the keys following each other as `order` says, and
// either a leaf (leftmost and every child -1) or an inner block whose leftmost and children are
// all aligned block positions. Whether a child lies inside the file is left to the read of that
// child, which then names the child's position; whether the keys lie inside the range the
// block's parent gives it is left to the descent (locate). When it is true and `table` is
// given, `table` holds the block's entries.
bool block_is_sound(const IndexBlock& b, KeyOrder order, EntryTable* table = nullptr);

// The offset of the block's last entry, -1 for an empty block: last_entry(b), found by the way
// the check walks a block (every key's NUL from one table of the block's zero bytes), which
// costs less than measuring each key in turn. REQUIRES: block_is_sound(b).
int find_last_entry(const IndexBlock& b);

// Every entry of the block into `table`, found as find_last_entry finds them.
// REQUIRES: block_is_sound(b).
void measure_entries(const IndexBlock& b, EntryTable& table);

// The landmarks of a block whose every entry `table` holds (none for fewer than
// kIndexLandmarks + 1 entries).
inline Landmarks landmarks_of(const EntryTable& table) {
    Landmarks marks;
    const int count = table.count;
    if (count <= kIndexLandmarks) return marks;
    for (int k = 0; k < kIndexLandmarks; ++k)
        marks.at[k] = table.offsets[count * (k + 1) / (kIndexLandmarks + 1)];
    return marks;
}

inline bool known(const Landmarks& marks) {
    return marks.at[0] >= 0;
}

// The landmarks after an entry of `size` bytes went in at offset `at`: the entries from `at` on
// moved up by `size`, and each landmark with them; they still name entries, in order.
inline void landmarks_after_insertion(Landmarks& marks, int at, int size) {
    if (!known(marks)) return;
    for (std::int16_t& mark : marks.at)
        if (mark >= at) mark = static_cast<std::int16_t>(mark + size);
}

// Whether `marks` name entries of `b` in ascending order (or are unknown); for asserts.
bool landmarks_fit(const IndexBlock& b, const Landmarks& marks);

// True when the block's leftmost and children all lie inside a file of `length` bytes.
// REQUIRES: block_is_sound(b).
bool children_inside(const IndexBlock& b, std::int64_t length);

// --- entries inside a block. REQUIRES: the block is sound, `o` names an entry (0 <= o < used).
//
// The asserts below guard bounds that no bytes from outside can break: every block is checked
// with block_is_sound when it is read (fetch_block; index_open for the root) and before any of
// these steps trusts it - or its fingerprint shows it holds the very bytes that this open wrote
// or checked there (index/block_print.h) - keys from callers are measured before they are placed
// (index_insert refuses one without its NUL), and every change keeps a block sound. Only a bug
// in the library can break them.

// The offset of the first NUL among the `room` bytes at `p`, or -1 when there is none. Keys are
// short, so this looks at sixteen or eight bytes at a time rather than calling memchr for each
// key; the first 32 bytes in one step where there is room, which holds the NUL of most names,
// so that how long a name is does not decide a branch.
inline int find_nul(const std::uint8_t* p, int room) {
    int at = 0;
#if defined(__SSE2__)
    const auto zeros_at = [p](int from) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + from));
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_setzero_si128())));
    };
    if (room >= 32) {
        const unsigned zeros = zeros_at(0) | zeros_at(16) << 16;
        if (zeros != 0) return std::countr_zero(zeros);
        at = 32;
    }
    for (; at + 16 <= room; at += 16) {
        const unsigned zeros = zeros_at(at);
        if (zeros != 0) return at + std::countr_zero(zeros);
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t kOnes = 0x0101010101010101u;
        constexpr std::uint64_t kHighs = 0x8080808080808080u;
        for (; at + 8 <= room; at += 8) {
            std::uint64_t word;
            std::memcpy(&word, p + at, sizeof word);
            // The lowest high bit set marks the first zero byte (bits above it may be wrong).
            const std::uint64_t zeros = (word - kOnes) & ~word & kHighs;
            if (zeros != 0) return at + std::countr_zero(zeros) / 8;
        }
    }
    for (; at < room; ++at)
        if (p[at] == 0) return at;
    return -1;
}

inline ConstByteSpan entry_bytes(const IndexBlock& b) {
    return {b.entries, sizeof b.entries};
}
inline ByteSpan entry_bytes(IndexBlock& b) {
    return {b.entries, sizeof b.entries};
}

inline std::int32_t entry_child(const IndexBlock& b, int o) {
    assert(o >= 0 && o + kEntryFixed <= b.used);
    return get_i32(entry_bytes(b), static_cast<std::size_t>(o));
}

inline void set_entry_child(IndexBlock& b, int o, std::int32_t child) {
    assert(o >= 0 && o + kEntryFixed <= b.used);
    put_i32(entry_bytes(b), static_cast<std::size_t>(o), child);
}

inline std::int32_t entry_record(const IndexBlock& b, int o) {
    assert(o >= 0 && o + kEntryFixed <= b.used);
    return get_i32(entry_bytes(b), static_cast<std::size_t>(o) + 4);
}

inline const char* entry_key(const IndexBlock& b, int o) {
    return reinterpret_cast<const char*>(b.entries + o + 8);
}

inline int entry_key_length(const IndexBlock& b, int o) {
    assert(o >= 0 && o + kEntryFixed <= b.used);
    const int length = find_nul(b.entries + o + 8, b.used - o - 8);
    assert(length >= 0);
    return length;
}

inline int entry_size(const IndexBlock& b, int o) {
    return kEntryFixed + entry_key_length(b, o);
}

// The characters of a caller's key: up to the NUL, or all 100 bytes when there is none.
inline int key_length(const IndexEntry& e) {
    const void* nul = std::memchr(e.key, 0, sizeof e.key);
    return nul == nullptr ? static_cast<int>(sizeof e.key)
                          : static_cast<int>(static_cast<const char*>(nul) - e.key);
}

inline int entry_size(const IndexEntry& e) {
    return kEntryFixed + key_length(e);
}

// <0, 0, >0 as key a sorts before, with, or after key b: unsigned bytes, then length. Compares
// eight bytes at a time (a search compares many short keys, where a memcmp call costs more
// than the comparison).
inline int compare_keys(const char* a, int an, const char* b, int bn) {
    const int n = an < bn ? an : bn;
    int at = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // Eight bytes read as a number with the first byte highest order as the keys do.
        const auto word = [](const char* p) {
            std::uint64_t w;
            std::memcpy(&w, p, sizeof w);
            return __builtin_bswap64(w);
        };
        for (; at + 8 <= n; at += 8) {
            const std::uint64_t x = word(a + at), y = word(b + at);
            if (x != y) return x < y ? -1 : 1;
        }
        // The last few bytes as the eight that end at n: those before `at` are equal already.
        if (at < n && n >= 8) {
            const std::uint64_t x = word(a + n - 8), y = word(b + n - 8);
            if (x != y) return x < y ? -1 : 1;
            at = n;
        }
    }
    for (; at < n; ++at)
        if (a[at] != b[at])
            return static_cast<unsigned char>(a[at]) - static_cast<unsigned char>(b[at]);
    return an < bn ? -1 : (an > bn ? 1 : 0);
}

// Offset of the entry after `o`: -1 gives 0; an entry gives the next; `used` and beyond stay.
inline int step_forward(const IndexBlock& b, int o) {
    if (o < 0) return 0;
    if (o < b.used) return o + entry_size(b, o);
    return o;
}

// Offset of the last entry that starts before byte `a`, -1 when none.
inline int entry_before(const IndexBlock& b, int a) {
    int last = -1;
    for (int o = 0; o < a && o < b.used; o += entry_size(b, o)) last = o;
    return last;
}

// Offset of the entry before `o`, -1 when none.
inline int step_back(const IndexBlock& b, int o) {
    return o <= 0 ? -1 : entry_before(b, o);
}

inline int last_entry(const IndexBlock& b) {
    return entry_before(b, b.used);
}

// Copies the entry at `o` out (child, record, key and its NUL).
inline void copy_entry(const IndexBlock& b, int o, IndexEntry& e) {
    const int n = entry_key_length(b, o);
    e.child = entry_child(b, o);
    e.record = entry_record(b, o);
    std::memcpy(e.key, entry_key(b, o), static_cast<std::size_t>(n));
    e.key[n] = '\0';
}

// Places `e` at offset `o`, moving the entries from `o` up. REQUIRES: e.key is at most 99
// characters, o is an entry boundary, and the block has room for it.
inline void place_entry(IndexBlock& b, int o, const IndexEntry& e) {
    const int n = key_length(e);
    const int size = kEntryFixed + n;
    assert(n <= kIndexMaxKeyLength && o >= 0 && o <= b.used && b.used + size <= kIndexEntryArea);
    std::memmove(b.entries + o + size, b.entries + o, static_cast<std::size_t>(b.used - o));
    put_i32(entry_bytes(b), static_cast<std::size_t>(o), e.child);
    put_i32(entry_bytes(b), static_cast<std::size_t>(o) + 4, e.record);
    std::memcpy(b.entries + o + 8, e.key, static_cast<std::size_t>(n));
    b.entries[o + 8 + n] = 0;
    b.used = static_cast<std::int16_t>(b.used + size);
}

// Removes the entry at `o`, moving the entries after it down.
inline void remove_entry(IndexBlock& b, int o) {
    const int size = entry_size(b, o);
    std::memmove(b.entries + o, b.entries + o + size, static_cast<std::size_t>(b.used - o - size));
    b.used = static_cast<std::int16_t>(b.used - size);
}

}  // namespace kz::index_layout
