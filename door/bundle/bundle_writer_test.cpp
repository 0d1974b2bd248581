#include "door/bundle/bundle_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "testsupport/test_support.h"

namespace kz::door {
namespace {

// Pieces written whole and pieces made in place, of every size up to the room's most, fall
// across the buffer's end again and again (there the room is a scratch area): the file holds
// every byte once, in order.
TEST(BundleWriter, PiecesMadeInPlaceAndWrittenKeepTheirOrder) {
    kz::testing::TempDir dir;
    BundleWriter bundle;
    ASSERT_EQ(1, bundle.open(dir.file("KZ_MSG.TXT")));
    std::mt19937 random(8192);
    std::string expected;
    for (int i = 0; expected.size() < 5 * BundleWriter::kBufferSize; ++i) {
        const std::size_t size = random() % (BundleWriter::kMostRoom + 1);
        std::string piece(size, static_cast<char>('a' + i % 26));
        if (!piece.empty()) piece.back() = '\n';
        expected += piece;
        if (i % 2 == 0) {
            bundle.write(piece);
            continue;
        }
        // Made in a room asked for larger than the piece, as a body line's is.
        const std::span<char> room = bundle.room(BundleWriter::kMostRoom);
        if (!piece.empty()) std::memcpy(room.data(), piece.data(), piece.size());
        bundle.commit(piece.size());
    }
    EXPECT_FALSE(bundle.failed());
    ASSERT_EQ(1, bundle.close());
    EXPECT_EQ(expected, kz::testing::read_bytes(dir.file("KZ_MSG.TXT")));
}

}  // namespace
}  // namespace kz::door
