#include "index/index_check.h"

#include <optional>
#include <set>
#include <string_view>

#include "index/index_block.h"
#include "platform/file.h"

namespace kz {

using namespace index_layout;

namespace {

class Checker {
  public:
    Checker(std::vector<std::uint8_t> bytes, bool allow_duplicates)
        : bytes_(std::move(bytes)), allow_duplicates_(allow_duplicates) {}

    IndexCheck run() {
        const auto length = static_cast<std::int64_t>(bytes_.size());
        if (length < kIndexHeaderSize) return fail("file shorter than the 1030-byte header");
        if ((length - kIndexHeaderSize) % kIndexBlockSize != 0)
            return fail("file length " + std::to_string(length) + " is not 1030 + 1024 k");
        IndexBlock root;
        std::int32_t free_head;
        decode_header(bytes_.data(), root, free_head, result_.height);
        if (!walk(root, 0, 0, std::nullopt, std::nullopt)) return result_;
        result_.depth = leaf_depth_ + 1;
        if (result_.height != result_.depth)
            return fail("height " + std::to_string(result_.height) + " but the tree has " +
                        std::to_string(result_.depth) + " levels");
        std::set<std::int32_t> free_blocks;
        for (std::int32_t p = free_head; p != kIndexNoBlock;) {
            const std::string at = "free block " + std::to_string(p) + ": ";
            if (!is_block_position(p, length)) return fail(at + "not a block of the file");
            if (tree_.count(p)) return fail(at + "also in the tree");
            if (!free_blocks.insert(p).second) return fail(at + "the free chain has a cycle");
            IndexBlock b;
            decode_block(bytes_.data() + p, b);
            if (b.leftmost != kIndexFreeMark) return fail(at + "not marked -2");
            result_.free_chain.push_back(p);
            p = b.position;
        }
        const auto blocks = static_cast<std::size_t>((length - kIndexHeaderSize) / kIndexBlockSize);
        if (tree_.size() + free_blocks.size() != blocks)
            return fail(std::to_string(blocks - tree_.size() - free_blocks.size()) +
                        " blocks neither in the tree nor free");
        result_.tree_blocks = static_cast<int>(tree_.size());
        result_.ok = true;
        return result_;
    }

  private:
    IndexCheck fail(std::string problem) {
        result_.ok = false;
        result_.problem = std::move(problem);
        return result_;
    }

    // Whether key a may come before key b: ascending, strictly unless duplicates are allowed.
    bool in_order(std::string_view a, std::string_view b) const {
        const int c = compare_keys(a.data(), static_cast<int>(a.size()), b.data(),
                                   static_cast<int>(b.size()));
        return allow_duplicates_ ? c <= 0 : c < 0;
    }

    // Checks the subtree of block `b` at `position` and depth `depth`, whose keys must lie
    // after `low` and before `high`, and appends its keys in order.
    bool walk(const IndexBlock& b, std::int32_t position, int depth, std::optional<std::string> low,
              std::optional<std::string> high) {
        const std::string at = "block " + std::to_string(position) + ": ";
        if (depth >= kIndexMaxLevels) return fail(at + "deeper than 8 levels"), false;
        if (!block_is_sound(b, KeyOrder::any) ||
            !children_inside(b, static_cast<std::int64_t>(bytes_.size())))
            return fail(at + "used, an entry or a child position is damaged"), false;
        if (depth > 0 && b.used == 0) return fail(at + "empty block below the root"), false;
        const bool leaf = b.leftmost == kIndexNoBlock;
        if (leaf) {
            if (leaf_depth_ < 0) leaf_depth_ = depth;
            if (leaf_depth_ != depth) return fail(at + "leaves at different depths"), false;
        }
        std::optional<std::string> previous = std::move(low);
        std::int32_t child = b.leftmost;
        for (int o = 0;; o += entry_size(b, o)) {
            std::optional<std::string> key;
            if (o < b.used)
                key =
                    std::string(entry_key(b, o), static_cast<std::size_t>(entry_key_length(b, o)));
            else
                key = high;
            if (!leaf && !descend(child, depth + 1, previous, key)) return false;
            if (o >= b.used) break;
            if (previous && !in_order(*previous, *key))
                return fail(at + "key \"" + *key + "\" out of order"), false;
            if (high && !in_order(*key, *high))
                return fail(at + "key \"" + *key + "\" beyond its parent's range"), false;
            result_.entries.emplace_back(*key, entry_record(b, o));
            previous = key;
            child = entry_child(b, o);
        }
        return true;
    }

    bool descend(std::int32_t position, int depth, const std::optional<std::string>& low,
                 const std::optional<std::string>& high) {
        const std::string at = "block " + std::to_string(position) + ": ";
        if (!tree_.insert(position).second) return fail(at + "reached twice"), false;
        IndexBlock b;
        decode_block(bytes_.data() + position, b);
        if (b.position != position)
            return fail(at + "says it is at " + std::to_string(b.position)), false;
        if (b.leftmost == kIndexFreeMark) return fail(at + "a free block in the tree"), false;
        return walk(b, position, depth, low, high);
    }

    std::vector<std::uint8_t> bytes_;
    bool allow_duplicates_;
    IndexCheck result_;
    std::set<std::int32_t> tree_;
    int leaf_depth_ = -1;
};

}  // namespace

IndexCheck check_index_file(const std::string& path, bool allow_duplicates) {
    std::vector<std::uint8_t> bytes;
    const int fd = platform::open_file(path, platform::Access::read, platform::Create::never);
    if (fd < 0) {
        IndexCheck missing;
        missing.problem = "cannot open " + path;
        return missing;
    }
    std::uint8_t chunk[65536];
    for (;;) {
        const long n = platform::read_file(fd, chunk, sizeof chunk);
        if (n <= 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    (void)platform::close_file(fd);  // read only: a failed close loses nothing
    return Checker(std::move(bytes), allow_duplicates).run();
}

}  // namespace kz
