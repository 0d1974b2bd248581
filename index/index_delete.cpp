// Deleting: successor replacement, merging and borrowing between siblings, root collapse.
#include <cassert>
#include <cstring>

#include "index/index_internal.h"

namespace kz {
namespace index_internal {

using namespace index_layout;

namespace {

// Replaces the entry at the current position by `replacement`, keeping the replaced entry's
// child. Returns whether a block was split on the way (the position was then rebuilt for the
// replacement's key).
bool replace_entry(IndexEntry replacement) {
    IndexFile& f = index();
    visit_level(f.level, here().block);
    const int at = here().offset;
    replacement.child = entry_child(block(), at);
    mark_dirty();  // before the change: the insertion below trusts what the slot still knows
    remove_entry(block(), at);
    here().offset = static_cast<std::int16_t>(step_back(block(), at));
    bool split;
    insert_at_position(replacement, &split);
    return split;
}

// Rebuilds the trail from the root down to the block at `target`, which holds `key` somewhere
// in its range, and positions at offset 0 there. The descent tries every child whose key range
// can hold `key` (equal keys may sit on both sides of a separator), the rightmost first.
bool descend_to_block(const char* key, int key_len, std::int32_t target, int level,
                      std::int32_t position) {
    IndexFile& f = index();
    f.level = static_cast<std::int16_t>(level);
    visit_level(level, position);
    if (level > 0 && position == target) {
        here().offset = 0;
        return true;
    }
    if (block().leftmost == kIndexNoBlock) return false;
    // The block does not change during the search, so its entry offsets stay valid while
    // other blocks come and go in the cache. The table has room for every entry: each takes
    // at least 9 bytes of at most 1014 used ones. That bound rests on the checks every block
    // passed when it was read (fetch_block, and index_open for the root), which every change
    // in memory keeps; no bytes from the file reach this table unchecked.
    std::int16_t offsets[kIndexEntryArea / kEntryFixed + 1];
    int count = 0;
    for (int at = 0; at < block().used; at += entry_size(block(), at))
        offsets[count++] = static_cast<std::int16_t>(at);
    for (int j = count; j >= 0; --j) {
        // Child j lies between entry j - 1 and entry j.
        visit_level(level, position);
        const IndexBlock& here_block = block();
        if (j < count && compare_keys(key, key_len, entry_key(here_block, offsets[j]),
                                      entry_key_length(here_block, offsets[j])) > 0)
            continue;
        if (j > 0 && compare_keys(key, key_len, entry_key(here_block, offsets[j - 1]),
                                  entry_key_length(here_block, offsets[j - 1])) < 0)
            continue;
        const std::int32_t child =
            j == 0 ? here_block.leftmost : entry_child(here_block, offsets[j - 1]);
        f.trail[level].offset = j == 0 ? std::int16_t{-1} : offsets[j - 1];
        if (descend_to_block(key, key_len, target, level + 1, child)) return true;
    }
    return false;
}

// Whether replacing the separator at the current position by an entry of `size` bytes must be
// refused because it would add a ninth level. Leaves the current block where it was.
bool replacement_refused(int size) {
    if (!library.at_depth_limit) return false;
    IndexFile& f = index();
    const int level = f.level;
    const bool refused = split_reaches_root(level, size, true);
    visit_level(level, f.trail[level].block);
    return refused;
}

// What a rebalance does with an underfull block and its sibling.
enum class RebalanceStep { leave, merge, borrow };

// Chooses the step for the underfull block at `underfull` and its sibling at `sibling`, both
// at depth `level`, with a separator of `separator_size` bytes between them in the parent
// (whose offset already names the separator). A merge needs both blocks and the separator to
// fit below 1014 bytes; otherwise one entry is borrowed, but only when that leaves the
// underfull block smaller than its sibling was, and never when the borrowed entry, taking the
// separator's place, would need a ninth level. `sibling_is_right` says which of the sibling's
// entries a borrow moves: the first of a right sibling, the last of a left one.
RebalanceStep choose_step(int level, std::int32_t underfull, std::int32_t sibling,
                          int separator_size, bool sibling_is_right) {
    IndexFile& f = index();
    f.level = static_cast<std::int16_t>(level);
    visit_level(level, sibling);
    const int sibling_used = block().used;
    visit_level(level, underfull);
    const int underfull_used = block().used;
    const int together = underfull_used + separator_size + sibling_used;
    if (together >= kIndexEntryArea && underfull_used + separator_size >= sibling_used)
        return RebalanceStep::leave;
    if (together < kIndexEntryArea) return RebalanceStep::merge;
    visit_level(level, sibling);
    const int moved_size =
        sibling_is_right ? entry_size(block(), 0) : entry_size(block(), last_entry(block()));
    f.level = static_cast<std::int16_t>(level - 1);
    const bool refused = replacement_refused(moved_size);
    f.level = static_cast<std::int16_t>(level);
    return refused ? RebalanceStep::leave : RebalanceStep::borrow;
}

// The steps both rebalances are made of.

// The parent's separator at `separator_at`, with the parent's offset set to name it. REQUIRES:
// the parent (level - 1) is the current block.
IndexEntry take_separator(int level, int separator_at) {
    index().trail[level - 1].offset = static_cast<std::int16_t>(separator_at);
    IndexEntry separator;
    copy_entry(block(), separator_at, separator);
    return separator;
}

// The sibling's cached block, with the underfull block current after it. The sibling's slot
// pointer is held across the underfull block's fetch, which cannot take that slot (the rule at
// the cache, index_internal.h); `sibling_slot` receives the slot.
IndexBlock& fetch_sibling_then_underfull(int level, std::int32_t sibling, std::int32_t underfull,
                                         int& sibling_slot) {
    visit_level(level, sibling);
    sibling_slot = library.current_slot;
    IndexBlock& sibling_block = library.block_cache[sibling_slot].block;
    visit_level(level, underfull);
    assert(library.block_cache[sibling_slot].block.position == sibling);
    return sibling_block;
}

// A merge: the entries of `right_block` follow those of `left_block` (which holds the
// separator already), and `right_block`, at `right` in slot `right_slot`, is freed.
void merge_blocks(IndexBlock& left_block, IndexBlock& right_block, std::int32_t right,
                  int right_slot) {
    std::memcpy(left_block.entries + left_block.used, right_block.entries,
                static_cast<std::size_t>(right_block.used));
    left_block.used = static_cast<std::int16_t>(left_block.used + right_block.used);
    free_block(right_block, right);
    release_slot(right_slot);
}

// A borrow's last step: `moved` goes up into the parent in the separator's place.
void move_up(int level, const IndexEntry& moved) {
    index().level = static_cast<std::int16_t>(level - 1);
    replace_entry(moved);
}

// The underfull block at `underfull` with its right sibling, after the parent's separator at
// `separator_at`. The separator comes down to the underfull block's end; a merge then appends
// the sibling's entries and frees the sibling (1), a borrow moves the sibling's first entry up
// in the separator's place (0).
int rebalance_with_right(int level, std::int32_t underfull, int separator_at) {
    IndexEntry separator = take_separator(level, separator_at);
    const std::int32_t right = separator.child;
    if (right == underfull) index_fatal(kReadError, underfull);  // a block is not its own sibling
    const RebalanceStep step = choose_step(level, underfull, right, entry_size(separator), true);
    if (step == RebalanceStep::leave) return 0;

    int right_slot = 0;
    IndexBlock& right_block = fetch_sibling_then_underfull(level, right, underfull, right_slot);
    IndexBlock& underfull_block = block();
    separator.child = right_block.leftmost;
    place_entry(underfull_block, underfull_block.used, separator);
    mark_dirty();
    index().level = static_cast<std::int16_t>(level - 1);
    if (step == RebalanceStep::merge) {
        merge_blocks(underfull_block, right_block, right, right_slot);
        return 1;
    }
    IndexEntry first;
    copy_entry(right_block, 0, first);
    remove_entry(right_block, 0);
    right_block.leftmost = first.child;
    mark_slot_changed(right_slot);
    move_up(level, first);
    return 0;
}

// The underfull block at `underfull`, the parent's last child, with its left sibling, before
// the parent's separator at `separator_at`. The separator comes down to the underfull block's
// front; a merge then appends the underfull block's entries to the sibling and frees the
// underfull block (1), a borrow moves the sibling's last entry up in the separator's place (0).
int rebalance_with_left(int level, std::int32_t underfull, int separator_at) {
    const int before = step_back(block(), separator_at);
    const std::int32_t left = before < 0 ? block().leftmost : entry_child(block(), before);
    IndexEntry separator = take_separator(level, separator_at);
    if (left == underfull) index_fatal(kReadError, underfull);
    const RebalanceStep step = choose_step(level, underfull, left, entry_size(separator), false);
    if (step == RebalanceStep::leave) return 0;

    int left_slot = 0;
    IndexBlock& left_block = fetch_sibling_then_underfull(level, left, underfull, left_slot);
    IndexBlock& underfull_block = block();
    mark_slot_changed(left_slot);  // nothing searches it before it changes below
    here().offset = 0;
    separator.child = underfull_block.leftmost;
    place_entry(underfull_block, 0, separator);
    if (step == RebalanceStep::merge) {
        merge_blocks(left_block, underfull_block, underfull, library.current_slot);
        index().level = static_cast<std::int16_t>(level - 1);
        return 1;
    }
    const int last = last_entry(left_block);
    underfull_block.leftmost = entry_child(left_block, last);
    IndexEntry moved;
    copy_entry(left_block, last, moved);
    left_block.used = static_cast<std::int16_t>(last);
    mark_dirty();
    move_up(level, moved);
    return 0;
}

// The block at the current level, at `underfull`, is underfull: merges it with a sibling
// (returns 1: the parent must lose the separator, which the parent's offset names) or borrows
// one entry through the parent (returns 0), or leaves it as it is (returns 0). The right
// sibling is preferred; the left one serves only the parent's last child. The level is the
// parent's afterwards when a step was taken.
int rebalance(std::int32_t underfull) {
    IndexFile& f = index();
    const int level = f.level;
    f.level = static_cast<std::int16_t>(level - 1);
    // The parent's entry whose child is the underfull block; -1 for the parent's leftmost.
    const int way_down = f.trail[level - 1].offset;
    visit_level(level - 1, f.trail[level - 1].block);
    const int next = step_forward(block(), way_down);
    if (next < block().used) return rebalance_with_right(level, underfull, next);
    if (way_down < 0) return 0;  // a parent without entries has no sibling to offer
    return rebalance_with_left(level, underfull, way_down);
}

// Finds the entry to remove and leaves the position at it: with duplicates off the entry
// index_find finds; with duplicates on the one with e's key and record. Equal keys can lie on
// both sides of an inner entry, so that search starts before the first equal key in key order
// and walks forward over all of them.
bool find_for_delete(const IndexEntry& e, IndexFile& f) {
    const int key_len = key_length(e);
    if (f.allow_duplicates == 0) return locate(e.key, key_len, true) == 1;
    // Down to the last key smaller than e's: at each block through the last smaller entry.
    f.level = 0;
    for (std::int32_t position = 0, depth = 0;; ++depth) {
        f.level = static_cast<std::int16_t>(depth);
        visit_level(depth, position);
        int last_smaller = -1;
        for (int at = 0; at < block().used; at += entry_size(block(), at)) {
            if (compare_keys(e.key, key_len, entry_key(block(), at),
                             entry_key_length(block(), at)) <= 0)
                break;
            last_smaller = at;
        }
        here().offset = static_cast<std::int16_t>(last_smaller);
        position = last_smaller < 0 ? block().leftmost : entry_child(block(), last_smaller);
        if (position == kIndexNoBlock) break;
    }
    IndexEntry next;
    while (index_next(next, f) == 1) {
        if (compare_keys(next.key, key_length(next), e.key, key_len) != 0) return false;
        if (next.record == e.record) return true;
    }
    return false;
}

// The inner entry at `found_level` (the current position there), whose right subtree starts at
// `right_child`, gives way to its in-order successor, the first key of that subtree's leftmost
// leaf; the position is left at the successor in that leaf, which loses it next. Returns false,
// with nothing changed, when the successor's replacement would need a ninth level.
bool replace_by_successor(std::int32_t right_child, int found_level) {
    IndexFile& f = index();
    int level = found_level;
    std::int32_t child = right_child;
    while (child != kIndexNoBlock) {
        ++level;
        f.level = static_cast<std::int16_t>(level);
        visit_level(level, child);
        here().offset = -1;
        child = block().leftmost;
    }
    // A leaf below the root is empty only in a damaged file (or after a borrow refused at
    // the depth limit); it has no successor to give.
    if (block().used == 0) index_fatal(kReadError, here().block);
    here().offset = 0;
    IndexEntry successor;
    copy_entry(block(), 0, successor);
    const std::int32_t leaf = f.trail[level].block;
    const int leaf_level = level;
    library.at_depth_limit = leaf_level + 1 >= kIndexMaxLevels;
    f.level = static_cast<std::int16_t>(found_level);
    if (replacement_refused(entry_size(successor))) return false;
    library.successor_twice = true;
    const bool split = replace_entry(successor);
    library.successor_twice = false;
    if (split) {
        // A longer successor split blocks up to here, perhaps the root: the leaf keeps its
        // place in the file but not its place in the tree, so find the way to it again.
        if (!descend_to_block(successor.key, key_length(successor), leaf, 0, 0))
            index_fatal(kReadError, leaf);
    } else {
        f.level = static_cast<std::int16_t>(leaf_level);
    }
    return true;
}

// The root has no entries left: its only child, if it has one, becomes the root and the tree
// loses a level.
void collapse_root() {
    IndexFile& f = index();
    if (f.root.leftmost == kIndexNoBlock) return;
    const std::int32_t child = f.root.leftmost;
    visit_level(1, child);
    f.root = block();
    root_changed();
    --f.height;
    free_block(block(), child);
    release_slot(library.current_slot);
}

// Removes the entry at the current position, then mends each underfull block on the way up:
// a merge takes the separator out of the parent, which may leave the parent underfull in turn.
void remove_and_rebalance() {
    IndexFile& f = index();
    for (;;) {
        visit_level(f.level, here().block);
        remove_entry(block(), here().offset);
        mark_dirty();
        if (f.level == 0 && f.root.used == 0) {
            collapse_root();
            break;
        }
        if (block().used >= kIndexUnderfull || f.level == 0) break;
        if (rebalance(here().block) == 0) break;
    }
}

}  // namespace

}  // namespace index_internal

using namespace index_internal;
using namespace index_layout;

int index_delete(IndexEntry& e, IndexFile& f) {
    library.current_index = &f;
    if (!find_for_delete(e, f)) return 0;
    const int found_level = f.level;
    visit_level(found_level, f.trail[found_level].block);
    const int found_at = f.trail[found_level].offset;
    e.child = entry_child(block(), found_at);
    e.record = entry_record(block(), found_at);
    if (e.child != kIndexNoBlock) {
        if (!replace_by_successor(e.child, found_level)) return -1;
    } else {
        library.at_depth_limit = found_level + 1 >= kIndexMaxLevels;
    }
    remove_and_rebalance();
    locate(e.key, key_length(e), false);
    return 1;
}

}  // namespace kz
