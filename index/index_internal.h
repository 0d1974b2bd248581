// The library's process-wide state and the block-level operations the tree operations are
// built from. Not for use outside index/.
//
// The block cache: 8 slots shared by every open index file. A slot holds the block whose
// `position` equals the wanted position and whose `owner` is the wanted file's identity (a
// number the library gives each open, so a reused descriptor can never match a stale slot).
// The cache owns the block images. A pointer to a slot's block (current_block) stays valid
// only until the next fetch_block or take_slot, which may hand that slot to another block, with
// one exception: take_slot never hands out current_slot, so the block that is current when one
// fetch begins keeps its slot through that fetch (and no further). Code that holds a pointer
// across a fetch relies on that and asserts that the slot still holds its block.
// The root is never cached: it lives in its IndexFile.
#pragma once

#include <cstdint>

#include "index/block_print.h"
#include "index/index.h"
#include "index/index_block.h"

namespace kz::index_internal {

struct CacheSlot {
    std::int16_t dirty = 0;   // the block changed since it was read
    std::uint32_t owner = 0;  // identity of the file it belongs to; 0 none
    int owner_handle = -1;    // that file's descriptor, to write the block back
    IndexBlock block;
    // The block's first entries, in order (all of them as the check found them when the block
    // was read, or those that searches have walked past since): every change to a cached block
    // empties the table (mark_dirty, mark_slot_changed) before anything searches the block
    // again, and a slot handed out by take_slot starts with it empty.
    index_layout::EntryTable entries;
    // Where the block's last entry starts, -1 when not known: as the check found it, as the
    // fingerprint the block matched remembers it, or as measured since. Every change to a
    // cached block forgets it (mark_dirty, mark_slot_changed), except an insertion, which moves
    // it on (insert_at_position).
    std::int16_t last_entry = -1;
    // The block's landmarks: as its check found its entries, as the fingerprint the block
    // matched remembers them, or unknown. Every change to a cached block forgets them
    // (mark_dirty, mark_slot_changed), except an insertion, which moves them on
    // (insert_at_position).
    Landmarks landmarks;
};

// The library's whole process-wide state: the cache and the running operation's file, block and
// flags. Nothing of the library is kept anywhere else.
struct LibraryState {
    CacheSlot block_cache[kIndexCacheSlots];
    IndexFile* current_index = nullptr;   // the file being worked on
    IndexBlock* current_block = nullptr;  // the block at the current level
    int current_slot = 0;                 // the slot last found or loaded
    bool cache_ready = false;
    std::uint32_t last_identity = 0;
    int last_split_slot = 0;  // the slot split_block put its new block in
    // Whether the tree the running deletion works on is as deep as the library allows, so
    // that nothing the deletion does may split the root. Set by index_delete for each call.
    bool at_depth_limit = false;
    // Set while a deletion has copied an inner entry's successor into the entry's place and
    // the successor's leaf still holds it: the tree then holds that key twice, on both sides
    // of the entry, and a descent must not take it for damage.
    bool successor_twice = false;
    // Whether blocks are read and written through a view of the file (platform/file_map.h)
    // rather than with a read or write call each. Both give the same bytes; tests run the
    // library both ways. A block past the file's end is always written with a write call,
    // which makes the file longer (a view never does).
    bool mapped_blocks = true;
    // The key of the blocks' fingerprints (index/block_print.h), drawn with the cache. Without
    // one (the system gave no random bytes) every block read is checked in full.
    index_layout::PrintKey print_key{};
    bool prints_on = false;
    // The entries of the root of the open file with identity `root_entries_owner` (0: none), as
    // a slot keeps those of its block; every change to a root clears the owner.
    index_layout::EntryTable root_entries;
    std::uint32_t root_entries_owner = 0;
};

extern LibraryState library;

// The file, the block and the position step the running operation works on.
inline IndexFile& index() {
    return *library.current_index;
}
inline IndexBlock& block() {
    return *library.current_block;
}
inline PathStep& here() {
    return index().trail[index().level];
}

// Messages of index_fatal.
inline constexpr int kCannotOpen = 0;
inline constexpr int kReadError = 1;  // also damage found in the file
inline constexpr int kWriteError = 2;

// Prints "\n  %s - Record Number %ld\n" with message `message` and `position` on standard
// output, flushes it and ends the program with exit code 1.
[[noreturn]] void index_fatal(int message, std::int32_t position);

// Reads or writes `n` bytes at `position`; any shortfall is fatal (message 1 or 2).
void read_at(int handle, std::int64_t position, void* buffer, std::size_t n);
// read_at on current_index, from its view of the file when it has one and the bytes lie inside
// the length the library knows (the view grows with the file). A failing read is fatal in the
// same way, with the same position.
void read_index_at(std::int64_t position, void* buffer, std::size_t n);
// read_index_at of the 1024-byte block at `position`, decoded into `b`; with `print`, also the
// fingerprint of the bytes it copied (index/block_print.h).
void read_block_at(std::int32_t position, IndexBlock& b, BlockPrint* print = nullptr);
// write_at on `handle`, through the view of `f` (the file open on `handle`, or nullptr when not
// at hand) when the bytes lie inside the length the library knows; else with a write call.
void write_index_at(IndexFile* f, int handle, std::int64_t position, const void* buffer,
                    std::size_t n);

// write_index_at of block `b` at `position`, its entries copied straight from it. With `f` at
// hand, f's fingerprint of the block is renewed (forgotten for a free block), with the offset
// of the block's last entry and its landmarks: as the caller knows them (-1 and unknown when
// it does not), else measured.
void write_block_at(IndexFile* f, int handle, std::int32_t position, const IndexBlock& b,
                    int last_entry = -1, const Landmarks& marks = Landmarks{});

// Maps `f` afresh to cover at least twice its length; without a view (the system refused, or
// mapped blocks are off) its blocks are read and written with a call each.
void map_index(IndexFile& f);
void write_at(int handle, std::int64_t position, const void* buffer, std::size_t n);

// Writes a block of current_index at its own position at once (new and freed blocks).
void write_block_now(const IndexBlock& b);

// Level 0: current_block := the root image. Otherwise fetch_block(position). Then the trail's
// block at `level` := the position field of current_block. A level of 8 or more is fatal:
// the tree is deeper than the library allows, or its children form a cycle; so is a position
// that the trail already holds at a level between 1 and `level` - 1 (a child leading back up).
// REQUIRES: trail[1..level-1] is the way down to `level`.
void visit_level(int level, std::int32_t position);

// current_block := the cached block of current_index at `position`, loaded and checked when
// absent (damage is fatal, message 1 with the position). A block loaded with the bytes this
// open last wrote or checked there, as its fingerprint shows, is not checked again.
void fetch_block(std::int32_t position);

// The entry table of current_block (the root image or the current slot's block): its first
// entries, as many as are known (see CacheSlot). A search may add the entries after those.
index_layout::EntryTable& current_entries();

// The landmarks of current_block: unknown for the root image.
const Landmarks& current_landmarks();

// The offset of current_block's last entry (-1 for an empty block): as its read found it when
// that is known, else measured, and then, for an unchanged block, remembered with its
// fingerprint for the next read of the same bytes.
int current_last_entry();

// current_block is about to change, or has just changed with nothing searched since: marks its
// slot dirty (forgetting its last entry), or for the root image of current_index; either way
// its entry table is emptied, to be filled again as it is next searched.
void mark_dirty();

// The same for the block in slot `slot`, which need not be the current one.
void mark_slot_changed(int slot);

// The same for the root image of current_index, changed outside the steps above.
void root_changed();

// A slot for a new block image, given to current_index with dirty 0, after writing back the
// dirty block it held (to that block's own file). Never current_slot, which does not change.
int take_slot();

// Gives a slot up: its block is no longer cached (a freed block).
void release_slot(int slot);

// The position for a new block: the head of the free chain, or the end of the file. The
// caller writes the new block there before it allocates again.
std::int32_t allocate_block();

// Turns `b`, at position `p`, into a free block at the head of the free chain, written at
// once. The caller releases the slot that held it.
void free_block(IndexBlock& b, std::int32_t p);

// --- tree steps shared by search, insertion and deletion (index_search.cpp).

// The descent from the root that search, insertion and deletion use; sets `level` and the
// trail. With stop_at_match it stops at the first block holding the key (returns 1 there);
// otherwise it always ends in a leaf, each trail offset at the last entry not greater than the
// key. Returns whether the key was met. Each block below the root must hold keys inside the
// range its way down gives it (after the parent's entry it went through, before the entry that
// follows; with duplicates, equal to them allowed): a block whose keys leave that range is
// damage, fatal with message 1 and the block's position. In a file whose blocks are all this
// open's own (IndexFile::made_here) the ranges are as the library keeps them and not checked.
int locate(const char* key, int key_len, bool stop_at_match);

// Inserts `e` after the current position of the current level, splitting blocks upward.
// Returns 1; *split tells whether a block was split (the position was then rebuilt by a
// descent for e's key).
int insert_at_position(const IndexEntry& e, bool* split);

// Whether putting an entry of `size` bytes at the insertion place of trail[level] - after
// first removing the entry at that offset when `replacing` - would split every block from
// that level up to the root. Visits the blocks on the way (current_block changes).
bool split_reaches_root(int level, int size, bool replacing);

}  // namespace kz::index_internal
