// The keyed index library: an ordered tree of text keys, each paired with a 32-bit record
// number, kept in one file. The profile index is one; the door and the tools that keep the
// profile pair link the library.
//
// The file is a 1030-byte header (the root block, the head of the free chain and the height)
// followed by 1024-byte blocks; index_block.h documents the bytes. Every block other than the
// root is read through one block cache of 8 slots shared by all open index files of the
// process; changed blocks are written back when their slot is reused or their file is closed,
// new and freed blocks at once. The root and the free chain live in the IndexFile and reach the
// file at create and at close only: a program that ends without index_close leaves the file
// without its latest changes. A block is read, and written back, as one copy through a shared
// view of the file (platform/file_map.h) rather than a system call, with a call as the fallback
// when the system gives no view; a block that lengthens the file is written with a call.
// Every block read is checked against the file format before it is used, unless it holds the
// very bytes that this open last wrote or checked there, as a keyed fingerprint of each such
// block shows (index/block_print.h; kept until the close with where the block's last entry and
// three landmark entries start, 24 bytes of memory a block).
//
// Keys are compared byte by byte as unsigned values, case-sensitive; a key sorts before every
// longer key that begins with it. A key holds at most 99 characters.
//
// Every file error ends the program: "\n  %s - Record Number %ld\n" on standard output (flushed)
// and std::exit(1), so the program's atexit handlers run. The messages are
//   "ERROR - CANNOT OPEN/CLOSE FILE"  the file cannot be created or opened (position 0);
//   "ERROR WHILE READING FILE"        a read fell short or a child lies beyond the file's end
//                                     (the position asked for: the child's), or a block or
//                                     the header does not follow the file format (the block's
//                                     position; 0 for the header) - a bad `used`, a key without
//                                     its NUL, a misaligned child, a tree deeper than 8
//                                     levels, a child cycle, a block that is its own sibling
//                                     or an empty leaf that should give a successor;
//   "ERROR WHILE WRITING FILE"        a write fell short (the position), or the close failed (0).
//
// One operation at a time: the library keeps its working position in process-wide state, so
// operations on two open files may be interleaved only one whole operation at a time.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/file_map.h"

