// Searching, walking and inserting: the descent, block splits and root growth.
#include <cassert>
#include <cstring>

#include "index/index_internal.h"

namespace kz {
namespace index_internal {

using namespace index_layout;

namespace {

// The lengths of keys a search of one block met on its way, so that the descent's check of
// the ranges need not measure them again: the first entry's, the entry's at the offset taken,
// and the following entry's (-1 for each where there is none).
struct ScanLengths {
    int first = -1;
    int taken = -1;
    int next = -1;
};

// `lengths` for a search of the current block that took entry `taken` of its entry table (-1:
// before the first entry). The table holds every entry up to the taken one; the one after it
// is measured, and joins the table, when the table does not hold it yet.
void scan_lengths(const IndexBlock& b, EntryTable& table, int taken, ScanLengths& lengths) {
    lengths.first = table.count > 0 ? table.key_lengths[0] : -1;
    lengths.taken = taken >= 0 ? table.key_lengths[taken] : -1;
    const int next = taken + 1;
    if (next < table.count) {
        lengths.next = table.key_lengths[next];
        return;
    }
    assert(next == table.count);
    const int after =
        taken >= 0 ? table.offsets[taken] + kEntryFixed + table.key_lengths[taken] : 0;
    if (after >= b.used) return;
    lengths.next = entry_key_length(b, after);
    table.offsets[next] = static_cast<std::int16_t>(after);
    table.key_lengths[next] = static_cast<std::uint8_t>(lengths.next);
    table.count = next + 1;
    if (lengths.first < 0) lengths.first = lengths.next;
}

// Where a walk through the current block for `key` may start: at or after `from` (the end of
// the entries the table holds), after the last landmark at or after `from` whose key is before
// `key`. Returns that landmark's offset with its key's length, or -1 when the walk starts at
// `from`. The three landmarks are compared whatever their answers, so that no branch waits on
// each; the keys ascend, so the landmarks before `key` come first.
int landmark_before(const IndexBlock& b, const Landmarks& marks, const char* key, int key_len,
                    int from, int& length) {
    if (!known(marks) || marks.at[kIndexLandmarks - 1] < from) return -1;
    assert(landmarks_fit(b, marks));
    int lengths[kIndexLandmarks];
    int before = 0;
    for (int k = 0; k < kIndexLandmarks; ++k) {
        const int o = marks.at[k];
        lengths[k] = entry_key_length(b, o);
        before += compare_keys(key, key_len, entry_key(b, o), lengths[k]) > 0 ? 1 : 0;
    }
    if (before == 0 || marks.at[before - 1] < from) return -1;
    length = lengths[before - 1];
    return marks.at[before - 1];
}

// Searches the current block for `key`: 0 when an equal entry exists (the offset names the
// first of them), otherwise nonzero with the offset at the last smaller entry (-1 when none):
// the place a walk from the first entry stops. A key not after the last entry of the block's
// entry table is found in the table by halving (the keys are in order, so the first entry not
// smaller than the key is the one the walk stops at); a key after it is sought by walking on
// from there, or from the last landmark before the key when that lies further on: the entries
// walked past join the table when the walk went on from its end.
int search_block(const char* key, int key_len, ScanLengths& lengths) {
    const IndexBlock& b = block();
    EntryTable& table = current_entries();
    const auto key_at = [&](int i) {
        const int o = table.offsets[i];
        assert(entry_key_length(b, o) == table.key_lengths[i]);
        return compare_keys(key, key_len, entry_key(b, o), table.key_lengths[i]);
    };
    int known = table.count;
    const int against_last = known > 0 ? key_at(known - 1) : 1;
    if (against_last <= 0) {
        // The first entry not smaller than the key lies in [low, high].
        int low = 0;
        int high = known - 1;
        while (low < high) {
            const int middle = static_cast<int>(static_cast<unsigned>(low + high) / 2);
            if (key_at(middle) > 0) {
                low = middle + 1;
            } else {
                high = middle;
            }
        }
        const int result = (low == known - 1 ? against_last : key_at(low)) == 0 ? 0 : -1;
        const int taken = result == 0 ? low : low - 1;  // the entry of the table taken
        here().offset = static_cast<std::int16_t>(taken >= 0 ? table.offsets[taken] : -1);
        scan_lengths(b, table, taken, lengths);
        return result;
    }
    // The entry the offset names, with its key's length (-1 and -1: none).
    int taken = known > 0 ? table.offsets[known - 1] : -1;
    int taken_length = known > 0 ? table.key_lengths[known - 1] : -1;
    int o = known > 0 ? taken + kEntryFixed + taken_length : 0;
    int mark_length = 0;
    const int mark = landmark_before(b, current_landmarks(), key, key_len, o, mark_length);
    const bool joins = mark < 0;
    if (!joins) {
        taken = mark;
        taken_length = mark_length;
        o = mark + kEntryFixed + mark_length;
    }
    int result = 1;
    lengths.next = -1;
    while (o < b.used) {
        const int n = entry_key_length(b, o);
        if (joins) {
            // At least 9 bytes an entry keeps the count within the table.
            table.offsets[known] = static_cast<std::int16_t>(o);
            table.key_lengths[known] = static_cast<std::uint8_t>(n);
            ++known;
        }
        const int c = compare_keys(key, key_len, entry_key(b, o), n);
        if (c > 0) {
            taken = o;
            taken_length = n;
            o += kEntryFixed + n;
            continue;
        }
        if (c < 0) {
            result = -1;
            lengths.next = n;
            break;
        }
        result = 0;
        taken = o;
        taken_length = n;
        // The entry after the one found, for the range of the child between them.
        const int after = o + kEntryFixed + n;
        if (after < b.used) {
            lengths.next = entry_key_length(b, after);
            if (joins) {
                table.offsets[known] = static_cast<std::int16_t>(after);
                table.key_lengths[known] = static_cast<std::uint8_t>(lengths.next);
                ++known;
            }
        }
        break;
    }
    if (joins) table.count = known;
    here().offset = static_cast<std::int16_t>(taken);
    lengths.taken = taken_length;
    lengths.first =
        table.count > 0 ? table.key_lengths[0] : (b.used > 0 ? entry_key_length(b, 0) : -1);
    return result;
}

// The block's new right half takes the entries from the split point on; returns the entry that
// goes up to the parent. Called when `pending` does not fit in the current block, whose trail
// offset is the insertion offset.
IndexEntry split_block(const IndexEntry& pending) {
    IndexBlock& left = block();
    const int insert_at = here().offset;
    // 1. The split point: the entry covering byte used / 2 + 3. It goes up as the separator,
    //    unless the pending entry would stand right there: then the pending entry goes up.
    const int split_at = entry_before(left, left.used / 2 + 4);
    IndexEntry separator;
    if (split_at == insert_at) {
        separator = pending;
    } else {
        copy_entry(left, split_at, separator);
        remove_entry(left, split_at);
    }
    // 2. The entries from the split point on move into a new block, which the separator's
    //    child leads to and whose leftmost child is the separator's old one.
    const std::int32_t position = allocate_block();
    const int slot = take_slot();
    library.last_split_slot = slot;
    IndexBlock& right = library.block_cache[slot].block;
    const int moved = left.used - split_at;
    right.position = position;
    right.used = static_cast<std::int16_t>(moved);
    right.leftmost = separator.child;
    std::memcpy(right.entries, left.entries + split_at, static_cast<std::size_t>(moved));
    std::memset(right.entries + moved, 0, sizeof right.entries - static_cast<std::size_t>(moved));
    left.used = static_cast<std::int16_t>(split_at);
    separator.child = position;
    // 3. The pending entry into the half it belongs to (the right half's offsets start after
    //    the separator that left it).
    if (insert_at < split_at) {
        place_entry(left, insert_at, pending);
    } else if (insert_at > split_at) {
        place_entry(right, insert_at - split_at - entry_size(separator), pending);
    }
    // 4. The new block reaches the file at once.
    write_block_now(right);
    return separator;
}

// The root was split: its remaining content moves to a new block left of the separator, and
// the root keeps the separator alone.
void grow_root(const IndexEntry& separator) {
    IndexFile& f = index();
    IndexBlock& m = library.block_cache[library.last_split_slot].block;
    const std::int32_t position = allocate_block();
    m = f.root;
    m.position = position;
    mark_slot_changed(library.last_split_slot);
    write_block_now(m);
    f.root.leftmost = position;
    f.root.used = 0;
    place_entry(f.root, 0, separator);
    root_changed();
    f.trail[0].offset = 0;
    f.level = 0;
    ++f.height;
}

// The trail offset must name a real entry here, neither -1 nor the block's used length.
void copy_here(IndexEntry& e) {
    copy_entry(block(), here().offset, e);
}

// One end of the range of keys that the next block of a descent may hold: the key of an entry
// the way down passed. It points into that entry's block while the block is sure to stay in
// its cache slot (the root, or the block the descent is in, through the next fetch), and into
// its own copy once the descent goes further down without replacing it.
struct Bound {
    const char* key = nullptr;  // none on this side
    int length = 0;
    bool stays = false;  // `key` is in the root image or in `copy`
    char copy[kIndexKeyField];
};

void set_bound(Bound& bound, const IndexBlock& b, int o, int length, bool in_root) {
    bound.key = entry_key(b, o);
    bound.length = length;
    bound.stays = in_root;
}

// Copies a bound out of its block before the descent fetches a block that may take its slot.
void keep_bound(Bound& bound) {
    if (bound.key == nullptr || bound.stays) return;
    std::memcpy(bound.copy, bound.key, static_cast<std::size_t>(bound.length));
    bound.key = bound.copy;
    bound.stays = true;
}

// Whether the current block's keys lie after `low` and before `high`; `first_length` is the
// length of its first key (-1: the block is empty). The block's own keys ascend
// (block_is_sound), so its first and last keys tell. `out_of_order` is what a compare of two
// keys in order may not reach: 0 strictly ascending, 1 with duplicates.
bool inside_bounds(const Bound& low, const Bound& high, int first_length, int out_of_order) {
    const IndexBlock& b = block();
    if (first_length < 0) return true;
    if (low.key != nullptr &&
        compare_keys(low.key, low.length, entry_key(b, 0), first_length) >= out_of_order)
        return false;
    if (high.key != nullptr) {
        // The last entry from the entry table when the table reaches the block's end.
        const EntryTable& table = current_entries();
        const int known = table.count - 1;
        const bool whole =
            known >= 0 && table.offsets[known] + kEntryFixed + table.key_lengths[known] == b.used;
        const int last = whole ? table.offsets[known] : current_last_entry();
        const int n = whole ? table.key_lengths[known] : entry_key_length(b, last);
        if (compare_keys(entry_key(b, last), n, high.key, high.length) >= out_of_order)
            return false;
    }
    return true;
}

}  // namespace

int locate(const char* key, int key_len, bool stop_at_match) {
    IndexFile& f = index();
    const int out_of_order = f.allow_duplicates != 0 || library.successor_twice ? 1 : 0;
    // In a file of the open's own blocks the ranges need no check, nor their bounds kept.
    const bool own_blocks = f.made_here;
    Bound low;
    Bound high;
    std::int32_t p = 0;
    int found = 0;
    for (int depth = 0;; ++depth) {
        f.level = static_cast<std::int16_t>(depth);
        visit_level(depth, p);
        // A block of other bytes met on the way: the descent again, with every range checked.
        if (own_blocks && !f.made_here) return locate(key, key_len, stop_at_match);
        ScanLengths lengths;
        if (search_block(key, key_len, lengths) == 0) found = 1;
        if (depth > 0 && !own_blocks && !inside_bounds(low, high, lengths.first, out_of_order))
            index_fatal(kReadError, p);
        if (found && stop_at_match) return 1;
        const int o = f.trail[depth].offset;
        p = o == -1 ? block().leftmost : entry_child(block(), o);
        if (p == kIndexNoBlock) break;
        if (own_blocks) continue;
        // The child's range: after the entry passed, before the next (else the block's own).
        if (o >= 0) {
            set_bound(low, block(), o, lengths.taken, depth == 0);
        } else {
            keep_bound(low);
        }
        if (lengths.next >= 0) {
            const int next = o < 0 ? 0 : o + kEntryFixed + lengths.taken;
            set_bound(high, block(), next, lengths.next, depth == 0);
        } else {
            keep_bound(high);
        }
    }
    return found;
}

int insert_at_position(const IndexEntry& e, bool* split) {
    IndexFile& f = index();
    IndexEntry pending = e;
    *split = false;
    for (;;) {
        const int o = here().offset;
        here().offset = static_cast<std::int16_t>(o >= 0 ? o + entry_size(block(), o) : 0);
        CacheSlot& slot = library.block_cache[library.current_slot];
        const bool cached = library.current_block == &slot.block;
        const int last = cached ? slot.last_entry : -1;
        Landmarks marks = cached ? slot.landmarks : Landmarks{};
        mark_dirty();
        if (block().used + entry_size(pending) <= kIndexEntryArea) {
            const int at = here().offset;
            place_entry(block(), at, pending);
            // The entry went in after the last one, or moved the last one up by its size; the
            // landmarks from it on moved with it.
            if (last >= 0)
                slot.last_entry =
                    static_cast<std::int16_t>(at > last ? at : last + entry_size(pending));
            if (cached) {
                landmarks_after_insertion(marks, at, entry_size(pending));
                slot.landmarks = marks;
            }
            if (*split) locate(e.key, key_length(e), false);
            return 1;
        }
        *split = true;
        const IndexEntry separator = split_block(pending);
        pending = separator;
        --f.level;
        if (f.level < 0) {
            grow_root(separator);
            locate(e.key, key_length(e), false);
            return 1;
        }
        visit_level(f.level, f.trail[f.level].block);
    }
}

// Plays the splits through without changing the tree, for a new entry of the given size. With
// replacing set, the entry at the trail offset is first taken out and the new one goes in its
// place. Visits other blocks, so the caller must make its own block current again.
bool split_reaches_root(int level, int size, bool replacing) {
    IndexFile& f = index();
    visit_level(level, f.trail[level].block);
    // A copy, so that removing the replaced entry leaves the cached block as it was.
    IndexBlock b = block();
    int c;
    if (replacing) {
        c = f.trail[level].offset;
        remove_entry(b, c);
    } else {
        const int o = f.trail[level].offset;
        c = o >= 0 ? o + entry_size(b, o) : 0;
    }
    for (;;) {
        if (b.used + size <= kIndexEntryArea) return false;
        const int d = entry_before(b, b.used / 2 + 4);
        // Same choice as in split_block: the entry at the split point goes up, unless the new one
        // falls exactly there and goes up with its own size.
        if (d != c) size = entry_size(b, d);
        if (level == 0) return true;
        --level;
        visit_level(level, f.trail[level].block);
        b = block();
        const int o = f.trail[level].offset;
        c = o >= 0 ? o + entry_size(b, o) : 0;
    }
}

}  // namespace index_internal

using namespace index_internal;
using namespace index_layout;

// On a match, which may be in an inner block, e is overwritten with the stored entry. On 0, e is
// unchanged and the position lies just before where the key would be.
int index_find(IndexEntry& e, IndexFile& f) {
    library.current_index = &f;
    if (locate(e.key, key_length(e), true) == 0) return 0;
    copy_here(e);
    return 1;
}

int index_find_ge(IndexEntry& e, IndexFile& f) {
    library.current_index = &f;
    if (locate(e.key, key_length(e), true) == 1) {
        copy_here(e);
        return 1;
    }
    // A separate entry, so that e keeps the caller's key when nothing greater exists.
    IndexEntry next;
    if (index_next(next, f) == -2) return -2;
    e = next;
    return 0;
}

// Returns 1 when inserted, 0 when the key exists and duplicates are not allowed, and -1 when the
// key is too long or the tree may not grow.
int index_insert(IndexEntry& e, IndexFile& f) {
    library.current_index = &f;
    const int n = key_length(e);
    if (n > kIndexMaxKeyLength) return -1;
    if (locate(e.key, n, false) == 1 && f.allow_duplicates == 0) return 0;
    const int leaf_level = f.level;
    // A tree already 8 levels deep may not grow: refuse the key rather than split the root.
    if (leaf_level + 1 >= kIndexMaxLevels) {
        const bool grows = split_reaches_root(leaf_level, kEntryFixed + n, false);
        f.level = static_cast<std::int16_t>(leaf_level);
        visit_level(leaf_level, f.trail[leaf_level].block);
        if (grows) return -1;
    }
    // New entries go into a leaf, and a descent recognises a leaf by the missing child.
    e.child = kIndexNoBlock;
    bool split;
    return insert_at_position(e, &split);
}

// Leaves the position before the first entry of the leftmost leaf, so that index_next delivers the
// first entry.
int index_first(IndexFile& f) {
    library.current_index = &f;
    library.current_block = &f.root;
    f.trail[0].block = 0;
    f.trail[0].offset = -1;
    f.level = 0;
    while (block().leftmost != kIndexNoBlock) {
        ++f.level;
        visit_level(f.level, block().leftmost);
        here().offset = -1;
    }
    return 1;
}

// Leaves the position behind the last entry of the rightmost leaf, so that index_prev delivers the
// last entry. The levels above stay at the entries descended through.
int index_last(IndexFile& f) {
    library.current_index = &f;
    library.current_block = &f.root;
    f.trail[0].block = 0;
    f.level = 0;
    if (f.root.used > 0) {
        for (;;) {
            here().offset = static_cast<std::int16_t>(last_entry(block()));
            const std::int32_t child =
                here().offset < 0 ? block().leftmost : entry_child(block(), here().offset);
            if (child == kIndexNoBlock) break;
            ++f.level;
            visit_level(f.level, child);
        }
    }
    here().offset = block().used;
    return 1;
}

// The successor of an entry with a child is the first entry of that child's subtree; in a leaf it
// is the next entry. At the end of a block the walk climbs, and the parent's next entry follows.
// At the end of the tree it returns -2 and the position stays behind the last entry.
int index_next(IndexEntry& e, IndexFile& f) {
    library.current_index = &f;
    visit_level(f.level, here().block);
    int o = here().offset;
    // Behind the last entry, as index_last leaves it, there is no entry to read a child from.
    std::int32_t child =
        o < 0 ? block().leftmost : (o < block().used ? entry_child(block(), o) : kIndexNoBlock);
    while (child != kIndexNoBlock) {
        ++f.level;
        visit_level(f.level, child);
        here().offset = -1;
        child = block().leftmost;
    }
    here().offset = static_cast<std::int16_t>(step_forward(block(), here().offset));
    while (here().offset >= block().used) {
        if (f.level == 0) {
            index_last(f);
            return -2;
        }
        --f.level;
        visit_level(f.level, here().block);
        here().offset = static_cast<std::int16_t>(step_forward(block(), here().offset));
    }
    copy_here(e);
    return 1;
}

// Mirror of index_next: steps back one entry, then follows last entries down to a leaf. When
// nothing precedes, it returns -2 with the position before the first entry.
int index_prev(IndexEntry& e, IndexFile& f) {
    library.current_index = &f;
    visit_level(f.level, here().block);
    here().offset = static_cast<std::int16_t>(step_back(block(), here().offset));
    std::int32_t child = here().offset < 0 ? block().leftmost : entry_child(block(), here().offset);
    while (child != kIndexNoBlock) {
        ++f.level;
        visit_level(f.level, child);
        here().offset = static_cast<std::int16_t>(last_entry(block()));
        child = here().offset < 0 ? block().leftmost : entry_child(block(), here().offset);
    }
    // While climbing, no step back is needed: a parent's offset names the entry whose child was
    // just left, and that entry is itself the predecessor. An offset of -1 means the leftmost
    // child was left, so the climb continues.
    if (here().offset < 0) {
        while (f.level > 0 && here().offset < 0) --f.level;
        if (here().offset < 0) {
            index_first(f);
            return -2;
        }
        visit_level(f.level, here().block);
    }
    copy_here(e);
    return 1;
}

}  // namespace kz
