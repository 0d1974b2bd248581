/*
 * Walks the tree of a closed index file from the root in its header, then follows the chain of
 * free blocks, and stops at the first thing that breaks the format. walk and descend call each
 * other, one pair per level, and pass down the two keys that bound each subtree. The tree goes
 * first because its marks in in_tree_ let the free chain be told apart from it and let unclaimed
 * blocks be counted at the end. check_index_file runs the same walk with a visitor that collects
 * the entries.
 */
#include "index/index_check.h"

#include <optional>
#include <string_view>

#include "common/count_text.h"
#include "index/index_block.h"
#include "platform/file.h"

namespace kz {

using namespace index_layout;

namespace {

// Blocks are read from the file one at a time as the walk reaches them, so the check holds one
// block per level of the tree and a bit per block of the file, whatever the file's size.
class Checker {
  public:
    // Holds `visit` by reference and borrows `fd`: both must outlive the Checker, and closing the
    // file stays with the caller.
    Checker(int fd, std::int64_t length, bool allow_duplicates, const IndexEntryVisitor& visit)
        : fd_(fd), length_(length), allow_duplicates_(allow_duplicates), visit_(visit) {}

    // Good for one call per object, since the counts and leaf_depth_ add up and are not reset.
    IndexWalk run() {
        if (length_ < kIndexHeaderSize) return fail("file shorter than the 1030-byte header");
        // With 1030 + 1024 k, a length of 3078 gives two blocks and 3079 leaves a remainder of 1.
        if ((length_ - kIndexHeaderSize) % kIndexBlockSize != 0)
            return fail("file length " + std::to_string(length_) + " is not 1030 + 1024 k");
        const auto blocks =
            static_cast<std::size_t>((length_ - kIndexHeaderSize) / kIndexBlockSize);
        in_tree_.assign(blocks, false);
        std::uint8_t header[kIndexHeaderSize];
        if (platform::read_file_at(fd_, 0, header, sizeof header) !=
            static_cast<long>(sizeof header))
            return fail("the header cannot be read");
        IndexBlock root;
        std::int32_t free_head;
        decode_header(header, root, free_head, result_.height);
        // The root lies in the header, so it goes in as position 0 with no bounds and has no bit
        // in in_tree_. On failure the problem is already in result_, and depth stays 0.
        if (!walk(root, 0, 0, std::nullopt, std::nullopt)) return result_;
        result_.depth = leaf_depth_ + 1;
        if (result_.height != result_.depth)
            return fail("height " + std::to_string(result_.height) + " but the tree has " +
                        std::to_string(result_.depth) + " levels");
        std::vector<bool> free_blocks(blocks, false);
        std::size_t free_count = 0;
        // Each pass marks one more block or fails, so even a damaged chain ends after at most
        // `blocks` steps.
        for (std::int32_t p = free_head; p != kIndexNoBlock;) {
            const std::string at = "free block " + std::to_string(p) + ": ";
            // Must come before block_number, whose result indexes the bit vectors unchecked.
            if (!is_block_position(p, length_)) return fail(at + "not a block of the file");
            if (in_tree_[block_number(p)]) return fail(at + "also in the tree");
            if (free_blocks[block_number(p)]) return fail(at + "the free chain has a cycle");
            free_blocks[block_number(p)] = true;
            ++free_count;
            IndexBlock b;
            if (!read_block(p, b)) return fail(at + "cannot be read");
            if (b.leftmost != kIndexFreeMark) return fail(at + "not marked -2");
            result_.free_chain.push_back(p);
            // In a free block the position field holds the next free block, not the block's own
            // place.
            p = b.position;
        }
        const std::size_t tree_count = static_cast<std::size_t>(result_.tree_blocks);
        // The two sets are disjoint and count each block once, so the subtraction cannot wrap.
        // Three blocks with two in the tree and none free leave one unclaimed.
        if (tree_count + free_count != blocks)
            return fail(count_text(static_cast<long long>(blocks - tree_count - free_count),
                                   "block", "blocks") +
                        " neither in the tree nor free");
        result_.ok = true;
        return result_;
    }

  private:
    // Returns a copy of the result for run; walk and descend drop it with the comma operator and
    // return false instead.
    IndexWalk fail(std::string problem) {
        result_.ok = false;
        result_.problem = std::move(problem);
        return result_;
    }

    // 1030 gives 0 and 3078 gives 2. The position must already be known to be a block's.
    static std::size_t block_number(std::int32_t position) {
        return static_cast<std::size_t>((position - kIndexFirstBlock) / kIndexBlockSize);
    }

    bool read_block(std::int32_t position, IndexBlock& b) const {
        std::uint8_t bytes[kIndexBlockSize];
        if (platform::read_file_at(fd_, position, bytes, sizeof bytes) !=
            static_cast<long>(sizeof bytes))
            return false;
        decode_block(bytes, b);
        return true;
    }

    // Whether key a may come before key b: ascending, strictly unless duplicates are allowed.
    bool in_order(std::string_view a, std::string_view b) const {
        const int c = compare_keys(a.data(), static_cast<int>(a.size()), b.data(),
                                   static_cast<int>(b.size()));
        return allow_duplicates_ ? c <= 0 : c < 0;
    }

