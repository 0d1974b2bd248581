// The fatal line and exit code, and damaged files: each case changes a few bytes of a small
// good file and expects the exact line. Also the structural checker's own findings, and the
// limit of 8 levels.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <functional>

#include "index/index_test_fixture.h"

namespace kz {
namespace {

using index_test::concat;
using index_test::Entries;
using index_test::entry;
using index_test::key;
using index_test::keys_filling;
using index_test::Node;
using kz::testing::TempDir;

// A root with one separator over two leaves: left at 1030, right at 2054.
const Entries kLeft = {{"alpha", 1}, {"beta", 2}, {"delta", 3}};
const Entries kSep = {{"m", 4}};
const Entries kRight = {{"x-ray", 5}, {"yankee", 6}, {"zulu", 7}};

std::string good_file(const TempDir& dir) {
    std::string path = dir.file("good.idx");
    index_test::write_tree(path, {kSep, {{kLeft, {}}, {kRight, {}}}});
    return path;
}

void patch_i16(std::string& bytes, std::size_t at, std::int16_t v) {
    put_i16({reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()}, at, v);
}
void patch_i32(std::string& bytes, std::size_t at, std::int32_t v) {
    put_i32({reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()}, at, v);
}

// Byte offsets in the good file.
constexpr std::size_t kRootUsed = 4, kRootLeftmost = 6, kRootFirstChild = 10;
constexpr std::size_t kFreeHead = 1024;
constexpr std::size_t kLeft_ = 1030, kRight_ = 2054;

// Runs `work` in a child process with standard output going to standard error, where the
// death test looks.
void with_stdout_on_stderr(const std::function<void()>& work) {
    kz::testing::stdout_to_stderr();
    work();
    std::exit(0);
}

std::string fatal_line(const char* message, long position) {
    return std::string("^\n  ") + message + " - Record Number " + std::to_string(position) + "\n$";
}

constexpr const char* kOpenMessage = "ERROR - CANNOT OPEN/CLOSE FILE";
constexpr const char* kReadMessage = "ERROR WHILE READING FILE";

TEST(IndexFatal, MissingFileEndsWithMessage0AndRunsTheExitHandlers) {
    TempDir dir;
    const std::string path = dir.file("none.idx");
    EXPECT_EXIT(with_stdout_on_stderr([&] {
                    if (std::atexit([] { (void)std::fputs("exit handler ran\n", stderr); }) != 0)
                        return;  // the expected output then lacks the handler's line
                    IndexFile f;
                    index_open(path, f, 0);
                }),
                ::testing::ExitedWithCode(1),
                "^\n  ERROR - CANNOT OPEN/CLOSE FILE - Record Number 0\nexit handler ran\n$");
}

TEST(IndexFatal, CreateInAMissingDirectoryEndsWithMessage0) {
    TempDir dir;
    const std::string path = dir.file("no/such/dir.idx");
    EXPECT_EXIT(with_stdout_on_stderr([&] {
                    IndexFile f;
                    index_create(path, f, 0);
                }),
                ::testing::ExitedWithCode(1), fatal_line(kOpenMessage, 0));
}

TEST(IndexFatal, FailedWriteEndsWithMessage2) {
    if (!kz::testing::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    EXPECT_EXIT(with_stdout_on_stderr([] {
                    IndexFile f;
                    index_create("/dev/full", f, 0);  // every write there fails: disk full
                }),
                ::testing::ExitedWithCode(1), fatal_line("ERROR WHILE WRITING FILE", 0));
}

// Damage found when the file is opened (the header and the root) or when a block is read.
struct DamageCase {
    const char* name;
    std::function<void(std::string&)> damage;
    const char* lookup;  // the key whose search reaches the damage; null: the open finds it
    long position;       // printed with message 1
};

class IndexDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(IndexDamage, EndsWithMessage1AndTheBlocksPosition) {
    const DamageCase& c = GetParam();
    TempDir dir;
    const std::string path = good_file(dir);
    std::string bytes = kz::testing::read_bytes(path);
    c.damage(bytes);
    kz::testing::write_bytes(path, bytes);
    EXPECT_FALSE(check_index_file(path).ok);
    EXPECT_EXIT(with_stdout_on_stderr([&] {
                    IndexFile f;
                    index_open(path, f, 0);
                    if (c.lookup == nullptr) return;
                    IndexEntry e = entry(c.lookup, 0);
                    (void)index_find(e, f);  // the damage ends the program, or the inserts find it
                    // Inserting long keys makes the damaged leaf split, if reading it did not
                    // end the program already.
                    for (int i = 0; i < 30; ++i) {
                        IndexEntry more = entry(c.lookup + key('+', i, 90), i);
                        (void)index_insert(more, f);
                    }
                }),
                ::testing::ExitedWithCode(1), fatal_line(kReadMessage, c.position));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IndexDamage,
    ::testing::Values(
        DamageCase{"ShortHeader", [](std::string& b) { b.resize(1029); }, nullptr, 0},
        DamageCase{"RootUsedBeyond1014", [](std::string& b) { patch_i16(b, kRootUsed, 1015); },
                   nullptr, 0},
        DamageCase{"RootUsedNegative", [](std::string& b) { patch_i16(b, kRootUsed, -3); }, nullptr,
                   0},
        DamageCase{"RootChildMisaligned", [](std::string& b) { patch_i32(b, kRootLeftmost, 1031); },
                   nullptr, 0},
        DamageCase{"RootChildInTheHeader", [](std::string& b) { patch_i32(b, kRootLeftmost, 6); },
                   nullptr, 0},
        // A child beyond the end is a read that falls short: the child's position is named.
        DamageCase{"RootChildBeyondTheFile",
                   [](std::string& b) { patch_i32(b, kRootFirstChild, 1030 + 5 * 1024); }, "zulu",
                   1030 + 5 * 1024},
        DamageCase{"RootLeftmostBeyondTheFile",
                   [](std::string& b) { patch_i32(b, kRootLeftmost, 1030 + 2 * 1024); }, "beta",
                   1030 + 2 * 1024},
        DamageCase{"RootMarkedFree", [](std::string& b) { patch_i32(b, kRootLeftmost, -2); },
                   nullptr, 0},
        DamageCase{"FreeHeadMisaligned", [](std::string& b) { patch_i32(b, kFreeHead, 2000); },
                   nullptr, 0},
        DamageCase{"LeafUsedBeyond1014", [](std::string& b) { patch_i16(b, kLeft_ + 4, 2000); },
                   "beta", 1030},
        DamageCase{"LeafUsedCutsAnEntry", [](std::string& b) { patch_i16(b, kLeft_ + 4, 20); },
                   "beta", 1030},
        DamageCase{"LeafKeyWithoutItsNul",
                   [](std::string& b) {
                       // "delta" ends the left leaf: its NUL is the leaf's last used byte.
                       b[kLeft_ + 10 + (14 + 13 + 14) - 1] = 'X';
                   },
                   "beta", 1030},
        DamageCase{"LeafKeyOf120Characters",
                   [](std::string& b) {
                       patch_i16(b, kRight_ + 4, 9 + 120);
                       for (std::size_t i = 0; i < 120; ++i) b[kRight_ + 10 + 8 + i] = 'k';
                       b[kRight_ + 10 + 8 + 120] = 0;
                   },
                   "yankee", 2054},
        DamageCase{"LeafSaysItIsElsewhere", [](std::string& b) { patch_i32(b, kRight_, 1030); },
                   "zulu", 2054},
        DamageCase{"TreeBlockMarkedFree", [](std::string& b) { patch_i32(b, kRight_ + 6, -2); },
                   "zulu", 2054},
        DamageCase{"LeafWithAChild", [](std::string& b) { patch_i32(b, kLeft_ + 10, 2054); },
                   "beta", 1030},
        DamageCase{"ChildCycle",
                   [](std::string& b) {
                       // The left leaf becomes an inner block whose children are itself.
                       patch_i32(b, kLeft_ + 6, 1030);
                       for (std::size_t o : {0u, 14u, 27u}) patch_i32(b, kLeft_ + 10 + o, 1030);
                   },
                   "beta", 1030},
        DamageCase{"FreeChainIntoTheTree", [](std::string& b) { patch_i32(b, kFreeHead, 2054); },
                   "delta", 2054},
        // Keys that break the order: inside a block, or against the range the way down gives.
        DamageCase{"LeafKeysOutOfOrder", [](std::string& b) { b[kLeft_ + 10 + 8] = 'c'; }, "alpha",
                   1030},
        DamageCase{"LeafKeyBelowItsParentsRange", [](std::string& b) { b[kRight_ + 10 + 8] = 'a'; },
                   "yankee", 2054},
        DamageCase{"LeafKeyBeyondItsParentsRange",
                   [](std::string& b) { b[kLeft_ + 10 + 27 + 8] = 'n'; }, "beta", 1030},
        DamageCase{"RootKeyAboveItsRightChildsKeys",
                   [](std::string& b) { b[kRootFirstChild + 8] = 'y'; }, "zulu", 2054}),
    [](const auto& p) { return std::string(p.param.name); });

// Three levels: root {m} over inner blocks {f} at 1030 and {t} at 4102, over leaves at 2054,
// 3078, 5126 and 6150. A child position of an inner block that lies beyond the file's end is
// named as read; a misaligned one names the block that holds it.
TEST(IndexDamage, AChildOfAnInnerBlockIsNamedByWhereTheDamageLies) {
    struct Case {
        const char* what;
        std::size_t field;  // the child field patched
        std::int32_t child;
        const char* lookup;
        long position;
    };
    const std::int32_t beyond = 1030 + 9 * 1024;
    const Case cases[] = {
        {"leftmost beyond the end", 4102 + 6, beyond, "p", beyond},
        {"entry child beyond the end", 4102 + 10, beyond, "zulu", beyond},
        {"leftmost misaligned", 4102 + 6, 5127, "p", 4102},
        {"entry child misaligned", 4102 + 10, 6149, "zulu", 4102},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.file("three.idx");
        index_test::write_tree(path, {{{"m", 1}},
                                      {{{{"f", 2}}, {{{{"alpha", 3}}, {}}, {{{"golf", 4}}, {}}}},
                                       {{{"t", 5}}, {{{{"p", 6}}, {}}, {{{"zulu", 7}}, {}}}}}});
        ASSERT_TRUE(check_index_file(path).ok);
        std::string bytes = kz::testing::read_bytes(path);
        patch_i32(bytes, c.field, c.child);
        kz::testing::write_bytes(path, bytes);
        EXPECT_FALSE(check_index_file(path).ok);
        EXPECT_EXIT(with_stdout_on_stderr([&] {
                        IndexFile f;
                        index_open(path, f, 0);
                        IndexEntry e = entry(c.lookup, 0);
                        (void)index_find(e, f);  // the damage ends the program
                    }),
                    ::testing::ExitedWithCode(1), fatal_line(kReadMessage, c.position));
    }
}

// Two equal neighbours are two entries of one key: damage in a file without duplicates, two
// entries of that key in a file with them.
TEST(IndexDamage, EqualNeighboursAreDamageOnlyWithoutDuplicates) {
    TempDir dir;
    const std::string path = dir.file("equal.idx");
    index_test::write_tree(path, {{{"anna", 1}, {"anne", 2}, {"otto", 3}}, {}});
    std::string bytes = kz::testing::read_bytes(path);
    bytes[10 + 13 + 8 + 3] = 'a';  // "anne" becomes "anna"
    kz::testing::write_bytes(path, bytes);
    EXPECT_EXIT(with_stdout_on_stderr([&] {
                    IndexFile f;
                    index_open(path, f, 0);
                }),
                ::testing::ExitedWithCode(1), fatal_line(kReadMessage, 0));
    IndexFile f;
    index_open(path, f, 1);
    EXPECT_EQ((Entries{{"anna", 1}, {"anna", 2}, {"otto", 3}}), index_test::walk_forward(f));
    index_close(f);
}

// A block checked once is not checked again while it keeps its bytes, but the range its parent
// gives it is a matter of the parent: an inner key changed under the open, in order within its
// own block, still makes the unchanged leaf below it out of range.
TEST(IndexDamage, AnUnchangedLeafBelowAChangedInnerKeyIsOutOfRange) {
    TempDir dir;
    const std::string path = dir.file("three.idx");
    const Entries left_leaf = {{"alpha", 3}, {"delta", 8}};
    index_test::write_tree(path, {{{"m", 1}},
                                  {{{{"f", 2}}, {{left_leaf, {}}, {{{"golf", 4}}, {}}}},
                                   {{{"t", 5}}, {{{{"p", 6}}, {}}, {{{"zulu", 7}}, {}}}}}});
    EXPECT_EXIT(with_stdout_on_stderr([&] {
                    IndexFile f;
                    index_open(path, f, 0);
                    // Every block read and checked once.
                    for (const char* k : {"alpha", "delta", "golf", "p", "zulu"}) {
                        IndexEntry e = entry(k, 0);
                        if (index_find(e, f) != 1) return;
                    }
                    // Another file's inserts take every cache slot: the blocks must be read again.
                    IndexFile other;
                    index_create(dir.file("other.idx"), other, 0);
                    for (int i = 0; i < 100; ++i) {
                        IndexEntry e = entry(key('b', i, 99), i);
                        if (index_insert(e, other) != 1) return;
                    }
                    // Another descriptor makes the inner block's "f" a "c": "delta" is now
                    // beyond the range of the leaf that holds it.
                    std::string bytes = kz::testing::read_bytes(path);
                    bytes[1030 + 10 + 8] = 'c';
                    kz::testing::write_bytes(path, bytes);
                    IndexEntry e = entry("alpha", 0);
                    (void)index_find(e, f);  // must end the program
                }),
                ::testing::ExitedWithCode(1), fatal_line(kReadMessage, 2054));
}

// In a file this open created, the ranges go unchecked only while every block read back holds
// the bytes the open wrote: a leaf changed under it, its keys in order but below the root's key,
// is out of range.
TEST(IndexDamage, AChangedBlockOfAFileThisOpenCreatedIsCheckedForItsRange) {
    TempDir dir;
    const std::string path = dir.file("created.idx");
    EXPECT_EXIT(with_stdout_on_stderr([&] {
                    IndexFile f;
                    index_create(path, f, 0);
                    // The tenth long key splits the root: the upper keys go to a new block at
                    // 1030, right of the root's one key.
                    for (int i = 0; i < 10; ++i) {
                        IndexEntry e = entry(key('a', i, 99), i);
                        if (index_insert(e, f) != 1) return;
                    }
                    IndexFile other;
                    index_create(dir.file("other.idx"), other, 0);
                    for (int i = 0; i < 100; ++i) {
                        IndexEntry e = entry(key('b', i, 99), i);
                        if (index_insert(e, other) != 1) return;
                    }
                    // Another descriptor makes the block's first key "a00...": still before
                    // the block's next key, but below the root's.
                    std::string bytes = kz::testing::read_bytes(path);
                    if (bytes.substr(kLeft_ + 10 + 8, 3) == "a00") return;
                    bytes[kLeft_ + 10 + 8 + 1] = '0';
                    bytes[kLeft_ + 10 + 8 + 2] = '0';
                    kz::testing::write_bytes(path, bytes);
                    IndexEntry e = entry(key('a', 9, 99), 0);
                    (void)index_find(e, f);  // must end the program
                }),
                ::testing::ExitedWithCode(1), fatal_line(kReadMessage, 1030));
}

// A block that this open wrote is read back without a second check only while its bytes are the
// ones it wrote: once another descriptor has changed them, the block is checked again.
TEST(IndexDamage, ABlockChangedUnderTheOpenAfterTheLibraryWroteItIsFound) {
    TempDir dir;
    const std::string path = dir.file("under.idx");
    EXPECT_EXIT(with_stdout_on_stderr([&] {
                    IndexFile f;
                    index_create(path, f, 0);
                    // The tenth long key splits the root: the upper keys go to a new block at
                    // 1030, written at once and then read back for the descent.
                    for (int i = 0; i < 10; ++i) {
                        IndexEntry e = entry(key('a', i, 99), i);
                        if (index_insert(e, f) != 1) return;
                    }
                    // Another file's inserts take every cache slot: the block must be read again.
                    IndexFile other;
                    index_create(dir.file("other.idx"), other, 0);
                    for (int i = 0; i < 100; ++i) {
                        IndexEntry e = entry(key('b', i, 99), i);
                        if (index_insert(e, other) != 1) return;
                    }
                    // Another descriptor gives the leaf's first entry a child.
                    std::string bytes = kz::testing::read_bytes(path);
                    patch_i32(bytes, kLeft_ + 10, 2054);
                    kz::testing::write_bytes(path, bytes);
                    IndexEntry e = entry(key('a', 9, 99), 0);
                    (void)index_find(e, f);  // must end the program
                }),
                ::testing::ExitedWithCode(1), fatal_line(kReadMessage, 1030));
}

// Damage that only a deletion runs into: blocks shared between two places of the tree, or a
// leaf with nothing to give. Each must end the program before anything is written, rather
// than let a block be merged with itself or an offset of a changed block be trusted.
struct RawBlock {
    std::int32_t leftmost;
    std::vector<IndexEntry> entries;  // with their children
};

IndexEntry child_entry(const std::string& k, std::int32_t child) {
    IndexEntry e = entry(k, 0);
    e.child = child;
    return e;
}

std::vector<IndexEntry> leaf_entries(const Entries& keys) {
    std::vector<IndexEntry> out;
    for (const auto& [k, r] : keys) out.push_back(entry(k, r));
    return out;
}

// Writes the root and the blocks (at 1030, 2054, ...) as they are.
void write_raw(const std::string& path, const RawBlock& root, const std::vector<RawBlock>& blocks) {
    std::string bytes(1030 + blocks.size() * 1024, '\0');
    auto* out = reinterpret_cast<std::uint8_t*>(bytes.data());
    auto lay = [](const RawBlock& raw, std::int32_t position) {
        IndexBlock b;
        b.position = position;
        b.leftmost = raw.leftmost;
        for (const IndexEntry& e : raw.entries) index_layout::place_entry(b, b.used, e);
        return b;
    };
    index_layout::encode_header(lay(root, 0), kIndexNoBlock, 3, out);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const auto position = static_cast<std::int32_t>(1030 + i * 1024);
        index_layout::encode_block(lay(blocks[i], position), out + position);
    }
    kz::testing::write_bytes(path, bytes);
}

struct DeleteDamageCase {
    const char* name;
    RawBlock root;
    std::vector<RawBlock> blocks;
    std::string deleted;
    long position;  // printed with message 1
};

void PrintTo(const DeleteDamageCase& c, std::ostream* out) {
    *out << c.name;
}

class IndexDeleteDamage : public ::testing::TestWithParam<DeleteDamageCase> {};

TEST_P(IndexDeleteDamage, EndsWithMessage1BeforeWritingAnything) {
    const DeleteDamageCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.file("shared.idx");
    write_raw(path, c.root, c.blocks);
    const std::string before = kz::testing::read_bytes(path);
    EXPECT_EXIT(with_stdout_on_stderr([&] {
                    IndexFile f;
                    index_open(path, f, 0);
                    IndexEntry e = entry(c.deleted, 0);
                    (void)index_delete(e, f);  // the damage ends the program
                    index_close(f);
                }),
                ::testing::ExitedWithCode(1), fatal_line(kReadMessage, c.position));
    EXPECT_TRUE(before == kz::testing::read_bytes(path)) << "the damaged file was written to";
}

// A leaf of 470 bytes once its 60-byte key is gone, and a 50-byte separator: merged with
// itself it would take 1040 bytes.
const Entries kUnderfull = keys_filling('a', 470);
const std::string kGone = key('b', 0, 51);
const std::string kSeparator = key('m', 0, 41);
const Entries kUnderfullHigh = keys_filling('x', 470);
const std::string kGoneHigh = key('y', 0, 51);

INSTANTIATE_TEST_SUITE_P(
    Cases, IndexDeleteDamage,
    ::testing::Values(
        // The root's two children are one block: its right sibling is itself.
        DeleteDamageCase{"RightSiblingIsTheBlockItself",
                         {1030, {child_entry(kSeparator, 1030)}},
                         {{kIndexNoBlock, leaf_entries(concat({kUnderfull, {{kGone, 1}}}))}},
                         kGone,
                         1030},
        // The root's last two children are one block: its left sibling is itself.
        DeleteDamageCase{
            "LeftSiblingIsTheBlockItself",
            {1030, {child_entry("f", 2054), child_entry(kSeparator, 2054)}},
            {{kIndexNoBlock, leaf_entries({{"a", 1}})},
             {kIndexNoBlock, leaf_entries(concat({kUnderfullHigh, {{kGoneHigh, 1}}}))}},
            kGoneHigh,
            2054},
        // The underfull leaf's right sibling is its own parent.
        DeleteDamageCase{"SiblingIsTheParent",
                         {1030, {child_entry("t", 2054)}},
                         {{3078, {child_entry("k", 1030)}},
                          {kIndexNoBlock, leaf_entries({{"u", 1}})},
                          {kIndexNoBlock, leaf_entries(concat({kUnderfull, {{kGone, 1}}}))}},
                         kGone,
                         1030},
        // The way down to the successor of an inner key leads back to that key's block.
        DeleteDamageCase{"SuccessorPathLeadsBackUp",
                         {1030, {child_entry("t", 2054)}},
                         {{3078, {child_entry("k", 1030)}},
                          {kIndexNoBlock, leaf_entries({{"u", 1}})},
                          {kIndexNoBlock, leaf_entries({{"a", 1}})}},
                         "k",
                         1030},
        // The leaf that should hold the successor of an inner key is empty.
        DeleteDamageCase{"SuccessorLeafIsEmpty",
                         {1030, {child_entry("m", 2054)}},
                         {{kIndexNoBlock, leaf_entries({{"a", 1}, {"b", 2}})}, {kIndexNoBlock, {}}},
                         "m",
                         2054}),
    [](const auto& p) { return std::string(p.param.name); });

// A chain of nine levels, one entry per block: the ninth level is never read.
TEST(IndexFatal, TreeDeeperThan8LevelsEndsAtTheNinthLevelsBlock) {
    TempDir dir;
    const std::string path = dir.file("deep.idx");
    Node node{{{"k8", 8}}, {{{{"a", 0}}, {}}, {{{"z", 0}}, {}}}};
    for (int level = 7; level >= 0; --level)
        node = Node{{{"k" + std::to_string(level), level}},
                    {node, {{{"zz" + std::to_string(level), 0}}, {}}}};
    index_test::write_tree(path, node);
    // Blocks are numbered parent first down the leftmost path: level n is at 1030 + 1024 (n-1).
    EXPECT_EXIT(with_stdout_on_stderr([&] {
                    IndexFile f;
                    index_open(path, f, 0);
                    IndexEntry e = entry("a", 0);
                    (void)index_find(e, f);  // the damage ends the program
                }),
                ::testing::ExitedWithCode(1), fatal_line(kReadMessage, 1030 + 7 * 1024));
    const IndexCheck check = check_index_file(path);
    EXPECT_FALSE(check.ok);
    EXPECT_NE(std::string::npos, check.problem.find("deeper than 8 levels")) << check.problem;
}

// A tree 8 levels deep whose blocks on the leftmost path are all full
// (index_test::full_path_blocks): a key that would split every one of them cannot be stored,
// and a deletion that would have to do so is refused.
class IndexDepthLimit : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = dir_.file("full.idx");
        std::vector<IndexBlock> blocks = index_test::full_path_blocks();
        // Level 6 also holds a short key first, whose right subtree is a leaf of its own
        // starting with a 99-character successor.
        IndexBlock& six = blocks[6];
        short_key_ = key('t', 0, 10);
        IndexEntry first = entry(short_key_, 1);
        first.child = 1030 + 8 * 1024;
        index_layout::place_entry(six, 0, first);
        blocks.emplace_back();
        IndexBlock& successor_leaf = blocks.back();
        successor_leaf.position = 1030 + 8 * 1024;
        index_layout::place_entry(successor_leaf, 0, entry(short_key_ + std::string(89, 'y'), 2));
        index_test::write_blocks(path_, blocks, 8);
    }
    TempDir dir_;
    std::string path_;
    std::string short_key_;
};

