// Fingerprints of blocks, so that a block this open of the file wrote or checked need not be
// checked again when it is read back unchanged.
//
// A fingerprint is NH, the universal hash of UMAC, over the block's meaningful bytes as they
// lie in the file - its 10-byte head and its `used` bytes of entries - followed by zeros up to
// 1024 bytes, read as 256 little-endian 32-bit words m: the sum over i of
// ((m[2i] + k[2i]) mod 2^32) * ((m[2i+1] + k[2i+1]) mod 2^32), mod 2^64; twice, the second
// time with the key moved on by four words (the Toeplitz construction of UMAC). The zeros past
// the entries are not read: their share of each sum depends on the key alone and is kept with
// it. The key k is drawn from the system's random source once per process and never leaves its
// memory. Two blocks that differ in a meaningful byte give different words (the head holds
// `used`, so the zeros cannot stand in for entry bytes); for such a pair chosen without
// knowledge of the key each sum agrees with a chance of at most 2^-32, both together of at
// most 2^-64 (Black et al., "UMAC: Fast and Secure Message Authentication", 1999, the bound for
// NH and its Toeplitz extension). The bytes past `used` have no meaning: nothing reads them.
//
// Why that keeps the check's promise against every other writer of the file (another program,
// another descriptor of this one, the disk): a block read back is compared with what this open
// knows it wrote there, or with what it read and checked there; every byte of the block goes
// into the comparison. A block changed by anyone else since therefore differs from the
// fingerprint, except by the chance above, and is checked in full; nobody outside can aim at
// that chance, for the key cannot be seen from outside. The fingerprint of a block read is taken
// of the bytes as they are stored into the cache slot (copy_block_with_print), the bytes that the
// library goes on to use, so a change made while the block is being copied is in the comparison
// too.
#pragma once

#include <cstdint>

#include "index/index.h"

namespace kz::index_layout {

inline constexpr int kPrintChunk = 16;  // four words: two products of each sum
inline constexpr int kPrintChunks = kIndexBlockSize / kPrintChunk;

// The key: one 32-bit word for each 4 bytes of a block, and four more for the second sum; and
// the share of each sum that chunks of zeros from chunk c on contribute (tail_*[c]).
struct PrintKey {
    std::uint32_t words[kIndexBlockSize / 4 + 4];
    std::uint64_t tail_one[kPrintChunks + 1];
    std::uint64_t tail_two[kPrintChunks + 1];
    bool wide = false;  // the processor has AVX2: 32 bytes a step
};

// Draws a fresh key from the system's random source. False when it gives none: fingerprints
// must then not be used (a key known to others would let them aim at a collision).
[[nodiscard]] bool make_print_key(PrintKey& key);

// The fingerprint of block `b` as it is written to the file (its head encoded, then its `used`
// bytes of entries). REQUIRES: 0 <= b.used <= 1014.
BlockPrint block_print(const IndexBlock& b, const PrintKey& key);

// Copies the 1024 bytes of a block at `bytes` into `b` (its head decoded) and returns the
// fingerprint of the bytes it stored there, taken from them as they were stored, so that a change
// made meanwhile by another hand cannot fall between the copy and the fingerprint. A block whose
// `used` is out of range gets none (0 and 0).
BlockPrint copy_block_with_print(const std::uint8_t* bytes, IndexBlock& b, const PrintKey& key);

inline bool same_print(const BlockPrint& a, const BlockPrint& b) {
    return a.first == b.first && a.second == b.second;
}

}  // namespace kz::index_layout
