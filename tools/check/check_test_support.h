// What the kz_check tests share: a sample board with the door and kz_check in it, and a
// profile pair written with the project's own encoders (the record encoder and the index
// library), so that a test can damage it in one chosen way.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/profile_files.h"
#include "common/user_profile.h"
#include "door/testing/door_test_support.h"
#include "index/index.h"
#include "testsupport/test_support.h"

namespace kz::check::test {

inline constexpr std::int32_t kFirstCall = 1'700'000'000;

// Caller i of a board: a name long enough that forty of them fill more than one index block,
// and choices of its own (the areas 1 to 3 of the sample, all or personal, in sorted slots).
inline UserProfile caller_profile(int i) {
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

inline std::string record_bytes(const UserProfile& p) {
    std::string bytes(kUserProfileSize, '\0');
    encode_user_profile(p, ByteSpan(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()));
    return bytes;
}

// A profile pair before it is written: the records in file order, the index's entries and
// how many bytes are cut off the end of the data file.
struct Pair {
    std::vector<UserProfile> records;
    std::map<std::string, std::int32_t> entries;
    std::size_t cut = 0;

    // `count` callers, each indexed at its own record, as the door leaves them.
    static Pair sound(int count) {
        Pair pair;
        for (int i = 0; i < count; ++i) {
            pair.records.push_back(caller_profile(i));
            pair.entries[pair.records.back().caller_name] =
                static_cast<std::int32_t>(i * kUserProfileSize);
        }
        return pair;
    }
    std::string data() const {
        std::string bytes;
        for (const UserProfile& p : records) bytes += record_bytes(p);
        return bytes.substr(0, bytes.size() - cut);
    }
    // Writes kz_user.dat and kz_user.idx (through the index library).
    void write(const ProfileFileNames& names) const {
        testing::write_bytes(names.data, data());
        IndexFile index{};
        index_create(names.index, index, 0);
        for (const auto& [name, position] : entries) {
            IndexEntry entry{};
            EXPECT_TRUE(set_entry_key(entry, name));
            entry.record = position;
            EXPECT_EQ(1, index_insert(entry, index));
        }
        index_close(index);
    }
};

// The sample board (the door's test support) with the door `door_program` as kzp and the
// program `check_program` (the built kz_check or its test build) as kz_check.
struct Board {
    explicit Board(const std::string& door_program = "door/kzp",
                   const std::string& check_program = "tools/check/kz_check") {
        door::test::make_keyboard_board(dir, door_program);
        testing::copy_file(testing::built_program(check_program), dir.file("kz_check"));
    }
    testing::ProcessResult kz_check(std::vector<std::string> args,
                                    std::vector<std::string> env = {}) const {
        args.insert(args.begin(), dir.file("kz_check"));
        testing::ProcessOptions options;
        options.cwd = dir.path();
        options.env = std::move(env);
        options.timeout_seconds = 120;
        return testing::run_process(args, options);
    }
    // One call of `name` (lastread slot `slot`) that quits at the main menu.
    testing::ProcessResult call(const std::string& name, std::uint16_t slot) const {
        testing::write_bytes(dir.file("lastuser.bbs"),
                             door::test::keyboard_caller_record(name, slot));
        testing::ProcessOptions options;
        options.cwd = dir.path();
        options.stdin_bytes = "Q";
        options.timeout_seconds = 60;
        return testing::run_process({dir.file("kzp"), "-K"}, options);
    }

    testing::TempDir dir;
    ProfileFileNames names = profile_file_names(dir.path());
};

}  // namespace kz::check::test
