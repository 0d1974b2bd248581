// The fingerprint of a block: every byte that means something goes into it, no other does.
#include <gtest/gtest.h>

#include <cstring>

#include "index/block_print.h"
#include "index/index_test_fixture.h"

namespace kz {
namespace {

using index_layout::block_print;
using index_layout::same_print;

TEST(BlockPrint, EveryMeaningfulByteCountsAndNoOtherDoes) {
    index_layout::PrintKey key;
    ASSERT_TRUE(index_layout::make_print_key(key));
    IndexBlock b;
    b.position = 1030 + 5 * 1024;
    b.leftmost = kIndexNoBlock;
    for (int i = 0; i < 9; ++i)  // 211 bytes: the last 16-byte piece is partly past them
        index_layout::place_entry(b, b.used, index_test::entry(index_test::key('k', i, 14), i));
    const BlockPrint print = block_print(b, key);
    for (int at = 0; at < b.used; ++at) {
        b.entries[at] ^= 0x40;
        EXPECT_FALSE(same_print(print, block_print(b, key))) << "entry byte " << at;
        b.entries[at] ^= 0x40;
    }
    IndexBlock moved = b;
    moved.position += 1024;
    EXPECT_FALSE(same_print(print, block_print(moved, key)));
    IndexBlock inner = b;
    inner.leftmost = 1030;
    EXPECT_FALSE(same_print(print, block_print(inner, key)));
    IndexBlock shorter = b;
    shorter.used = static_cast<std::int16_t>(b.used - 1);
    shorter.entries[b.used - 1] = 0;  // the same bytes, one fewer of them in use
    b.entries[b.used - 1] = 0;
    EXPECT_FALSE(same_print(block_print(b, key), block_print(shorter, key)));

    for (int at = b.used; at < kIndexEntryArea; ++at) b.entries[at] = 0x5a;
    EXPECT_TRUE(same_print(block_print(b, key), block_print(b, key)));
    const BlockPrint with_past = block_print(b, key);
    for (int at = b.used; at < kIndexEntryArea; ++at) b.entries[at] = 0;
    EXPECT_TRUE(same_print(with_past, block_print(b, key))) << "bytes past `used` count";

    // Every way of taking it (32 or 16 bytes a step; from the block, or as the block is read
    // from its bytes) gives the same numbers; a block read with a `used` out of range gets none.
    index_layout::PrintKey narrow = key;
    narrow.wide = false;
    for (int used : {0, 6, 22, 23, 500, kIndexEntryArea, kIndexEntryArea + 1, -1}) {
        b.used = static_cast<std::int16_t>(used);
        std::uint8_t bytes[kIndexBlockSize];
        index_layout::encode_block(b, bytes);
        for (const index_layout::PrintKey* k : {&key, &narrow}) {
            IndexBlock read;
            const BlockPrint as_read = index_layout::copy_block_with_print(bytes, read, *k);
            EXPECT_EQ(0, std::memcmp(&read.entries, &b.entries, sizeof b.entries)) << used;
            EXPECT_EQ(b.used, read.used);
            if (used < 0 || used > kIndexEntryArea) {
                EXPECT_TRUE(same_print(BlockPrint{}, as_read)) << used;
                continue;
            }
            EXPECT_TRUE(same_print(block_print(b, key), block_print(b, *k))) << used;
            EXPECT_TRUE(same_print(block_print(b, key), as_read)) << used;
        }
    }
}

}  // namespace
}  // namespace kz
