#include "door/profiles/profile_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "door/call/door_run.h"
#include "door/profiles/profile_lock.h"
#include "door/profiles/profile_search.h"
#include "index/index.h"
#include "index/index_check.h"
#include "index/index_test_fixture.h"
#include "platform/clock.h"
#include "platform/faults.h"
#include "platform/file.h"
#include "testsupport/fake_line.h"
#include "testsupport/test_support.h"

namespace kz::door {
namespace {

using kz::testing::exists;
using kz::testing::read_bytes;
using kz::testing::TempDir;
using kz::testing::write_bytes;

constexpr platform::TimeSeconds kNow = 1'700'000'000;

std::string record_bytes(const UserProfile& profile) {
    std::string bytes(kUserProfileSize, '\0');
    encode_user_profile(profile,
                        ByteSpan(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()));
    return bytes;
}

UserProfile fresh_profile(const std::string& name, std::int32_t last_call) {
    UserProfile p;
    p.caller_name = name;
    p.last_call = last_call;
    return p;
}

// One caller's door in local mode, with its files in `dir`, a test clock and a console whose
// keyboard has ended (so a problem report's key wait ends at once).
struct ProfileRun {
    ProfileRun(const TempDir& dir, const std::string& user_name) {
        run.line.local_mode = true;
        run.line.console = &console;
        console.ends = true;
        console.mirror_to_stderr = true;
        run.paths.program_directory = dir.path();
        run.paths.user_data_path = dir.file("kz_user.dat");
        run.paths.user_index_path = dir.file("kz_user.idx");
        run.paths.lock_path = dir.file("kz.sem");
        run.caller.record.user_name = user_name;
    }
    kz::testing::ScopedFakeClock clock{kNow};
    kz::testing::FakeConsole console;
    DoorRun run;
};

std::int32_t open_as(const TempDir& dir, const std::string& name) {
    ProfileRun caller(dir, name);
    open_profile(caller.run.profile, caller.run.paths, caller.run.caller.record.user_name,
                 caller.run.line);
    EXPECT_TRUE(caller.run.profile.has_record);
    return caller.run.profile.profile_position;
}

// Cuts or extends kz_user.dat to `length` bytes (extending leaves a hole of zeros).
void set_data_length(const TempDir& dir, std::int64_t length) {
    const int fd = platform::open_file(dir.file("kz_user.dat"), platform::Access::write,
                                       platform::Create::never);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, platform::truncate_file(fd, length));
    EXPECT_EQ(0, platform::close_file(fd));
}

std::vector<std::pair<std::string, std::int32_t>> index_entries(const TempDir& dir) {
    const IndexCheck check = check_index_file(dir.file("kz_user.idx"));
    EXPECT_TRUE(check.ok) << check.problem;
    return check.entries;
}

// --- Selections ---

AreaSelection slot(const char* name, char kind) {
    return AreaSelection{name, kind};
}

TEST(Selections, CountStopsAtTheFirstEmptySlot) {
    ProfileState state;
    new_profile(state, "Ann", 5);
    count_selections(state);
    EXPECT_EQ(0, state.selection_count);
    state.profile.selections[0] = slot(" 1", 'A');
    state.profile.selections[1] = slot(" 2", 'P');
    state.profile.selections[3] = slot(" 4", 'A');  // after the first 'E': not counted
    count_selections(state);
    EXPECT_EQ(2, state.selection_count);
    for (AreaSelection& s : state.profile.selections) s = slot("10", 'A');
    count_selections(state);
    EXPECT_EQ(100, state.selection_count);
}

TEST(Selections, NewProfileIsEmpty) {
    ProfileState state;
    state.selection_count = 7;
    state.profile.packer_index = 3;
    new_profile(state, "Ann Caller", 1234);
    EXPECT_EQ("Ann Caller", state.profile.caller_name);
    EXPECT_EQ(1234, state.profile.last_call);
    EXPECT_EQ(0, state.profile.packer_index);
    EXPECT_EQ(0, state.profile.protocol_index);
    EXPECT_EQ(0, state.selection_count);
    for (const AreaSelection& s : state.profile.selections) EXPECT_EQ(kSelectEmpty, s.kind);
}

TEST(Selections, SortByNameKeepingKinds) {
    ProfileState state;
    new_profile(state, "Ann", 0);
    state.profile.selections[0] = slot(" 7", 'A');
    state.profile.selections[1] = slot("10", 'P');
    state.profile.selections[2] = slot(" 2", 'P');
    state.profile.selections[3] = slot("a", 'A');
    state.profile.selections[4] = slot("B", 'A');
    state.profile.selections[5] = slot(" 1", 'E');  // beyond the count: untouched
    state.selection_count = 5;
    sort_selections(state);
    const std::vector<std::pair<std::string, char>> expected = {
        {" 2", 'P'}, {" 7", 'A'}, {"10", 'P'}, {"B", 'A'}, {"a", 'A'}, {" 1", 'E'}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(expected[i].first, state.profile.selections[i].area_name) << i;
        EXPECT_EQ(expected[i].second, state.profile.selections[i].kind) << i;
    }
}

TEST(Selections, CompareOverTheFirstNamesLength) {
    EXPECT_EQ(0, compare_selections(slot(" 7", 'A'), slot(" 7", 'P')));
    EXPECT_LT(compare_selections(slot(" 7", 'A'), slot("10", 'A')), 0);
    EXPECT_EQ(0, compare_selections(slot("1", 'A'), slot("10", 'A')));  // a prefix is equal
    EXPECT_GT(compare_selections(slot("10", 'A'), slot("1", 'A')), 0);
    EXPECT_GT(compare_selections(slot("\xE1", 'A'), slot("z", 'A')), 0);
}

// --- The stamp of every call ---

// The stamp reaches the record; a stamp that cannot be saved is told to the sysop on the
// console (never the caller's line) and the call goes on with the stamped profile.
TEST(StampProfile, SavesTheCallsTimeOrTellsTheSysop) {
    struct Case {
        const char* what;
        bool write_fails;
    };
    for (const Case c : {Case{"saved", false}, Case{"the write fails", true}}) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ProfileRun caller(dir, "Ann Caller");
        open_profile(caller.run.profile, caller.run.paths, caller.run.caller.record.user_name,
                     caller.run.line);
        const std::string before = read_bytes(dir.file("kz_user.dat"));
        kz::testing::FakeSerialPort line;
        caller.run.line.local_mode = false;
        caller.run.line.port = &line;
        caller.run.line.port_handle = 3;
        caller.clock.clock.advance(3600);
        platform::FailCallsOn full(c.write_fails ? std::uint32_t{platform::kFaultWrite} : 0u,
                                   "kz_user.dat", ENOSPC);
        platform::ScopedFaultPlan plan(full);
        EXPECT_EQ(
            c.write_fails ? 0 : 1,
            stamp_profile(caller.run.profile, caller.run.paths.user_data_path, caller.run.line));
        EXPECT_EQ(kNow + 3600, caller.run.profile.profile.last_call);
        EXPECT_EQ("", line.sent);
        if (c.write_fails) {
            EXPECT_EQ(kStampFailedText, caller.console.screen);
            EXPECT_EQ(before, read_bytes(dir.file("kz_user.dat")));
        } else {
            EXPECT_EQ("", caller.console.screen);
            EXPECT_EQ(record_bytes(fresh_profile("Ann Caller", kNow + 3600)),
                      read_bytes(dir.file("kz_user.dat")));
        }
    }
}

