// Keys damaged in an index that the door made: garbage over a key, one letter changed with the
// order kept, a key made equal to its neighbour, an entry led to another caller's record. No
// damage may make the door replace a stored caller by an empty record: each call of a caller
// near the damage either ends with the index library's error line or finds the caller's own
// record, and appends nothing; kz_check reports the damage; and after kz_check --repair each
// of those callers' next call shows the choices stored before the damage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "common/profile_files.h"
#include "common/user_profile.h"
#include "door/call/door_run.h"
#include "door/profiles/profile_store.h"
#include "door/testing/door_test_support.h"
#include "index/index_block.h"
#include "index/index_check.h"
#include "platform/file.h"
#include "testsupport/fake_line.h"
#include "testsupport/test_support.h"

namespace kz::door {
namespace {

using testing::read_bytes;
using testing::write_bytes;

// Enough callers of names of one length for an index of three levels.
constexpr int kCallers = 600;
constexpr std::int32_t kFirstCall = 1'700'000'000;

// Caller i: a name of 30 characters, and choices of its own among the sample's areas 1 to 3
// (all or personal), at least two of them.
UserProfile caller_profile(int i) {
    UserProfile p;
    p.caller_name = "Caller number " + std::to_string(100 + i) + " of the board";
    p.last_call = kFirstCall + i;
    std::size_t slot = 0;
    for (int area = 1; area <= 3; ++area) {
        if (((i + area) % 3) == 0) continue;
        p.selections[slot++] = {" " + std::to_string(area), (i + area) % 2 == 0 ? 'A' : 'P'};
    }
    return p;
}

std::string name_of(int i) {
    return caller_profile(i).caller_name;
}

// The sample board with the door and kz_check in it.
struct Board {
    Board() {
        test::make_keyboard_board(dir, "door/kzp");
        testing::copy_file(testing::built_program("tools/check/kz_check"), dir.file("kz_check"));
    }
    testing::ProcessResult kz_check(std::vector<std::string> args) const {
        args.insert(args.begin(), dir.file("kz_check"));
        testing::ProcessOptions options;
        options.cwd = dir.path();
        options.timeout_seconds = 120;
        return testing::run_process(args, options);
    }
    // One call of `name`, pressing `keys`.
    testing::ProcessResult call(const std::string& name, const std::string& keys) const;

