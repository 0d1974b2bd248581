// Blocks read and written through the file's view and with a call each: the same bytes, the
// same results, the same fatal lines. The whole index test program runs once with each (ctest
// runs it a second time with KZ_INDEX_TEST_READS=pread); the cases here look at what only the
// view has: its growth with the file, planned read and write failures, and a file shortened
// under it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>

#include "index/index_internal.h"
#include "index/index_test_fixture.h"
#include "platform/faults.h"

namespace kz {
namespace {

using index_test::Entries;
using index_test::entry;
using index_test::key;
using index_test::Node;
using kz::testing::TempDir;

// Chooses the way blocks are read for the whole program, before the first test.
class BlockReads : public ::testing::Environment {
  public:
    void SetUp() override {
        const char* reads = std::getenv("KZ_INDEX_TEST_READS");
        index_internal::library.mapped_blocks = reads == nullptr || std::string(reads) != "pread";
    }
};
const ::testing::Environment* const kBlockReads =
    ::testing::AddGlobalTestEnvironment(new BlockReads);

// Sets the way blocks are read for one test and puts the program's own choice back after.
class ReadsSetTo {
  public:
    explicit ReadsSetTo(bool mapped) : before_(index_internal::library.mapped_blocks) {
        index_internal::library.mapped_blocks = mapped;
    }
    ~ReadsSetTo() { index_internal::library.mapped_blocks = before_; }