// --- Finding and creating profiles ---

TEST(OpenProfile, FirstCallCreatesBothFiles) {
    TempDir dir;
    ProfileRun caller(dir, "Ann Caller");
    open_profile(caller.run.profile, caller.run.paths, caller.run.caller.record.user_name,
                 caller.run.line);
    const ProfileState& state = caller.run.profile;
    EXPECT_EQ(0, state.profile_position);
    EXPECT_EQ(0, state.selection_count);
    EXPECT_TRUE(state.has_record);
    EXPECT_EQ(record_bytes(fresh_profile("Ann Caller", kNow)), read_bytes(dir.file("kz_user.dat")));
    EXPECT_EQ((std::vector<std::pair<std::string, std::int32_t>>{{"Ann Caller", 0}}),
              index_entries(dir));
    EXPECT_FALSE(exists(dir.file("kz.sem")));
    EXPECT_FALSE(lock_held());
    EXPECT_EQ("", caller.console.screen);
}

TEST(OpenProfile, ReturningCallerGetsTheStoredProfile) {
    TempDir dir;
    {
        ProfileRun first(dir, "Ann Caller");
        open_profile(first.run.profile, first.run.paths, first.run.caller.record.user_name,
                     first.run.line);
        ProfileState& state = first.run.profile;
        state.profile.selections[0] = slot("10", 'P');
        state.profile.selections[1] = slot(" 7", 'A');
        state.profile.packer_index = 2;
        state.profile.protocol_index = 4;
        state.selection_count = 2;
        EXPECT_EQ(1,
                  save_profile(first.run.profile, first.run.paths.user_data_path, first.run.line));
    }
    open_as(dir, "Bob Other");
    ProfileRun again(dir, "Ann Caller");
    again.clock.clock.advance(3600);
    open_profile(again.run.profile, again.run.paths, again.run.caller.record.user_name,
                 again.run.line);
    const ProfileState& state = again.run.profile;
    EXPECT_EQ(0, state.profile_position);
    EXPECT_EQ(2, state.selection_count);
    EXPECT_EQ(" 7", state.profile.selections[0].area_name);  // saved sorted
    EXPECT_EQ('A', state.profile.selections[0].kind);
    EXPECT_EQ("10", state.profile.selections[1].area_name);
    EXPECT_EQ('P', state.profile.selections[1].kind);
    EXPECT_EQ(kSelectEmpty, state.profile.selections[2].kind);
    EXPECT_EQ(2, state.profile.packer_index);
    EXPECT_EQ(4, state.profile.protocol_index);
    EXPECT_EQ(kNow, state.profile.last_call);  // the stamp is the start-up's, after this
    EXPECT_EQ(2 * kUserProfileSize, read_bytes(dir.file("kz_user.dat")).size());
}