    testing::TempDir dir;
    ProfileFileNames names = profile_file_names(dir.path());
};

int caller_number(const std::string& name) {
    return std::stoi(name.substr(std::string("Caller number ").size(), 3)) - 100;
}

testing::ProcessResult Board::call(const std::string& name, const std::string& keys) const {
    const int i = caller_number(name);
    write_bytes(dir.file("lastuser.bbs"),
                test::keyboard_caller_record(name, static_cast<std::uint16_t>(i + 1)));
    testing::ProcessOptions options;
    options.cwd = dir.path();
    options.stdin_bytes = keys;
    options.timeout_seconds = 60;
    return testing::run_process({dir.file("kzp"), "-K"}, options);
}

// The pair as the door makes it: each caller's first call, in an order of their own, opens the
// caller's profile through the door's profile code and saves the caller's choices.
void make_pair_as_the_door_does(const Board& board) {
    std::vector<int> order(kCallers);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937(26));
    for (const int i : order) {
        kz::testing::FakeConsole console;
        console.ends = true;
        DoorRun run;
        run.line.local_mode = true;
        run.line.console = &console;
        run.paths.program_directory = board.dir.path();
        run.paths.user_data_path = board.names.data;
        run.paths.user_index_path = board.names.index;
        run.paths.lock_path = board.dir.file("kz.sem");
        run.caller.record.user_name = name_of(i);
        open_profile(run.profile, run.paths, run.caller.record.user_name, run.line);
        ASSERT_TRUE(run.profile.has_record) << name_of(i);
        run.profile.profile.selections = caller_profile(i).selections;
        run.profile.profile.last_call = caller_profile(i).last_call;
        count_selections(run.profile);
        ASSERT_EQ(1, save_profile(run.profile, run.paths.user_data_path, run.line));
        // The call ends: its hold of the board goes, as it goes when a door's process ends.
        ASSERT_EQ(0, platform::close_file(run.profile.board_hold.fd));
    }
}

// A live entry of the tree, as the index's own layout reads it from the file (bytes past a
// block's `used` are not looked at).
struct LiveEntry {
    std::int32_t block = 0;  // 0: the root
    int offset = 0;          // within the block's entries
    int level = 0;
    bool leaf = false;
    std::string key;
    std::size_t key_at = 0;  // the key's first byte in the file
};

void walk(const std::string& bytes, std::int32_t position, int level, std::vector<LiveEntry>& out) {
    const auto* raw = reinterpret_cast<const std::uint8_t*>(bytes.data());
    IndexBlock b;
    if (position == 0) {
        std::int32_t free_head;
        std::int16_t height;
        index_layout::decode_header(raw, b, free_head, height);
    } else {
        index_layout::decode_block(raw + position, b);
    }
    ASSERT_TRUE(index_layout::block_is_sound(b, index_layout::KeyOrder::strictly_ascending));
    const bool leaf = b.leftmost == kIndexNoBlock;
    if (!leaf) walk(bytes, b.leftmost, level + 1, out);
    for (int o = 0; o < b.used; o += index_layout::entry_size(b, o)) {
        LiveEntry e;
        e.block = position;
        e.offset = o;
        e.level = level;
        e.leaf = leaf;
        e.key.assign(index_layout::entry_key(b, o),
                     static_cast<std::size_t>(index_layout::entry_key_length(b, o)));
        e.key_at = static_cast<std::size_t>(position) + index_layout::kBlockHeadSize +
                   static_cast<std::size_t>(o) + 8;
        out.push_back(e);
        if (!leaf) walk(bytes, index_layout::entry_child(b, o), level + 1, out);
    }
}

// The entries in key order.
std::vector<LiveEntry> live_entries(const std::string& bytes) {
    std::vector<LiveEntry> out;
    walk(bytes, 0, 0, out);
    return out;
}

// The first entry at `level` (a leaf when `leaf`) that has a neighbour on both sides in its
// own block, from the middle of the key order on.
std::size_t pick(const std::vector<LiveEntry>& live, int level) {
    for (std::size_t k = live.size() / 2; k + 1 < live.size(); ++k) {
        const LiveEntry& e = live[k];
        if (e.level != level || e.offset == 0) continue;
        for (std::size_t n = k + 1; n < live.size(); ++n)
            if (live[n].block == e.block) return k;
    }
    ADD_FAILURE() << "no entry with neighbours at level " << level;
    return 0;
}

// The entry before entry k in its own block.
std::size_t block_neighbour_before(const std::vector<LiveEntry>& live, std::size_t k) {
    for (std::size_t n = k; n-- > 0;)
        if (live[n].block == live[k].block) return n;
    ADD_FAILURE() << "no neighbour before " << live[k].key;
    return k;
}

struct KeyDamage {
    const char* name;
    // Damages the index's bytes at a live entry; returns the callers whose calls meet it.
    std::vector<std::string> (*damage)(std::string& bytes, const std::vector<LiveEntry>& live);
};

int leaf_level(const std::vector<LiveEntry>& live) {
    int deepest = 0;
    for (const LiveEntry& e : live) deepest = std::max(deepest, e.level);
    return deepest;
}

void overwrite_key(std::string& bytes, const LiveEntry& e, const std::string& with) {
    ASSERT_EQ(e.key.size(), with.size());
    bytes.replace(e.key_at, with.size(), with);
}

const KeyDamage kDamages[] = {
    {"GarbageOverALeafKey",
     [](std::string& bytes, const std::vector<LiveEntry>& live) {
         const std::size_t k = pick(live, leaf_level(live));
         overwrite_key(bytes, live[k], std::string(live[k].key.size(), '\xAA'));
         return std::vector<std::string>{live[k].key, live[k - 1].key, live[k + 1].key};
     }},
    {"GarbageOverAnInnerKey",
     [](std::string& bytes, const std::vector<LiveEntry>& live) {
         const std::size_t k = pick(live, 1);
         overwrite_key(bytes, live[k], std::string(live[k].key.size(), '\xAA'));
         return std::vector<std::string>{live[k].key, live[k - 1].key, live[k + 1].key};
     }},
    {"GarbageOverARootKey",
     [](std::string& bytes, const std::vector<LiveEntry>& live) {
         const auto root = std::find_if(live.begin(), live.end(),
                                        [](const LiveEntry& e) { return e.block == 0; });
         overwrite_key(bytes, *root, std::string(root->key.size(), '\xAA'));
         return std::vector<std::string>{root->key, live.front().key, live.back().key};
     }},
    {"OneLetterChangedOrderKept",
     [](std::string& bytes, const std::vector<LiveEntry>& live) {
         // "... of the board" becomes "... of the boare": still between its neighbours.
         const std::size_t k = pick(live, leaf_level(live));
         std::string changed = live[k].key;
         changed.back() = 'e';
         overwrite_key(bytes, live[k], changed);
         return std::vector<std::string>{live[k].key, live[k - 1].key, live[k + 1].key};
     }},
    {"OneLetterChangedOrderKeptInAnInnerKey",
     [](std::string& bytes, const std::vector<LiveEntry>& live) {
         const std::size_t k = pick(live, 1);
         std::string changed = live[k].key;
         changed.back() = 'e';
         overwrite_key(bytes, live[k], changed);
         return std::vector<std::string>{live[k].key, live[k - 1].key, live[k + 1].key};
     }},
    {"KeyMadeEqualToItsNeighbour",
     [](std::string& bytes, const std::vector<LiveEntry>& live) {
         const std::size_t k = pick(live, leaf_level(live));
         const std::size_t before = block_neighbour_before(live, k);
         overwrite_key(bytes, live[k], live[before].key);
         return std::vector<std::string>{live[k].key, live[before].key};
     }},
    {"EntryLeadsToAnotherNamesRecord",
     [](std::string& bytes, const std::vector<LiveEntry>& live) {
         const std::size_t k = pick(live, leaf_level(live));
         // The record field sits just before the key: give it the neighbour's record.
         bytes.replace(live[k].key_at - 4, 4, bytes.substr(live[k - 1].key_at - 4, 4));
         return std::vector<std::string>{live[k].key};
     }},
};

void PrintTo(const KeyDamage& d, std::ostream* os) {
    *os << d.name;
}

// A call of `name` that lists the caller's selected areas and quits: Y at each More prompt of
// the list; the menus let the other Ys pass.
testing::ProcessResult list_areas_call(const Board& board, const std::string& name) {
    return board.call(name, "CAL" + std::string(20, 'Y') + "QQQ");
}

std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The record of the caller in `data`, by name (the door's making left one for each).
UserProfile stored_record(const std::string& data, const std::string& name) {
    for (std::size_t at = 0; at + kUserProfileSize <= data.size(); at += kUserProfileSize) {
        UserProfile p = decode_user_profile(ConstByteSpan(
            reinterpret_cast<const std::uint8_t*>(data.data()) + at, kUserProfileSize));
        if (p.caller_name == name) return p;
    }
    ADD_FAILURE() << "no record of " << name;
    return {};
}

class KeyDamageTable : public ::testing::TestWithParam<KeyDamage> {};

TEST_P(KeyDamageTable, NoCallLosesItsChoicesAndTheRepairBringsThemBack) {
    const KeyDamage& c = GetParam();
    Board board;
    write_bytes(board.dir.file("kzp.ctl"),
                read_bytes(board.dir.file("kzp.ctl")) + "call_log calls.log\n");
    ASSERT_NO_FATAL_FAILURE(make_pair_as_the_door_does(board));
    const IndexCheck made = check_index_file(board.names.index);
    ASSERT_TRUE(made.ok) << made.problem;
    ASSERT_GE(made.depth, 3);

    std::string index = read_bytes(board.names.index);
    const std::vector<LiveEntry> live = live_entries(index);
    ASSERT_EQ(static_cast<std::size_t>(kCallers), live.size());
    const std::vector<std::string> callers = c.damage(index, live);
    write_bytes(board.names.index, index);
    const std::string data = read_bytes(board.names.data);

    // Each call: the index error, or the caller's own record - stamped, nothing appended.
    std::string results;
    for (const std::string& name : callers) {
        SCOPED_TRACE(name);
        const UserProfile before = stored_record(read_bytes(board.names.data), name);
        const testing::ProcessResult call = board.call(name, "Q");
        const std::string now = read_bytes(board.names.data);
        ASSERT_EQ(data.size(), now.size()) << call.out;
        if (call.exit_code == 1) {
            EXPECT_NE(std::string::npos, call.out.find("ERROR WHILE READING FILE - Record Number"))
                << call.out;
            EXPECT_EQ(before.last_call, stored_record(now, name).last_call);
            results += " index error;";
            continue;
        }
        ASSERT_EQ(0, call.exit_code) << call.out;
        EXPECT_GT(stored_record(now, name).last_call, before.last_call) << "not stamped";
        const bool told = call.out.find("Run kz_check --repair!") != std::string::npos;
        const std::size_t log_lines =
            count_of(read_bytes(board.dir.file("calls.log")), "'" + name + "'");
        EXPECT_EQ(told ? 1u : 0u, log_lines);
        results += told ? " own record, sysop told;" : " own record;";
    }
    const testing::ProcessResult check = board.kz_check({});
    EXPECT_EQ(1, check.exit_code) << check.out;
    const std::size_t problem = check.out.find("Problem: ");
    ASSERT_NE(std::string::npos, problem) << check.out;
    const std::string first_problem =
        check.out.substr(problem, check.out.find('\n', problem) - problem);
    std::printf("%s:%s kz_check: %s\n", c.name, results.c_str(), first_problem.c_str());
    RecordProperty("results", results);

    const testing::ProcessResult repair = board.kz_check({"--repair"});
    ASSERT_EQ(0, repair.exit_code) << repair.out;
    const testing::ProcessResult sound = board.kz_check({});
    EXPECT_EQ(0, sound.exit_code) << sound.out;

    // Every one of those callers sees the choices stored before the damage.
    for (const std::string& name : callers) {
        SCOPED_TRACE(name);
        const testing::ProcessResult call = list_areas_call(board, name);
        ASSERT_EQ(0, call.exit_code) << call.out;
        EXPECT_EQ(data.size(), read_bytes(board.names.data).size());
        EXPECT_EQ(std::string::npos, call.out.find("Run kz_check --repair!")) << call.out;
        EXPECT_EQ(std::string::npos, call.out.find("(None Selected)")) << call.out;
        const UserProfile stored = caller_profile(caller_number(name));
        std::size_t all = 0, personal = 0;
        for (const AreaSelection& s : stored.selections) {
            if (s.kind == kSelectAll) ++all;
            if (s.kind == kSelectPersonal) ++personal;
        }
        EXPECT_EQ(all, count_of(call.out, "(ALL Messages)")) << call.out;
        EXPECT_EQ(personal, count_of(call.out, "(Personal Messages Only)")) << call.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, KeyDamageTable, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<KeyDamage>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
}  // namespace kz::door