TEST_F(IndexDepthLimit, KeyThatWouldNeedANinthLevelIsRefused) {
    const std::string before = kz::testing::read_bytes(path_);
    IndexFile f;
    index_open(path_, f, 0);
    IndexEntry e = entry(key('a', 0, 99), 9);
    EXPECT_EQ(-1, index_insert(e, f));
    index_close(f);
    EXPECT_EQ(before, kz::testing::read_bytes(path_));
    index_open(path_, f, 0);
    IndexEntry fits = entry("a", 10);  // a short key fits in the leaf without a split
    EXPECT_EQ(1, index_insert(fits, f));
    EXPECT_EQ(1, index_find(fits, f));
    index_close(f);
}

TEST_F(IndexDepthLimit, DeletionThatWouldNeedANinthLevelIsRefused) {
    const std::string before = kz::testing::read_bytes(path_);
    IndexFile f;
    index_open(path_, f, 0);
    IndexEntry e = entry(short_key_, 0);
    EXPECT_EQ(-1, index_delete(e, f));
    ASSERT_EQ(1, index_find(e, f));
    index_close(f);
    EXPECT_EQ(before, kz::testing::read_bytes(path_));
}

Entries concat_all() {
    return index_test::concat({kLeft, kSep, kRight});
}

// The checker's findings: change one thing in a good file, expect the reason.
struct CheckCase {
    const char* name;
    std::function<void(std::string&)> damage;
    const char* problem;
};