// A save writes only over a record that still holds the caller's name, compared exactly; what
// stands at the position now (another caller, the name in other letters, nothing) is kept.
TEST(SaveProfile, WritesOnlyOverTheCallersOwnRecord) {
    struct Case {
        const char* what;
        std::string at_position;  // the bytes at Ann's position when she saves
        bool written;
    };
    const Case cases[] = {
        {"her own record", record_bytes(fresh_profile("Ann Caller", 1)), true},
        {"another caller", record_bytes(fresh_profile("Bob Other", 1)), false},
        {"her name in other letters", record_bytes(fresh_profile("ann caller", 1)), false},
        {"her name with more behind it", record_bytes(fresh_profile("Ann Callers", 1)), false},
        {"a record cut short in its name", std::string("Ann Caller\0", 11), false},
        {"nothing: the file ends before", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        open_as(dir, "Zed First");
        ProfileRun ann(dir, "Ann Caller");
        open_profile(ann.run.profile, ann.run.paths, ann.run.caller.record.user_name, ann.run.line);
        ASSERT_EQ(static_cast<std::int32_t>(kUserProfileSize), ann.run.profile.profile_position);
        const std::string before =
            read_bytes(dir.file("kz_user.dat")).substr(0, kUserProfileSize) + c.at_position;
        write_bytes(dir.file("kz_user.dat"), before);
        ann.run.profile.profile.protocol_index = 3;
        ann.console.screen.clear();
        EXPECT_EQ(c.written ? 1 : -1,
                  save_profile(ann.run.profile, ann.run.paths.user_data_path, ann.run.line));
        if (c.written) {
            const std::string after = read_bytes(dir.file("kz_user.dat"));
            EXPECT_EQ(3, static_cast<unsigned char>(after[kUserProfileSize + 41]));
            EXPECT_EQ("", ann.console.screen);
            continue;
        }
        EXPECT_EQ(before, read_bytes(dir.file("kz_user.dat")));
        EXPECT_NE(std::string::npos, ann.console.screen.find(record_moved_console_text(
                                         "Ann Caller", kUserProfileSize)));
        EXPECT_NE(std::string::npos, ann.console.screen.find(std::string(kRecordMovedText) + "!"));
        // The call goes on without saving.
        EXPECT_FALSE(ann.run.profile.has_record);
        EXPECT_EQ(0, save_profile(ann.run.profile, ann.run.paths.user_data_path, ann.run.line));
        EXPECT_EQ(before, read_bytes(dir.file("kz_user.dat")));
    }
}

TEST(OpenProfile, NamesDifferingInCaseAreTwoCallers) {
    TempDir dir;
    EXPECT_EQ(0, open_as(dir, "Ann Caller"));
    EXPECT_EQ(442, open_as(dir, "ANN CALLER"));
    EXPECT_EQ(442, open_as(dir, "ANN CALLER"));
    EXPECT_EQ(0, open_as(dir, "Ann Caller"));
    EXPECT_EQ(
        (std::vector<std::pair<std::string, std::int32_t>>{{"ANN CALLER", 442}, {"Ann Caller", 0}}),
        index_entries(dir));
}

TEST(OpenProfile, TheHundredAndFirstCallerComesAt100Records) {
    TempDir dir;
    for (int i = 0; i < 100; ++i) ASSERT_EQ(i * 442, open_as(dir, "Caller " + std::to_string(i)));
    EXPECT_EQ(100 * 442, open_as(dir, "Newcomer"));
    EXPECT_EQ(101u, index_entries(dir).size());
    EXPECT_EQ(37 * 442, open_as(dir, "Caller 37"));
    EXPECT_EQ(101 * kUserProfileSize, read_bytes(dir.file("kz_user.dat")).size());
}

TEST(OpenProfile, PositionsBeyond16Bits) {
    TempDir dir;
    open_as(dir, "First");
    // A large file without its bytes: every record after the first is a hole.
    const std::int64_t far = 200'000LL * 442;
    ASSERT_NO_FATAL_FAILURE(set_data_length(dir, far));

    {
        ProfileRun caller(dir, "Far Caller");
        open_profile(caller.run.profile, caller.run.paths, caller.run.caller.record.user_name,
                     caller.run.line);
        ASSERT_EQ(far, caller.run.profile.profile_position);
        caller.run.profile.profile.selections[0] = slot("42", 'A');
        caller.run.profile.selection_count = 1;
        EXPECT_EQ(
            1, save_profile(caller.run.profile, caller.run.paths.user_data_path, caller.run.line));
    }
    ProfileRun again(dir, "Far Caller");
    open_profile(again.run.profile, again.run.paths, again.run.caller.record.user_name,
                 again.run.line);
    EXPECT_EQ(far, again.run.profile.profile_position);
    EXPECT_EQ(1, again.run.profile.selection_count);
    EXPECT_EQ("42", again.run.profile.profile.selections[0].area_name);
}

// A stored profile the door must not take: the caller goes on with a new profile in memory
// that is never saved, so no record (least of all another caller's) is written over.
TEST(OpenProfile, ADamagedProfileIsNeverWrittenBack) {
    struct Case {
        const char* what;
        const char* caller;
        void (*damage)(const TempDir&);
        void (*check_after)(const TempDir&);  // may be null
    };
    const Case cases[] = {
        {"the record cannot be read: its index entry points past the end of the file", "Bob Other",
         [](const TempDir& dir) {
             open_as(dir, "Ann Caller");
             open_as(dir, "Bob Other");
             ASSERT_NO_FATAL_FAILURE(set_data_length(dir, 442));
         },
         nullptr},
        {"the record holds another caller: a cut-back file's next newcomer landed there",
         "Bob Other",
         [](const TempDir& dir) {
             open_as(dir, "Ann Caller");
             open_as(dir, "Bob Other");
             ASSERT_NO_FATAL_FAILURE(set_data_length(dir, 442));
             ASSERT_EQ(442, open_as(dir, "Carl Newcomer"));
         },
         [](const TempDir& dir) { EXPECT_EQ(442, open_as(dir, "Carl Newcomer")); }},
        {"the index entry lies inside another record", "Odd Entry",
         [](const TempDir& dir) {
             open_as(dir, "Ann Caller");
             open_as(dir, "Bob Other");
             IndexFile index;
             index_open(dir.file("kz_user.idx"), index, 0);
             IndexEntry entry;
             ASSERT_TRUE(set_entry_key(entry, "Odd Entry"));
             entry.record = 100;  // inside Ann's record
             ASSERT_EQ(1, index_insert(entry, index));
             index_close(index);
         },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ASSERT_NO_FATAL_FAILURE(c.damage(dir));
        const std::string before = read_bytes(dir.file("kz_user.dat"));

        ProfileRun caller(dir, c.caller);
        open_profile(caller.run.profile, caller.run.paths, caller.run.caller.record.user_name,
                     caller.run.line);
        EXPECT_FALSE(caller.run.profile.has_record);
        EXPECT_EQ(c.caller, caller.run.profile.profile.caller_name);
        EXPECT_EQ(0, caller.run.profile.selection_count);
        caller.run.profile.profile.last_call = 99;
        caller.run.profile.profile.selections[0] = slot(" 9", 'A');
        caller.run.profile.selection_count = 1;
        EXPECT_EQ(
            0, save_profile(caller.run.profile, caller.run.paths.user_data_path, caller.run.line));
        EXPECT_EQ(before, read_bytes(dir.file("kz_user.dat")));
        EXPECT_FALSE(exists(dir.file("kz.sem")));
        if (c.check_after != nullptr) c.check_after(dir);
    }
}

// Rewrites kz_user.idx with exactly `entries`, through the index library.
void write_index(const TempDir& dir,
                 const std::vector<std::pair<std::string, std::int32_t>>& entries) {
    IndexFile index;
    index_create(dir.file("kz_user.idx"), index, 0);
    for (const auto& [name, position] : entries) {
        IndexEntry entry;
        ASSERT_TRUE(set_entry_key(entry, name));
        entry.record = position;
        ASSERT_EQ(1, index_insert(entry, index));
    }
    index_close(index);
}

// A caller whose key the index lost (damage that kept the keys in order), or whose entry
// leads to another caller's record, is found in the data file: the call uses the record there
// - of several, the latest call's - saves land on it, nothing is appended, the index is left
// as it is, and the sysop is told to repair.
TEST(OpenProfile, ACallerTheIndexMissesGetsTheRecordTheDataFileHolds) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::int32_t>> entries;
        bool older_copy;  // an older record of Ann's behind the others
        const char* told;
    };
    const Case cases[] = {
        {"no entry for her",
         {{"Bob Other", 442}},
         false,
         "The KZ user index has no entry for 'Ann Caller', but "},
        {"her key changed by one letter",
         {{"Ann Callar", 0}, {"Bob Other", 442}},
         false,
         "The KZ user index has no entry for 'Ann Caller', but "},
        {"her entry at Bob's record",
         {{"Ann Caller", 442}, {"Bob Other", 442}},
         false,
         "The KZ user index leads 'Ann Caller' to 442, which is not the caller's record, but "},
        {"no entry, and an older copy of her record later in the file",
         {{"Bob Other", 442}},
         true,
         "The KZ user index has no entry for 'Ann Caller', but "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        {
            ProfileRun first(dir, "Ann Caller");
            open_profile(first.run.profile, first.run.paths, first.run.caller.record.user_name,
                         first.run.line);
            first.run.profile.profile.selections[0] = slot(" 7", 'A');
            first.run.profile.selection_count = 1;
            first.run.profile.profile.packer_index = 2;
            first.run.profile.profile.last_call = kNow - 10;
            ASSERT_EQ(
                1, save_profile(first.run.profile, first.run.paths.user_data_path, first.run.line));
        }
        open_as(dir, "Bob Other");
        if (c.older_copy) {
            UserProfile older = fresh_profile("Ann Caller", kNow - 20);
            write_bytes(dir.file("kz_user.dat"),
                        read_bytes(dir.file("kz_user.dat")) + record_bytes(older));
        }
        ASSERT_NO_FATAL_FAILURE(write_index(dir, c.entries));
        const std::string data_before = read_bytes(dir.file("kz_user.dat"));
        const std::string index_before = read_bytes(dir.file("kz_user.idx"));

        ProfileRun again(dir, "Ann Caller");
        again.clock.clock.advance(60);
        open_profile(again.run.profile, again.run.paths, again.run.caller.record.user_name,
                     again.run.line);
        const ProfileState& state = again.run.profile;
        EXPECT_TRUE(state.has_record);
        EXPECT_EQ(0, state.profile_position);
        EXPECT_EQ(1, state.selection_count);
        EXPECT_EQ(2, state.profile.packer_index);
        EXPECT_EQ(data_before, read_bytes(dir.file("kz_user.dat")));
        EXPECT_EQ(index_before, read_bytes(dir.file("kz_user.idx")));
        EXPECT_NE(std::string::npos,
                  again.console.screen.find(std::string(c.told) + dir.file("kz_user.dat") +
                                            " holds the caller's record at 0: this call uses it. "
                                            "Run kz_check --repair!"))
            << again.console.screen;
        EXPECT_FALSE(exists(dir.file("kz.sem")));

        EXPECT_EQ(1,
                  stamp_profile(again.run.profile, again.run.paths.user_data_path, again.run.line));
        const std::string after = read_bytes(dir.file("kz_user.dat"));
        ASSERT_EQ(data_before.size(), after.size());
        const UserProfile stamped = decode_user_profile(
            ConstByteSpan(reinterpret_cast<const std::uint8_t*>(after.data()), kUserProfileSize));
        EXPECT_EQ(kNow + 60, stamped.last_call);
        EXPECT_EQ(2, stamped.packer_index);
        EXPECT_EQ(data_before.substr(kUserProfileSize), after.substr(kUserProfileSize));
    }
}

// A clock that moves on ten seconds each time it is read: a bound of seconds passes at once.
class TickingClock final : public platform::Clock {
  public:
    platform::TimeSeconds now() override { return now_ += 10; }
    void sleep_ms(int) override {}

  private:
    platform::TimeSeconds now_ = kNow;
};

// A search that cannot finish within its bound cannot tell a newcomer from a caller the index
// lost: the call keeps a profile in memory, nothing is appended, and the sysop is told.
TEST(OpenProfile, ASearchCutShortByItsBoundMakesNoNewRecord) {
    TempDir dir;
    open_as(dir, "Ann Caller");
    std::string data = read_bytes(dir.file("kz_user.dat"));
    for (std::size_t i = 0; i < kSearchChunkRecords; ++i)
        data += record_bytes(fresh_profile("Caller " + std::to_string(i), kNow));
    write_bytes(dir.file("kz_user.dat"), data);

    ProfileRun newcomer(dir, "Zoe Newcomer");
    TickingClock ticking;
    platform::set_clock(&ticking);
    open_profile(newcomer.run.profile, newcomer.run.paths, newcomer.run.caller.record.user_name,
                 newcomer.run.line);
    platform::set_clock(&newcomer.clock.clock);
    EXPECT_FALSE(newcomer.run.profile.has_record);
    EXPECT_EQ("Zoe Newcomer", newcomer.run.profile.profile.caller_name);
    EXPECT_TRUE(data == read_bytes(dir.file("kz_user.dat")));  // nothing appended
    EXPECT_EQ((std::vector<std::pair<std::string, std::int32_t>>{{"Ann Caller", 0}}),
              index_entries(dir));
    EXPECT_NE(
        std::string::npos,
        newcomer.console.screen.find(
            "The KZ user index has no entry for 'Zoe Newcomer', and " + dir.file("kz_user.dat") +
            " could not be searched for the caller within 3 seconds: this call's "
            "settings are not kept. Run kz_check --repair!"))
        << newcomer.console.screen;
    EXPECT_EQ(0, save_profile(newcomer.run.profile, newcomer.run.paths.user_data_path,
                              newcomer.run.line));
}

TEST(OpenProfile, ANewRecordStartsAtAWholeRecordAfterATornTail) {
    TempDir dir;
    open_as(dir, "Ann Caller");
    const std::string torn(100, 'x');  // a crash part way through an append
    write_bytes(dir.file("kz_user.dat"), read_bytes(dir.file("kz_user.dat")) + torn);
    EXPECT_EQ(2 * 442, open_as(dir, "Bob Other"));
    const std::string data = read_bytes(dir.file("kz_user.dat"));
    ASSERT_EQ(3 * kUserProfileSize, data.size());
    EXPECT_EQ(torn + std::string(342, '\0'), data.substr(442, 442));
    EXPECT_EQ(0, open_as(dir, "Ann Caller"));
    EXPECT_EQ(2 * 442, open_as(dir, "Bob Other"));
}

// An index that cannot take the newcomer's key (all eight levels full on its way): the call
// goes on with a profile in memory, no record is left behind, and the sysop is told.
TEST(OpenProfile, ANewcomerTheIndexCannotTakeKeepsAProfileInMemoryOnly) {
    TempDir dir;
    index_test::write_blocks(dir.file("kz_user.idx"), index_test::full_path_blocks(), 8);
    const std::string index = read_bytes(dir.file("kz_user.idx"));
    write_bytes(dir.file("kz_user.dat"), record_bytes(fresh_profile("Old Timer", kNow)));
    // The longest name there is: 44 bytes more do not fit the leaf's 972.
    const std::string name = "Ann Caller" + std::string(25, 'x');
    ProfileRun ann(dir, name);
    open_profile(ann.run.profile, ann.run.paths, ann.run.caller.record.user_name, ann.run.line);
    EXPECT_FALSE(ann.run.profile.has_record);
    EXPECT_EQ(name, ann.run.profile.profile.caller_name);
    EXPECT_EQ(record_bytes(fresh_profile("Old Timer", kNow)), read_bytes(dir.file("kz_user.dat")));
    EXPECT_EQ(index, read_bytes(dir.file("kz_user.idx")));
    EXPECT_EQ(kIndexFullText, ann.console.screen);
    EXPECT_FALSE(exists(dir.file("kz.sem")));
    EXPECT_EQ(0, save_profile(ann.run.profile, ann.run.paths.user_data_path, ann.run.line));
}

TEST(OpenProfile, FinishesAnInterruptedPurge) {
    // The purge's new pair (Ann alone, at 0) and the old index (Ann at 442), as a crash
    // between its two renames leaves them: new data in place, new index still aside.
    TempDir old_pair, new_pair, dir;
    open_as(old_pair, "Bob Other");
    open_as(old_pair, "Ann Caller");
    {
        ProfileRun ann(new_pair, "Ann Caller");
        open_profile(ann.run.profile, ann.run.paths, ann.run.caller.record.user_name, ann.run.line);
        ann.run.profile.profile.selections[0] = slot("12", 'P');
        ann.run.profile.selection_count = 1;
        EXPECT_EQ(1, save_profile(ann.run.profile, ann.run.paths.user_data_path, ann.run.line));
    }
    kz::testing::copy_file(new_pair.file("kz_user.dat"), dir.file("kz_user.dat"));
    kz::testing::copy_file(new_pair.file("kz_user.idx"), dir.file("kz_user.i$$"));
    kz::testing::copy_file(old_pair.file("kz_user.idx"), dir.file("kz_user.idx"));

    ProfileRun ann(dir, "Ann Caller");
    open_profile(ann.run.profile, ann.run.paths, ann.run.caller.record.user_name, ann.run.line);
    EXPECT_FALSE(exists(dir.file("kz_user.i$$")));
    EXPECT_EQ(read_bytes(new_pair.file("kz_user.idx")), read_bytes(dir.file("kz_user.idx")));
    EXPECT_EQ(0, ann.run.profile.profile_position);
    EXPECT_EQ(1, ann.run.profile.selection_count);
    EXPECT_EQ(kUserProfileSize, read_bytes(dir.file("kz_user.dat")).size());
}

// --- The lock ---

// A clock that removes the lock file during its `free_at`-th sleep (0: never). In a death
// test's child it can tell of each sleep on standard error.
class LockFreeingClock final : public platform::Clock {
  public:
    LockFreeingClock(std::string lock_path, int free_at, bool announce = false)
        : lock_path_(std::move(lock_path)), free_at_(free_at), announce_(announce) {}
    platform::TimeSeconds now() override { return kNow; }
    void sleep_ms(int milliseconds) override {
        sleeps.push_back(milliseconds);
        // A diagnostic: nowhere to report its own failure.
        if (announce_) (void)std::fprintf(stderr, "[slept %d]", milliseconds);
        if (static_cast<int>(sleeps.size()) == free_at_)
            (void)platform::remove_file(lock_path_);  // may be gone already
    }
    std::vector<int> sleeps;

  private:
    std::string lock_path_;
    int free_at_;
    bool announce_;
};

// The lock is tried every 100 ms through five waits of 2000 ms: the last try comes after
// 10 s, with the 100th pause.
constexpr int kLastTry = kLockWaits * kLockWaitMs / kLockPollMs;
static_assert(kLastTry == 100);

TEST(ProfileLock, FreedAtTheLastTryTheCallGoesOn) {
    TempDir dir;
    write_bytes(dir.file("kz.sem"), "");
    ProfileRun caller(dir, "Ann Caller");
    LockFreeingClock clock(dir.file("kz.sem"), kLastTry);
    platform::set_clock(&clock);
    open_profile(caller.run.profile, caller.run.paths, caller.run.caller.record.user_name,
                 caller.run.line);
    platform::set_clock(&caller.clock.clock);
    EXPECT_EQ(std::vector<int>(kLastTry, 100), clock.sleeps);
    EXPECT_TRUE(caller.run.profile.has_record);
    EXPECT_FALSE(exists(dir.file("kz.sem")));
    EXPECT_EQ("", caller.console.screen);
}

TEST(ProfileLockDeathTest, HeldThroughoutGivesTheSharingMessageAnd254) {
    TempDir dir;
    write_bytes(dir.file("kz.sem"), "");
    ProfileRun caller(dir, "Ann Caller");
    LockFreeingClock clock(dir.file("kz.sem"), 0, true);
    EXPECT_EXIT(
        {
            platform::set_clock(&clock);
            open_profile(caller.run.profile, caller.run.paths, caller.run.caller.record.user_name,
                         caller.run.line);
            std::exit(0);
        },
        ::testing::ExitedWithCode(kExitLockHeld),
        "^(\\[slept 100\\]){100}"
        "Problem sharing KZ user data file, please inform your sysop!!.*Press a key to continue");
    // Another node's lock is never removed, and nothing was touched.
    EXPECT_TRUE(exists(dir.file("kz.sem")));
    EXPECT_FALSE(exists(dir.file("kz_user.idx")));
    EXPECT_FALSE(exists(dir.file("kz_user.dat")));
}

TEST(ProfileLockDeathTest, ALockThatCannotBeCreatedGives253) {
    TempDir dir;
    ProfileRun caller(dir, "Ann Caller");
    caller.run.paths.lock_path = dir.file("no/such/dir/kz.sem");
    EXPECT_EXIT(open_profile(caller.run.profile, caller.run.paths,
                             caller.run.caller.record.user_name, caller.run.line),
                ::testing::ExitedWithCode(kExitLockFailed),
                "Problem obtaining access to KZ user data file, please inform your sysop!!");
    EXPECT_FALSE(exists(dir.file("kz_user.idx")));
}

// --- Files that exist but cannot be used ---

// Writes that would take a file beyond `bytes` fail from here on, as on a full disk.
void limit_file_size(rlim_t bytes) {
    (void)::signal(SIGXFSZ, SIG_IGN);  // fails only for a bad signal number
    rlimit limit{};
    limit.rlim_cur = bytes;
    limit.rlim_max = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

TEST(ProfileFilesDeathTest, AnIndexThatCannotBeOpenedIsNeverRecreated) {
    TempDir dir;
    open_as(dir, "Ann Caller");
    const std::string index = read_bytes(dir.file("kz_user.idx"));
    ProfileRun bob(dir, "Bob Other");
    EXPECT_EXIT(
        {
            kz::testing::stdout_to_stderr();  // where the index library's error line goes
            // Never destroyed: the exit handlers that remove the lock still consult it.
            auto* refused = new platform::FailCallsOn(platform::kFaultOpen, "kz_user.idx", EIO);
            platform::set_fault_plan(refused);
            open_profile(bob.run.profile, bob.run.paths, bob.run.caller.record.user_name,
                         bob.run.line);
        },
        ::testing::ExitedWithCode(1), "\n  ERROR - CANNOT OPEN/CLOSE FILE - Record Number 0\n");
    EXPECT_EQ(index, read_bytes(dir.file("kz_user.idx")));
    EXPECT_EQ(kUserProfileSize, read_bytes(dir.file("kz_user.dat")).size());
    EXPECT_FALSE(exists(dir.file("kz.sem")));  // removed on the library's exit
}

TEST(ProfileFilesDeathTest, TheLockGoesWithADamagedIndex) {
    TempDir dir;
    write_bytes(dir.file("kz_user.idx"), "not an index");
    ProfileRun ann(dir, "Ann Caller");
    EXPECT_EXIT(
        {
            kz::testing::stdout_to_stderr();
            open_profile(ann.run.profile, ann.run.paths, ann.run.caller.record.user_name,
                         ann.run.line);
        },
        ::testing::ExitedWithCode(1), "ERROR WHILE READING FILE - Record Number 0");
    EXPECT_FALSE(exists(dir.file("kz.sem")));
    EXPECT_EQ("not an index", read_bytes(dir.file("kz_user.idx")));
    // The next call is not locked out: it meets the same damaged index, not the lock.
    ProfileRun again(dir, "Ann Caller");
    EXPECT_EXIT(
        {
            kz::testing::stdout_to_stderr();
            open_profile(again.run.profile, again.run.paths, again.run.caller.record.user_name,
                         again.run.line);
        },
        ::testing::ExitedWithCode(1), "ERROR WHILE READING FILE - Record Number 0");
}

// Tells on standard error, at every pause, whether the lock file is there.
class LockWatchingClock final : public platform::Clock {
  public:
    explicit LockWatchingClock(std::string lock_path) : lock_path_(std::move(lock_path)) {}
    platform::TimeSeconds now() override { return kNow; }
    void sleep_ms(int) override {
        // A diagnostic: nowhere to report its own failure.
        (void)std::fputs(exists(lock_path_) ? "[lock held]" : "[lock free]", stderr);
    }

  private:
    std::string lock_path_;
};

TEST(ProfileFilesDeathTest, ADataFileThatCannotBeOpenedIsNeverRecreated) {
    TempDir dir;
    open_as(dir, "Ann Caller");
    const std::string data = read_bytes(dir.file("kz_user.dat"));
    const std::string index = read_bytes(dir.file("kz_user.idx"));
    ProfileRun bob(dir, "Bob Other");
    LockWatchingClock clock(dir.file("kz.sem"));
    EXPECT_EXIT(
        {
            platform::set_clock(&clock);
            // Never destroyed: the exit handlers that remove the lock still consult it.
            auto* refused = new platform::FailCallsOn(platform::kFaultOpen, "kz_user.dat", EIO);
            platform::set_fault_plan(refused);
            open_profile(bob.run.profile, bob.run.paths, bob.run.caller.record.user_name,
                         bob.run.line);
        },
        ::testing::ExitedWithCode(kExitLockFailed),
        // Other nodes need not wait while the caller reads it.
        "Problem obtaining access to KZ user data file, please inform your sysop!!"
        ".*Press a key to continue.\\[lock free\\]");
    EXPECT_EQ(data, read_bytes(dir.file("kz_user.dat")));
    EXPECT_EQ(index, read_bytes(dir.file("kz_user.idx")));
    EXPECT_FALSE(exists(dir.file("kz.sem")));
}

TEST(ProfileFilesDeathTest, ARecordThatCannotBeWrittenIsNeitherKeptNorIndexed) {
    TempDir dir;
    for (const char* name : {"A", "B", "C"}) open_as(dir, name);
    const std::string data = read_bytes(dir.file("kz_user.dat"));
    ProfileRun newcomer(dir, "Newcomer");
    EXPECT_EXIT(
        {
            limit_file_size(1500);  // the disk fills up part way through the new record
            open_profile(newcomer.run.profile, newcomer.run.paths,
                         newcomer.run.caller.record.user_name, newcomer.run.line);
        },
        ::testing::ExitedWithCode(kExitLockFailed),
        "Problem obtaining access to KZ user data file, please inform your sysop!!");
    EXPECT_EQ(data, read_bytes(dir.file("kz_user.dat")));
    EXPECT_EQ(3u, index_entries(dir).size());
    EXPECT_FALSE(exists(dir.file("kz.sem")));
    // The next newcomer gets the next whole record, alone.
    EXPECT_EQ(3 * 442, open_as(dir, "Newcomer"));
    EXPECT_EQ(4 * 442, open_as(dir, "Another"));
}

}  // namespace
}  // namespace kz::door