namespace kz {

inline constexpr int kIndexBlockSize = 1024;
inline constexpr int kIndexHeaderSize = 1030;  // the root block + free_head (4) + height (2)
inline constexpr int kIndexEntryArea = 1014;   // bytes of entries in a block
inline constexpr int kIndexUnderfull = 507;    // a non-root block below this is underfull
inline constexpr int kIndexCacheSlots = 8;
inline constexpr int kIndexMaxLevels = 8;
inline constexpr int kIndexMaxKeyLength = 99;
inline constexpr int kIndexKeyField = kIndexMaxKeyLength + 1;  // the key and its NUL
inline constexpr std::int32_t kIndexNoBlock = -1;              // no child / end of the free chain
inline constexpr std::int32_t kIndexFreeMark = -2;  // `leftmost` of a block on the free chain
inline constexpr std::int32_t kIndexFirstBlock = kIndexHeaderSize;  // first block position

// One key with its record number, as the caller hands it in and gets it back.
struct IndexEntry {
    std::int32_t child = kIndexNoBlock;  // the block after this key; the library's business
    std::int32_t record = 0;        // what the key stands for (the library attaches no meaning)
    char key[kIndexKeyField] = {};  // NUL-terminated
};

// Sets e.key to `key`. Returns false and leaves e unchanged when `key` is longer than 99
// characters or holds a NUL.
[[nodiscard]] bool set_entry_key(IndexEntry& e, std::string_view key);

// One block of the tree, decoded. `entries` holds `used` bytes of packed entries in ascending
// key order: child (int32), record (int32), the key and its NUL; the rest has no meaning.
struct IndexBlock {
    std::int32_t position = 0;              // own position; in a free block the next free block
    std::int16_t used = 0;                  // 0 to 1014
    std::int32_t leftmost = kIndexNoBlock;  // child before the first entry; -1 leaf; -2 free
    std::uint8_t entries[kIndexEntryArea] = {};
};

// One level of the current position: the block visited at that depth and the byte offset of
// the entry on the way (-1 before the first entry, `used` after the last).
struct PathStep {
    std::int32_t block = 0;
    std::int16_t offset = -1;
};

// Where three of a block's entries start, ascending: those at about a quarter, a half and
// three quarters of its entries. A search of the block may start its walk at the last of them
// whose key is before the sought one. All -1 when not known, or when the block holds fewer than
// kIndexLandmarks + 1 entries.
inline constexpr int kIndexLandmarks = 3;
struct Landmarks {
    std::int16_t at[kIndexLandmarks] = {-1, -1, -1};
};

// What the library knows of one block of an open file: the fingerprint of its bytes as this
// open last wrote or checked them (index/block_print.h); 0 and 0 when it knows nothing. With
// it, for those same bytes, where their last entry starts, once measured (-1 until then), and
// their landmarks; neither is part of the fingerprint, and both fill what would otherwise be
// the record's padding (24 bytes in all).
struct BlockPrint {
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    std::int16_t last_entry = -1;
    Landmarks landmarks;
};

// An open index, supplied by the caller; valid from index_create or index_open until
// index_close. The caller must not change its fields.
struct IndexFile {
    int handle = -1;                 // the open file's descriptor (any value >= 0 is valid)
    std::uint32_t identity = 0;      // names this open file in the block cache; unique per open
    std::int64_t length = 0;         // the file's length as the library has made it
    platform::FileMap map;           // a view of the file that blocks are read from; empty: pread
    std::vector<BlockPrint> prints;  // by block number, for blocks this open wrote or checked
    std::int16_t level = 0;          // depth of the current position, 0 = root
    std::int16_t allow_duplicates = 0;
    // Every block of the file is one this open made: the file was created by this open
    // (index_create), and no block read from it since had bytes other than those the open wrote
    // there (its fingerprint showed it). The library keeps the tree it builds in order, so a
    // descent need not check the blocks' ranges while this holds (locate).
    bool made_here = false;
    PathStep trail[kIndexMaxLevels];
    // An exact image of the file's header:
    IndexBlock root;
    std::int32_t free_head = kIndexNoBlock;
    std::int16_t height = 1;  // levels of the tree; kept up to date, never relied on
};

// Creates the file `name` (an existing one is truncated) holding an empty tree, and positions
// before the first key. Returns 1. A file that cannot be created is fatal.
int index_create(std::string_view name, IndexFile& f, int allow_duplicates);

// Opens the existing index file `name` for reading and writing, reads and checks its header,
// and positions before the first key. Returns 1. A missing file, a header shorter than 1030
// bytes or a damaged root is fatal. The allow-duplicates flag is not stored in the file.
int index_open(std::string_view name, IndexFile& f, int allow_duplicates);

// Writes the header and this file's changed blocks, and closes the file. Returns 1. The other
// open files' cached blocks stay in the cache. `f` is no longer valid afterwards.
int index_close(IndexFile& f);

// Looks e.key up. Returns 1 when found: e receives the stored entry, and the position is at it
// (in the highest block that holds the key). Returns 0 when not found: e is unchanged and the
// position is in a leaf at the last key smaller than e.key.
[[nodiscard]] int index_find(IndexEntry& e, IndexFile& f);

// Looks for the first key not smaller than e.key. Returns 1 for an exact match (e filled), 0
// when e was overwritten with the first greater entry, -2 when no key is greater or equal (e
// unchanged, the position after the last key). The position is at the entry returned.
[[nodiscard]] int index_find_ge(IndexEntry& e, IndexFile& f);

// Adds e.key with e.record. Returns 1 after inserting: e.child is set to -1 and the position is
// at the new key (or, when it went up into an inner block, just after it). Returns 0 when the
// key is present and duplicates are off: nothing changes, the position is where the search for
// the key left it. Returns -1 when the key cannot be stored, with nothing changed: e.key holds
// no NUL within its 100 bytes (longer than 99 characters; the position is unchanged), or the
// tree would need a ninth level (the position is at the insertion place). With duplicates on,
// a key that is present is added after the first equal key met on the way down.
[[nodiscard]] int index_insert(IndexEntry& e, IndexFile& f);

// Removes an entry whose key equals e.key (and, with duplicates on, whose record equals
// e.record). Returns 1 after removing it (e receives the stored child and record first), 0 when
// there is no such entry (nothing changes), -1 when removing it would need a ninth level
// (nothing changes; happens only in trees 8 levels deep, when a longer key must take the
// removed one's place). Afterwards the position is in a leaf at the last key smaller than
// e.key.
[[nodiscard]] int index_delete(IndexEntry& e, IndexFile& f);

// Positions before the first key. Returns 1.
int index_first(IndexFile& f);

// Positions after the last key. Returns 1.
int index_last(IndexFile& f);

// Moves to the next key and copies its entry into e: 1; -2 when there is none (e unchanged,
// the position after the last key, so -2 repeats).
[[nodiscard]] int index_next(IndexEntry& e, IndexFile& f);

// Moves to the previous key and copies its entry into e: 1; -2 when there is none (e unchanged,
// the position before the first key).
[[nodiscard]] int index_prev(IndexEntry& e, IndexFile& f);

}  // namespace kz