  private:
    bool before_;
};

// Inserts, finds and deletes a few thousand keys in a fixed mixed order; returns the file.
std::string build_and_change(const std::string& path) {
    IndexFile f;
    index_create(path, f, 0);
    for (int i = 0; i < 3000; ++i) {
        IndexEntry e = entry(key('k', (i * 7919) % 3000, 10 + i % 60) + std::to_string(i), i);
        EXPECT_EQ(1, index_insert(e, f));
    }
    for (int i = 0; i < 3000; i += 3) {
        IndexEntry e = entry(key('k', (i * 7919) % 3000, 10 + i % 60) + std::to_string(i), 0);
        EXPECT_EQ(1, index_delete(e, f));
    }
    index_close(f);
    return kz::testing::read_bytes(path);
}

TEST(IndexReads, TheViewAndReadCallsMakeTheSameFile) {
    TempDir dir;
    std::string mapped, read;
    {
        ReadsSetTo reads(true);
        mapped = build_and_change(dir.file("mapped.idx"));
    }
    {
        ReadsSetTo reads(false);
        read = build_and_change(dir.file("read.idx"));
    }
    EXPECT_GT(mapped.size(), 64u * 1024u);
    EXPECT_EQ(read, mapped);
    index_test::checked(dir.file("mapped.idx"));
}

TEST(IndexReads, AViewFollowsTheFileAsItGrowsPastIt) {
    ReadsSetTo reads(true);
    TempDir dir;
    IndexFile f;
    index_create(dir.file("grow.idx"), f, 0);
    ASSERT_NE(nullptr, f.map.bytes);
    const std::size_t first_view = f.map.size;
    int count = 0;
    // Until the file is twice the first view: it has outgrown that view, and the one after.
    for (; f.length < 2 * static_cast<std::int64_t>(first_view); ++count) {
        IndexEntry e = entry("caller " + std::to_string(count * 7 % 100003), count);
        ASSERT_EQ(1, index_insert(e, f));
    }
    EXPECT_GT(f.map.size, 2 * first_view);
    for (int i = 0; i < count; ++i) {
        IndexEntry e = entry("caller " + std::to_string(i * 7 % 100003), 0);
        ASSERT_EQ(1, index_find(e, f)) << e.key;
        EXPECT_EQ(i, e.record);
    }
    index_close(f);
    EXPECT_EQ(nullptr, f.map.bytes);
    EXPECT_EQ(static_cast<std::size_t>(count),
              index_test::checked(dir.file("grow.idx")).entries.size());
}

// A root over eight leaves of two keys each: leaf n at 1030 + 1024 (n - 1) holds "b<n>...".
std::string eight_leaves(const TempDir& dir) {
    std::string path = dir.file("leaves.idx");
    Node root;
    for (int n = 1; n <= 8; ++n) {
        if (n > 1) root.entries.emplace_back(key('b', n, 4), 100 + n);
        root.children.push_back(Node{{{key('b', n, 6), n}, {key('b', n, 8), 10 + n}}, {}});
    }
    index_test::write_tree(path, root);
    return path;
}

void with_stdout_on_stderr(const std::function<void()>& work) {
    kz::testing::stdout_to_stderr();
    work();
    std::exit(0);
}

TEST(IndexReads, APlannedReadFailureOfABlockIsTheReadErrorAtItsPosition) {
    TempDir dir;
    const std::string path = eight_leaves(dir);
    EXPECT_EXIT(with_stdout_on_stderr([&] {
                    IndexFile f;
                    index_open(path, f, 0);
                    // Reads so far: the header and the first leaf (positioned before the first
                    // key). The next is leaf 6's.
                    if (index_internal::library.mapped_blocks && f.map.bytes == nullptr)
                        std::exit(3);
                    platform::FailNthCall plan(platform::kFaultRead, 1, EIO);
                    platform::ScopedFaultPlan installed(plan);
                    IndexEntry e = entry(key('b', 6, 8), 0);
                    (void)index_find(e, f);  // ends the process with the read error
                }),
                ::testing::ExitedWithCode(1),
                "^\n  ERROR WHILE READING FILE - Record Number 6150\n$");
}

TEST(IndexReads, APlannedWriteFailureOfABlockIsTheWriteErrorAtItsPosition) {
    TempDir dir;
    const std::string path = eight_leaves(dir);
    EXPECT_EXIT(with_stdout_on_stderr([&] {
                    IndexFile f;
                    index_open(path, f, 0);
                    if (index_internal::library.mapped_blocks && !f.map.writable) std::exit(3);
                    IndexEntry e = entry(key('b', 6, 7), 60);
                    if (index_insert(e, f) != 1) std::exit(4);
                    // The close writes the header, then leaf 6, changed by the insert.
                    platform::FailNthCall plan(platform::kFaultWrite, 2, ENOSPC);
                    platform::ScopedFaultPlan installed(plan);
                    index_close(f);
                }),
                ::testing::ExitedWithCode(1),
                "^\n  ERROR WHILE WRITING FILE - Record Number 6150\n$");
}

TEST(IndexReads, AFileShortenedByAnotherHandIsTheReadErrorNotASignal) {
    TempDir dir;
    const std::string path = eight_leaves(dir);
    // Cut to the header alone: leaf 6 (at 6150) lies on a page past the new end.
    EXPECT_EXIT(with_stdout_on_stderr([&] {
                    IndexFile f;
                    index_open(path, f, 0);
                    if (::truncate(path.c_str(), kIndexHeaderSize) != 0) std::exit(3);
                    IndexEntry e = entry(key('b', 6, 8), 0);
                    (void)index_find(e, f);  // ends the process with the read error
                }),
                ::testing::ExitedWithCode(1),
                "^\n  ERROR WHILE READING FILE - Record Number 6150\n$");
}

// A write into the part cut off is a write call's: the file is long enough again, and the
// block is there.
TEST(IndexReads, AWriteIntoAFileShortenedByAnotherHandLengthensItAgain) {
    TempDir dir;
    const std::string path = eight_leaves(dir);
    IndexFile f;
    index_open(path, f, 0);
    IndexEntry e = entry(key('b', 6, 7), 60);
    ASSERT_EQ(1, index_insert(e, f));
    ASSERT_EQ(0, ::truncate(path.c_str(), kIndexHeaderSize));
    index_close(f);
    EXPECT_EQ(static_cast<std::size_t>(kIndexFirstBlock + 6 * kIndexBlockSize),
              kz::testing::read_bytes(path).size());
    EXPECT_EQ((std::vector<std::string>{key('b', 6, 6), key('b', 6, 7), key('b', 6, 8)}),
              index_test::keys_of(index_test::read_block(path, 6150)));
}

}  // namespace
}  // namespace kz