    // Checks the subtree of block `b` at `position` and depth `depth`, whose keys must lie
    // after `low` and before `high`, and hands its keys over in order. The bounds are keys of
    // the blocks above, which stay in their callers' frames meanwhile.
    bool walk(const IndexBlock& b, std::int32_t position, int depth,
              std::optional<std::string_view> low, std::optional<std::string_view> high) {
        const std::string at = "block " + std::to_string(position) + ": ";
        // The root is depth 0, so depth 7 is the last one allowed; this also bounds the recursion.
        if (depth >= kIndexMaxLevels) return fail(at + "deeper than 8 levels"), false;
        // Comes before the entries are stepped through, as the loop below relies on their sizes.
        // Key order is left to in_order, which knows whether duplicates are allowed.
        if (!block_is_sound(b, KeyOrder::any) || !children_inside(b, length_))
            return fail(at + "used, an entry or a child position is damaged"), false;
        if (depth > 0 && b.used == 0) return fail(at + "empty block below the root"), false;
        const bool leaf = b.leftmost == kIndexNoBlock;
        if (leaf) {
            if (leaf_depth_ < 0) leaf_depth_ = depth;
            if (leaf_depth_ != depth) return fail(at + "leaves at different depths"), false;
        }
        std::optional<std::string_view> previous = low;
        std::int32_t child = b.leftmost;
        // Runs once more than there are entries, for the child after the last key. A root with the
        // key "m" over two leaves descends left with bounds none and "m", hands over "m", then
        // descends right with "m" and none.
        for (int o = 0;; o += entry_size(b, o)) {
            std::optional<std::string_view> key;
            if (o < b.used)
                key = std::string_view(entry_key(b, o),
                                       static_cast<std::size_t>(entry_key_length(b, o)));
            else
                key = high;
            // The subtree before a key is walked before the key itself is handed over, which keeps
            // the visitor's keys in order.
            if (!leaf && !descend(child, depth + 1, previous, key)) return false;
            if (o >= b.used) break;
            // For the first key `previous` is the parent's lower bound, so a key below its
            // parent's range is also reported as out of order.
            if (previous && !in_order(*previous, *key))
                return fail(at + "key \"" + std::string(*key) + "\" out of order"), false;
            // Tested for each key, not just the last, because the key goes to the visitor right
            // after.
            if (high && !in_order(*key, *high))
                return fail(at + "key \"" + std::string(*key) + "\" beyond its parent's range"),
                       false;
            ++result_.entries;
            if (visit_) visit_(*key, entry_record(b, o));
            previous = key;
            child = entry_child(b, o);
        }
        return true;
    }

    bool descend(std::int32_t position, int depth, const std::optional<std::string_view>& low,
                 const std::optional<std::string_view>& high) {
        const std::string at = "block " + std::to_string(position) + ": ";
        // children_inside has placed `position` at a whole block inside the file.
        if (in_tree_[block_number(position)]) return fail(at + "reached twice"), false;
        // Marked before the block is read and walked, so a child that points back to a block above
        // it is caught as reached twice instead of being followed again.
        in_tree_[block_number(position)] = true;
        ++result_.tree_blocks;
        IndexBlock b;
        if (!read_block(position, b)) return fail(at + "cannot be read"), false;
        if (b.position != position)
            return fail(at + "says it is at " + std::to_string(b.position)), false;
        if (b.leftmost == kIndexFreeMark) return fail(at + "a free block in the tree"), false;
        return walk(b, position, depth, low, high);
    }

    int fd_;
    std::int64_t length_;
    bool allow_duplicates_;
    const IndexEntryVisitor& visit_;
    IndexWalk result_;
    std::vector<bool> in_tree_;  // by block number
    // Depth of the first leaf reached, which the other leaves must match; -1 until then.
    int leaf_depth_ = -1;
};

}  // namespace

IndexWalk walk_index_file(const std::string& path, const IndexEntryVisitor& visit,
                          bool allow_duplicates) {
    const int fd = platform::open_file(path, platform::Access::read, platform::Create::never);
    if (fd < 0) {
        IndexWalk missing;
        missing.problem = "cannot open " + path;
        return missing;
    }
    const std::int64_t length = platform::file_length(fd);
    IndexWalk walk;
    if (length < 0)
        walk.problem = "cannot read " + path;
    else
        walk = Checker(fd, length, allow_duplicates, visit).run();
    (void)platform::close_file(fd);  // read only: a failed close loses nothing
    return walk;
}

IndexCheck check_index_file(const std::string& path, bool allow_duplicates) {
    IndexCheck check;
    const IndexWalk walk = walk_index_file(
        path,
        [&check](std::string_view key, std::int32_t record) {
            // Copies the key, since the view is valid only during the call. Entries collected
            // before a problem stay in the result.
            check.entries.emplace_back(std::string(key), record);
        },
        allow_duplicates);
    check.ok = walk.ok;
    check.problem = walk.problem;
    check.depth = walk.depth;
    check.height = walk.height;
    check.free_chain = walk.free_chain;
    check.tree_blocks = walk.tree_blocks;
    return check;
}

}  // namespace kz