class IndexChecker : public ::testing::TestWithParam<CheckCase> {};

TEST_P(IndexChecker, FindsTheFault) {
    TempDir dir;
    const std::string path = good_file(dir);
    IndexCheck check = check_index_file(path);
    ASSERT_TRUE(check.ok) << check.problem;
    EXPECT_EQ(concat_all(), check.entries);
    std::string bytes = kz::testing::read_bytes(path);
    GetParam().damage(bytes);
    kz::testing::write_bytes(path, bytes);
    check = check_index_file(path);
    EXPECT_FALSE(check.ok);
    EXPECT_NE(std::string::npos, check.problem.find(GetParam().problem)) << check.problem;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IndexChecker,
    ::testing::Values(
        CheckCase{"KeysOutOfOrder", [](std::string& b) { b[kLeft_ + 10 + 8] = 'c'; },
                  "out of order"},
        CheckCase{"KeyOutsideItsParentsRange", [](std::string& b) { b[kRight_ + 10 + 8] = 'a'; },
                  "out of order"},
        CheckCase{"KeyBeyondItsUpperBound", [](std::string& b) { b[kLeft_ + 10 + 27 + 8] = 'n'; },
                  "beyond its parent's range"},
        CheckCase{"UsedBeyond1014", [](std::string& b) { patch_i16(b, kRight_ + 4, 1015); },
                  "damaged"},
        CheckCase{"HeightWrong", [](std::string& b) { patch_i16(b, 1028, 3); }, "height 3"},
        CheckCase{"BlockReachedTwice", [](std::string& b) { patch_i32(b, kRootFirstChild, 1030); },
                  "reached twice"},
        CheckCase{"WrongOwnPosition", [](std::string& b) { patch_i32(b, kRight_, 0); },
                  "says it is at 0"},
        CheckCase{"LeavesAtDifferentDepths",
                  [](std::string& b) {
                      // The right leaf becomes an inner block over the left leaf's copy.
                      b.append(b.substr(kLeft_, 1024));
                      patch_i32(b, 3078, 3078);
                      patch_i32(b, kRight_ + 6, 3078);
                      for (std::size_t o : {0u, 14u, 29u}) patch_i32(b, kRight_ + 10 + o, 3078);
                  },
                  "leaves at different depths"},
        CheckCase{"BlockNeitherInTheTreeNorFree",
                  [](std::string& b) { b.append(std::string(1024, '\0')); },
                  "neither in the tree nor free"},
        CheckCase{"FreeBlockNotMarked",
                  [](std::string& b) {
                      b.append(std::string(1024, '\0'));
                      patch_i32(b, kFreeHead, 3078);
                      patch_i32(b, 3078, -1);
                  },
                  "not marked -2"},
        CheckCase{"FreeChainCycle",
                  [](std::string& b) {
                      b.append(std::string(1024, '\0'));
                      patch_i32(b, kFreeHead, 3078);
                      patch_i32(b, 3078, 3078);
                      patch_i32(b, 3078 + 6, -2);
                  },
                  "cycle"},
        CheckCase{"FileLengthOffTheBlocks", [](std::string& b) { b.append("x"); },
                  "not 1030 + 1024 k"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace kz
