// Several nodes at once, for real: kzp processes in local mode sharing one door directory,
// all let go at the same moment, each with its own task number and caller.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "bbs/caller_record.h"
#include "common/user_profile.h"
#include "door/run/door_options.h"
#include "index/index_check.h"
#include "testsupport/caller_record_file.h"
#include "testsupport/test_support.h"

namespace kz::door {
namespace {

using kz::testing::exists;
using kz::testing::read_bytes;
using kz::testing::TempDir;
using kz::testing::write_bytes;

std::string caller_record(const std::string& name) {
    CallerRecord r;
    r.user_name = name;
    r.lastread_slot = 1;
    r.minutes_left = 30;
    r.screen_lines = 24;
    r.privilege = 3;
    return kz::testing::caller_record_bytes(r);
}

// Starts every command at once: each child waits at a gate until all are forked, then runs
// its program in `cwd` with `input` on a pipe as its standard input and its output in a file
// of `dir`. Returns the exit codes in order (128 + signal for a killed one).
std::vector<int> run_together(const std::vector<std::vector<std::string>>& commands,
                              const std::string& cwd, const std::string& input,
                              const TempDir& dir) {
    kz::testing::StartGate gate;
    if (!gate.ready()) return {};
    std::vector<pid_t> children;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const std::string out = dir.file("out" + std::to_string(i));
        int keys[2];
        if (::pipe(keys) != 0) return {};
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(keys[1]);
            gate.wait();
            const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out_fd < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(126);
            ::dup2(keys[0], 0);
            ::dup2(out_fd, 1);
            ::dup2(out_fd, 2);
            std::vector<char*> args;
            for (const std::string& a : commands[i]) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        ::close(keys[0]);
        // The keys fit the pipe; closing it ends the keyboard after them.
        if (::write(keys[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
            ADD_FAILURE() << "keys not written";
        ::close(keys[1]);
        children.push_back(pid);
    }
    gate.open();  // let them all go
    return kz::testing::exit_codes_of(children);
}

TEST(SeveralNodes, SixteenDoorsAtOnceEachGetTheirOwnProfile) {
    constexpr int kNodes = 16;
    TempDir door, outputs;
    kz::testing::copy_file(kz::testing::built_program("door/kzp"), door.file("kzp"));
    write_bytes(door.file("kzp.ctl"), "; sixteen nodes\n");
    write_bytes(door.file("kz_area.dat"), "");
    std::vector<std::vector<std::string>> commands;
    for (int task = 1; task <= kNodes; ++task) {
        write_bytes(door.file("lastus" + task_name_piece(task) + ".bbs"),
                    caller_record("Caller of node " + std::to_string(task)));
        commands.push_back({door.file("kzp"), "-K", "-T" + std::to_string(task)});
    }

    const std::vector<int> codes = run_together(commands, door.path(), "Q", outputs);
    ASSERT_EQ(static_cast<std::size_t>(kNodes), codes.size());
    for (int i = 0; i < kNodes; ++i)
        EXPECT_EQ(0, codes[i]) << "node " << i + 1 << ":\n"
                               << read_bytes(outputs.file("out" + std::to_string(i)));

    EXPECT_FALSE(exists(door.file("kz.sem")));
    const std::string data = read_bytes(door.file("kz_user.dat"));
    ASSERT_EQ(kNodes * kUserProfileSize, data.size());
    const IndexCheck check = check_index_file(door.file("kz_user.idx"));
    ASSERT_TRUE(check.ok) << check.problem;
    ASSERT_EQ(static_cast<std::size_t>(kNodes), check.entries.size());
    std::set<std::string> names;
    std::set<std::int32_t> positions;
    for (const auto& [name, position] : check.entries) {
        names.insert(name);
        positions.insert(position);
        ASSERT_EQ(0, position % static_cast<std::int32_t>(kUserProfileSize));
        ASSERT_LT(static_cast<std::size_t>(position), data.size());
        const UserProfile stored = decode_user_profile(ConstByteSpan(
            reinterpret_cast<const std::uint8_t*>(data.data()) + position, kUserProfileSize));
        EXPECT_EQ(name, stored.caller_name);
        EXPECT_NE(0, stored.last_call);
    }
    EXPECT_EQ(static_cast<std::size_t>(kNodes), names.size());
    EXPECT_EQ(static_cast<std::size_t>(kNodes), positions.size());
    for (int task = 1; task <= kNodes; ++task)
        EXPECT_EQ(1u, names.count("Caller of node " + std::to_string(task)));
}

TEST(SeveralNodes, EveryEntryStampsTheProfile) {
    TempDir door, outputs;
    kz::testing::copy_file(kz::testing::built_program("door/kzp"), door.file("kzp"));
    write_bytes(door.file("kzp.ctl"), "");
    write_bytes(door.file("kz_area.dat"), "");
    write_bytes(door.file("lastuser.bbs"), caller_record("Old Caller"));
    ASSERT_EQ(std::vector<int>{0},
              run_together({{door.file("kzp"), "-K"}}, door.path(), "Q", outputs));
    // Make the stored call an old one, as the purge tool would see it.
    std::string data = read_bytes(door.file("kz_user.dat"));
    ASSERT_EQ(kUserProfileSize, data.size());
    UserProfile stale = decode_user_profile(
        ConstByteSpan(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
    stale.last_call = 0;
    encode_user_profile(stale, ByteSpan(reinterpret_cast<std::uint8_t*>(data.data()), data.size()));
    write_bytes(door.file("kz_user.dat"), data);

    const auto before = static_cast<std::int32_t>(std::time(nullptr));
    ASSERT_EQ(std::vector<int>{0},
              run_together({{door.file("kzp"), "-K"}}, door.path(), "Q", outputs));
    data = read_bytes(door.file("kz_user.dat"));
    ASSERT_EQ(kUserProfileSize, data.size());  // the same record, not a new one
    const UserProfile stored = decode_user_profile(
        ConstByteSpan(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
    EXPECT_EQ("Old Caller", stored.caller_name);
    EXPECT_GE(stored.last_call, before);
    EXPECT_LE(stored.last_call, static_cast<std::int32_t>(std::time(nullptr)));
}

TEST(SeveralNodes, TheAreaFileComesBeforeTheProfiles) {
    // The area table is loaded first: a door that cannot open it ends before it takes the
    // lock or touches a profile.
    TempDir door, outputs;
    kz::testing::copy_file(kz::testing::built_program("door/kzp"), door.file("kzp"));
    write_bytes(door.file("kzp.ctl"), "");
    write_bytes(door.file("lastuser.bbs"), caller_record("Early Caller"));
    ASSERT_EQ(std::vector<int>{255},
              run_together({{door.file("kzp"), "-K"}}, door.path(), "Q", outputs));
    EXPECT_NE(std::string::npos, read_bytes(outputs.file("out0"))
                                     .find("Error: Trouble openning KZ's area file for reading, "));
    EXPECT_FALSE(exists(door.file("kz.sem")));
    EXPECT_FALSE(exists(door.file("kz_user.idx")));
    EXPECT_FALSE(exists(door.file("kz_user.dat")));
}

}  // namespace
}  // namespace kz::door
