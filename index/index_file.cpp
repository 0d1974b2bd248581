// Block I/O, the shared block cache, the free chain, and creating, opening and closing files.
#include <algorithm>
#include <array>
#include <cassert>
#include <cstdio>
#include <limits>

#include "index/index_internal.h"
#include "platform/file.h"
#include "platform/program_exit.h"

namespace kz {
namespace index_internal {

LibraryState library;

namespace {

const char* const kMessages[] = {
    "ERROR - CANNOT OPEN/CLOSE FILE",
    "ERROR WHILE READING FILE",
    "ERROR WHILE WRITING FILE",
};

void init_cache_once() {
    if (library.cache_ready) return;
    for (CacheSlot& s : library.block_cache) {
        s.dirty = 0;
        s.owner = 0;
        s.owner_handle = -1;
        s.block.position = kIndexNoBlock;
    }
    library.current_slot = 0;
    library.prints_on = index_layout::make_print_key(library.print_key);
    library.cache_ready = true;
}

// `owner` is the slot's file when the caller has it at hand (nullptr otherwise: the block is
// written with a write call).
void write_slot_back(CacheSlot& s, IndexFile* owner) {
    write_block_at(owner, s.owner_handle, s.block.position, s.block, s.last_entry, s.landmarks);
    s.dirty = 0;
}

void write_header(IndexFile& f) {
    std::uint8_t bytes[kIndexHeaderSize];
    index_layout::encode_header(f.root, f.free_head, f.height, bytes);
    write_index_at(&f, f.handle, 0, bytes, sizeof bytes);
}

// A fresh identity for an opened file; never 0, the "no owner" of a slot.
std::uint32_t next_identity() {
    if (++library.last_identity == 0) ++library.last_identity;
    return library.last_identity;
}

// The start of the file's first whole block past its end: the file's length, or the next
// block boundary when a partly written block ends it.
std::int64_t end_of_blocks(std::int64_t length) {
    if (length <= kIndexFirstBlock) return kIndexFirstBlock;
    const std::int64_t blocks = (length - kIndexFirstBlock + kIndexBlockSize - 1) / kIndexBlockSize;
    return kIndexFirstBlock + blocks * kIndexBlockSize;
}

}  // namespace

void index_fatal(int message, std::int32_t position) {
    std::array<char, 96> line{};
    (void)std::snprintf(line.data(), line.size(), "%s - Record Number %ld", kMessages[message],
                        static_cast<long>(position));  // the messages are short: it fits
    std::printf("\n  %s\n", line.data());
    (void)std::fflush(stdout);  // console output: nowhere to report its own failure
    // The line is the end's reason for an exit handler that logs it (the door's call log).
    kz::platform::exit_program_for(1, line.data());
}

// Positions printed by the fatal line are the file's 32-bit positions.
static std::int32_t printable(std::int64_t position) {
    return position > std::numeric_limits<std::int32_t>::max()
               ? -1
               : static_cast<std::int32_t>(position);
}

// One transfer at the position: the seek and the read (or write) are one step, and a
// shortfall in either is the same failure.
void read_at(int handle, std::int64_t position, void* buffer, std::size_t n) {
    if (platform::read_file_at(handle, position, buffer, n) != static_cast<long>(n))
        index_fatal(kReadError, printable(position));
}

namespace {

// The view is made at least twice the file's length, so that a growing file is mapped again
// only each time it has doubled; never smaller than this.
constexpr std::int64_t kSmallestView = std::int64_t{64} * 1024;

}  // namespace

void map_index(IndexFile& f) {
    platform::unmap_file(f.map);
    if (!library.mapped_blocks) return;
    const std::int64_t size = std::max(kSmallestView, 2 * f.length);
    platform::map_file(f.handle, static_cast<std::size_t>(size), true, f.map);
}

// Whether [position, end) is bytes the file holds, inside a view that covers them, after mapping
// the file afresh when it has outgrown its view.
static bool in_view(IndexFile& f, std::int64_t position, std::int64_t end) {
    if (f.map.bytes == nullptr || position < 0 || end > f.length) return false;
    if (static_cast<std::uint64_t>(end) > f.map.size) map_index(f);
    return f.map.bytes != nullptr;
}

void read_index_at(std::int64_t position, void* buffer, std::size_t n) {
    IndexFile& f = *library.current_index;
    if (!in_view(f, position, position + static_cast<std::int64_t>(n))) {
        read_at(f.handle, position, buffer, n);
        return;
    }
    if (platform::read_mapped_at(f.handle, f.map, position, buffer, n) != static_cast<long>(n))
        index_fatal(kReadError, printable(position));
}

namespace {

// A block read from the view together with its fingerprint (read_mapped_with's context).
struct PrintedRead {
    IndexBlock* block;
    BlockPrint* print;
};

void read_printed(const std::uint8_t* bytes, std::size_t, void* context) {
    auto* read = static_cast<PrintedRead*>(context);
    *read->print = index_layout::copy_block_with_print(bytes, *read->block, library.print_key);
}

}  // namespace

void read_block_at(std::int32_t position, IndexBlock& b, BlockPrint* print) {
    IndexFile& f = *library.current_index;
    if (!in_view(f, position, position + kIndexBlockSize)) {
        std::uint8_t bytes[kIndexBlockSize];
        read_at(f.handle, position, bytes, sizeof bytes);
        if (print != nullptr) {
            *print = index_layout::copy_block_with_print(bytes, b, library.print_key);
        } else {
            index_layout::decode_block(bytes, b);
        }
        return;
    }
    if (print != nullptr) {
        PrintedRead read{&b, print};
        if (platform::read_mapped_with(f.handle, f.map, position, kIndexBlockSize, read_printed,
                                       &read) != kIndexBlockSize)
            index_fatal(kReadError, printable(position));
        return;
    }
    // The entries go straight into the block; only the head is decoded.
    std::uint8_t head[index_layout::kBlockHeadSize];
    if (platform::read_mapped_split(f.handle, f.map, position, head, sizeof head, b.entries,
                                    sizeof b.entries) != kIndexBlockSize)
        index_fatal(kReadError, printable(position));
    index_layout::decode_block_head(head, b);
}

void write_index_at(IndexFile* f, int handle, std::int64_t position, const void* buffer,
                    std::size_t n) {
    if (f == nullptr || !in_view(*f, position, position + static_cast<std::int64_t>(n))) {
        write_at(handle, position, buffer, n);
        return;
    }
    if (platform::write_mapped_at(f->handle, f->map, position, buffer, n) != static_cast<long>(n))
        index_fatal(kWriteError, printable(position));
}

namespace {

// The place of the block at `position` in an open file's fingerprints.
// REQUIRES: an aligned block position.
std::size_t print_place(std::int32_t position) {
    assert(index_layout::is_aligned_block_position(position));
    return static_cast<std::size_t>((position - kIndexFirstBlock) / kIndexBlockSize);
}

// Remembers `b`'s fingerprint as the bytes at `position` of `f`: bytes that fetch_block takes
// (at their own position, not a free block, sound), or, for a free block, forgets what it knew.
// The library keeps every block it changes sound, so a block it writes needs no check here.
// The last entry and the landmarks are measured when the caller does not know them, so that
// the next read of these bytes has them.
void renew_print(IndexFile& f, std::int32_t position, const IndexBlock& b, int last_entry,
                 const Landmarks& marks) {
    if (!library.prints_on) return;
    const std::size_t place = print_place(position);
    if (b.leftmost == kIndexFreeMark) {
        if (place < f.prints.size()) f.prints[place] = BlockPrint{};
        return;
    }
    assert(b.position == position &&
           index_layout::block_is_sound(b, index_layout::key_order(f.allow_duplicates != 0)));
    if (place >= f.prints.size()) f.prints.resize(place + 1);
    BlockPrint& print = f.prints[place];
    print = index_layout::block_print(b, library.print_key);
    if (last_entry >= 0 && index_layout::known(marks)) {
        assert(last_entry == index_layout::last_entry(b));
        assert(index_layout::landmarks_fit(b, marks));
        print.last_entry = static_cast<std::int16_t>(last_entry);
        print.landmarks = marks;
        return;
    }
    index_layout::EntryTable table;
    index_layout::measure_entries(b, table);
    print.last_entry = table.count > 0 ? table.offsets[table.count - 1] : std::int16_t{-1};
    print.landmarks = index_layout::landmarks_of(table);
}

// Whether the block just read from `position` of `f`, whose fingerprint is `loaded`, holds the
// bytes this open last wrote or checked there.
bool known_print(const IndexFile& f, std::int32_t position, const BlockPrint& loaded) {
    if (!library.prints_on) return false;
    const std::size_t place = print_place(position);
    if (place >= f.prints.size()) return false;
    const BlockPrint& known = f.prints[place];
    if (known.first == 0 && known.second == 0) return false;
    return index_layout::same_print(known, loaded);
}

// Keeps `print` as the fingerprint of the block at `position` of `f`, just read and checked.
void keep_print(IndexFile& f, std::int32_t position, const BlockPrint& print) {
    if (!library.prints_on) return;
    const std::size_t place = print_place(position);
    if (place >= f.prints.size()) f.prints.resize(place + 1);
    f.prints[place] = print;
}

}  // namespace

void write_block_at(IndexFile* f, int handle, std::int32_t position, const IndexBlock& b,
                    int last_entry, const Landmarks& marks) {
    if (f != nullptr) renew_print(*f, position, b, last_entry, marks);
    if (f != nullptr && in_view(*f, position, position + kIndexBlockSize)) {
        // The entries go straight from the block; only the head is encoded.
        std::uint8_t head[index_layout::kBlockHeadSize];
        index_layout::encode_block_head(b, head);
        if (platform::write_mapped_split(f->handle, f->map, position, head,
                                         index_layout::kBlockHeadSize, b.entries,
                                         sizeof b.entries) != kIndexBlockSize)
            index_fatal(kWriteError, printable(position));
        return;
    }
    std::uint8_t bytes[kIndexBlockSize];
    index_layout::encode_block(b, bytes);
    write_at(handle, position, bytes, sizeof bytes);
}

void write_at(int handle, std::int64_t position, const void* buffer, std::size_t n) {
    if (platform::write_file_at(handle, position, buffer, n) != static_cast<long>(n))
        index_fatal(kWriteError, printable(position));
}

void write_block_now(const IndexBlock& b) {
    IndexFile& f = *library.current_index;
    write_block_at(&f, f.handle, b.position, b);
    if (b.position + kIndexBlockSize > f.length) f.length = b.position + kIndexBlockSize;
}

void visit_level(int level, std::int32_t position) {
    IndexFile& f = *library.current_index;
    if (level >= kIndexMaxLevels) index_fatal(kReadError, position);
    // A block met again on its own way down (a child leading back up) would be changed at two
    // levels at once. Level 0 is skipped: the root's position field means nothing.
    for (int above = 1; above < level; ++above)
        if (f.trail[above].block == position) index_fatal(kReadError, position);
    if (level == 0) {
        library.current_block = &f.root;
    } else {
        fetch_block(position);
    }
    f.trail[level].block = library.current_block->position;
}

namespace {

// Starts bringing into the processor's cache the block at `position` and, when the slot the
// load will take holds a changed block of the same file, the bytes that block goes back to: the
// write-back and the load then wait for memory side by side rather than one after the other.
void prefetch_load(const IndexFile& f, std::int32_t position) {
    if (f.map.bytes == nullptr || position + std::int64_t{kIndexBlockSize} > f.length) return;
    platform::prefetch_mapped(f.map, position, kIndexBlockSize, false);
    const CacheSlot& next = library.block_cache[(library.current_slot + 1) % kIndexCacheSlots];
    if (next.dirty && next.owner == f.identity)
        platform::prefetch_mapped(f.map, next.block.position, kIndexBlockSize, true);
}

}  // namespace

void fetch_block(std::int32_t position) {
    IndexFile& f = *library.current_index;
    for (int s = 0; s < kIndexCacheSlots; ++s) {
        CacheSlot& slot = library.block_cache[s];
        if (slot.owner == f.identity && slot.block.position == position) {
            library.current_slot = s;
            library.current_block = &slot.block;
            return;
        }
    }
    if (!index_layout::is_block_position(position, f.length)) index_fatal(kReadError, position);
    prefetch_load(f, position);
    const int s = take_slot();
    library.current_slot = s;
    IndexBlock& b = library.block_cache[s].block;
    BlockPrint loaded;
    read_block_at(position, b, library.prints_on ? &loaded : nullptr);
    // A block that is not where it says it is, a free block, or one whose bytes would lead
    // outside itself ends the program here, before anything trusts it. A child beyond the
    // file's end is found when the child itself is fetched, and named by its own position.
    CacheSlot& slot = library.block_cache[s];
    if (b.position != position || b.leftmost == kIndexFreeMark) {
        release_slot(s);
        index_fatal(kReadError, position);
    }
    if (known_print(f, position, loaded)) {
        slot.entries.count = 0;  // measured as it is searched
        const BlockPrint& known = f.prints[print_place(position)];
        slot.last_entry = known.last_entry;
        slot.landmarks = known.landmarks;
    } else {
        // Bytes this open did not write there: another hand has been at the file.
        f.made_here = false;
        if (!index_layout::block_is_sound(b, index_layout::key_order(f.allow_duplicates != 0),
                                          &slot.entries)) {
            release_slot(s);
            index_fatal(kReadError, position);
        }
        const int count = slot.entries.count;
        slot.last_entry = count > 0 ? slot.entries.offsets[count - 1] : std::int16_t{-1};
        slot.landmarks = index_layout::landmarks_of(slot.entries);
        loaded.last_entry = slot.last_entry;
        loaded.landmarks = slot.landmarks;
        keep_print(f, position, loaded);
    }
    library.current_block = &b;
}

index_layout::EntryTable& current_entries() {
    IndexFile& f = *library.current_index;
    if (library.current_block == &f.root) {
        if (library.root_entries_owner != f.identity) {
            library.root_entries.count = 0;
            library.root_entries_owner = f.identity;
        }
        return library.root_entries;
    }
    CacheSlot& slot = library.block_cache[library.current_slot];
    assert(library.current_block == &slot.block);
    return slot.entries;
}

const Landmarks& current_landmarks() {
    static const Landmarks none;
    CacheSlot& slot = library.block_cache[library.current_slot];
    return library.current_block == &slot.block ? slot.landmarks : none;
}

int current_last_entry() {
    const IndexBlock& b = *library.current_block;
    CacheSlot& slot = library.block_cache[library.current_slot];
    const bool cached = library.current_block == &slot.block;
    if (cached && slot.last_entry >= 0) {
        assert(slot.last_entry == index_layout::last_entry(b));
        return slot.last_entry;
    }
    const int last = index_layout::find_last_entry(b);
    if (cached && last >= 0) {
        slot.last_entry = static_cast<std::int16_t>(last);
        // An unchanged slot holds the bytes its fingerprint was taken of (read or written).
        IndexFile& f = *library.current_index;
        const std::size_t place = print_place(b.position);
        if (slot.dirty == 0 && library.prints_on && place < f.prints.size())
            f.prints[place].last_entry = slot.last_entry;
    }
    return last;
}

void mark_dirty() {
    if (library.current_block == &library.current_index->root) {
        root_changed();
        return;
    }
    mark_slot_changed(library.current_slot);
}

void mark_slot_changed(int slot) {
    library.block_cache[slot].dirty = 1;
    library.block_cache[slot].entries.count = 0;
    library.block_cache[slot].last_entry = -1;
    library.block_cache[slot].landmarks = Landmarks{};
}

void root_changed() {
    library.root_entries_owner = 0;
}

int take_slot() {
    const int s = (library.current_slot + 1) % kIndexCacheSlots;
    CacheSlot& slot = library.block_cache[s];
    IndexFile* const current = library.current_index;
    if (slot.dirty) write_slot_back(slot, slot.owner == current->identity ? current : nullptr);
    slot.owner = library.current_index->identity;
    slot.owner_handle = library.current_index->handle;
    slot.dirty = 0;
    slot.entries.count = 0;
    slot.last_entry = -1;
    slot.landmarks = Landmarks{};
    return s;
}

void release_slot(int s) {
    CacheSlot& slot = library.block_cache[s];
    slot.dirty = 0;
    slot.owner = 0;
    slot.owner_handle = -1;
    slot.block.position = kIndexNoBlock;
    slot.entries.count = 0;
    slot.last_entry = -1;
    slot.landmarks = Landmarks{};
}

std::int32_t allocate_block() {
    IndexFile& f = *library.current_index;
    if (f.free_head != kIndexNoBlock) {
        const std::int32_t p = f.free_head;
        // The chain's next link, and the free mark that shows the block really is free (a
        // damaged chain must not hand out a block that is in use).
        std::uint8_t bytes[index_layout::kBlockHeadSize];
        read_index_at(p, bytes, sizeof bytes);
        IndexBlock head;
        index_layout::decode_block_head(bytes, head);
        const std::int32_t next = head.position;
        if (head.leftmost != kIndexFreeMark ||
            (next != kIndexNoBlock && !index_layout::is_block_position(next, f.length)))
            index_fatal(kReadError, p);
        f.free_head = next;
        return p;
    }
    const std::int64_t end = end_of_blocks(f.length);
    if (end + kIndexBlockSize > std::numeric_limits<std::int32_t>::max())
        index_fatal(kWriteError, -1);
    return static_cast<std::int32_t>(end);
}

void free_block(IndexBlock& b, std::int32_t p) {
    IndexFile& f = *library.current_index;
    b.leftmost = kIndexFreeMark;
    b.position = f.free_head;
    write_block_at(&f, f.handle, p, b);
    f.free_head = p;
}

}  // namespace index_internal

using namespace index_internal;

namespace {

void reset_position(IndexFile& f, int allow_duplicates) {
    f.allow_duplicates = static_cast<std::int16_t>(allow_duplicates != 0);
    f.level = 0;
    for (PathStep& step : f.trail) step = PathStep{};
}

}  // namespace

int index_create(std::string_view name, IndexFile& f, int allow_duplicates) {
    init_cache_once();
    library.current_index = &f;
    const int fd =
        platform::open_file(name, platform::Access::read_write, platform::Create::truncate);
    if (fd < 0) index_fatal(kCannotOpen, 0);
    f.handle = fd;
    f.identity = next_identity();
    root_changed();
    f.prints.clear();
    reset_position(f, allow_duplicates);
    f.made_here = true;
    f.root = IndexBlock{};
    f.root.position = 0;
    f.root.used = 0;
    f.root.leftmost = kIndexNoBlock;
    f.free_head = kIndexNoBlock;
    f.height = 1;
    std::uint8_t bytes[kIndexHeaderSize];
    index_layout::encode_header(f.root, f.free_head, f.height, bytes);
    write_at(f.handle, 0, bytes, sizeof bytes);
    f.length = kIndexHeaderSize;
    map_index(f);
    index_first(f);
    return 1;
}

int index_open(std::string_view name, IndexFile& f, int allow_duplicates) {
    init_cache_once();
    library.current_index = &f;
    const int fd = platform::open_file(name, platform::Access::read_write, platform::Create::never);
    if (fd < 0) index_fatal(kCannotOpen, 0);
    f.handle = fd;
    f.identity = next_identity();
    root_changed();
    f.prints.clear();
    reset_position(f, allow_duplicates);
    f.made_here = false;
    std::uint8_t bytes[kIndexHeaderSize];
    read_at(f.handle, 0, bytes, sizeof bytes);
    f.length = platform::file_length(fd);
    if (f.length < kIndexHeaderSize) index_fatal(kReadError, 0);
    index_layout::decode_header(bytes, f.root, f.free_head, f.height);
    if (!index_layout::block_is_sound(f.root, index_layout::key_order(f.allow_duplicates != 0)) ||
        (f.free_head != kIndexNoBlock && !index_layout::is_block_position(f.free_head, f.length)))
        index_fatal(kReadError, 0);
    map_index(f);
    index_first(f);
    return 1;
}

int index_close(IndexFile& f) {
    write_header(f);
    for (CacheSlot& s : library.block_cache) {
        if (s.owner != f.identity) continue;
        if (s.dirty) write_slot_back(s, &f);
        s.block.position = kIndexNoBlock;
    }
    platform::unmap_file(f.map);
    std::vector<BlockPrint>{}.swap(f.prints);
    const int closed = platform::close_file(f.handle);
    f.handle = -1;
    if (closed < 0) index_fatal(kWriteError, 0);
    return 1;
}

}  // namespace kz
