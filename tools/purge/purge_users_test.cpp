#include "tools/purge/purge_users.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/clock.h"
#include "platform/faults.h"
#include "platform/file.h"
#include "tools/purge/purge_test_support.h"

namespace kz::purge {
namespace {

using test::database_is;
using test::profile_data;
using testing::exists;
using testing::read_bytes;
using testing::write_bytes;

constexpr std::int32_t kDay = 86400;
// 2023-11-14 22:13:20 UTC, 17:13:20 in a zone five hours behind UTC.
constexpr platform::TimeSeconds kNow = 1'700'000'000;
// The end of that local day: 2023-11-14 23:59:59 at UTC-5.
constexpr std::int32_t kEndOfToday = 1'700'024'399;

// Every test runs in a zone five hours behind UTC, so that the local day and the UTC day
// differ at kNow.
class PurgeUsers : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        had_tz_ = tz != nullptr;
        if (had_tz_) old_tz_ = tz;
        ::setenv("TZ", "EST5", 1);
        ::tzset();
    }
    void TearDown() override {
        if (had_tz_)
            ::setenv("TZ", old_tz_.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

    // Runs the purge; returns what it printed.
    std::string purge(int days, platform::TimeSeconds now = kNow) {
        std::FILE* out = std::tmpfile();
        result = purge_users(names, days, now, out);
        std::string printed(static_cast<std::size_t>(std::ftell(out)), '\0');
        std::rewind(out);
        const std::size_t got = std::fread(printed.data(), 1, printed.size(), out);
        printed.resize(got);
        (void)std::fclose(out);  // a temporary file, read already
        return printed;
    }

    bool no_temporaries() const { return !exists(names.temp_data) && !exists(names.temp_index); }

    testing::TempDir dir;
    ProfileFileNames names = profile_file_names(dir.path());
    PurgeResult result;

  private:
    bool had_tz_ = false;
    std::string old_tz_;
};

TEST_F(PurgeUsers, TheCutOffIsTheEndOfTheLocalDay) {
    ASSERT_EQ(kEndOfToday, platform::end_of_local_day(kNow));
    const std::vector<test::Profile> profiles = {
        {"Seen 89 days ago", kEndOfToday - 90 * kDay + 1},  // 00:00:00, 89 days before today
        {"Seen 90 days ago", kEndOfToday - 90 * kDay},      // 23:59:59, 90 days before today
        {"Seen this morning", kEndOfToday - kDay + 1},
        {"Seen tomorrow", kEndOfToday + 1},
        {"Seen in 1990", 631152000},
    };
    const std::string removed_90 =
        "Removing 'Seen 90 days ago', from KZ user database.\n"
        "Removing 'Seen in 1990', from KZ user database.\n";
    // The same day at 00:01, at the moment of kNow and at 23:58: the same profiles go.
    for (platform::TimeSeconds now : {platform::TimeSeconds{kEndOfToday - kDay + 61}, kNow,
                                      platform::TimeSeconds{kEndOfToday - 61}}) {
        SCOPED_TRACE(now);
        test::write_database(names, profile_data(profiles));
        EXPECT_EQ("Removing accounts older than 90 days.\n\n" + removed_90 + "\nDone!\n",
                  purge(90, now));
        EXPECT_EQ(0, result.exit_code);
        EXPECT_TRUE(database_is(names, profile_data({profiles[0], profiles[2], profiles[3]})));
        EXPECT_TRUE(no_temporaries());
    }

    // 0 days: everyone not seen later than today goes.
    test::write_database(names, profile_data(profiles));
    EXPECT_EQ(
        "Removing accounts older than 0 days.\n\n"
        "Removing 'Seen 89 days ago', from KZ user database.\n"
        "Removing 'Seen 90 days ago', from KZ user database.\n"
        "Removing 'Seen this morning', from KZ user database.\n"
        "Removing 'Seen in 1990', from KZ user database.\n"
        "\nDone!\n",
        purge(0));
    EXPECT_TRUE(database_is(names, profile_data({profiles[3]})));
}

TEST_F(PurgeUsers, KeptRecordsAreCopiedByteForByteInOrderWithoutGaps) {
    std::vector<test::Profile> profiles;
    for (int i = 0; i < 1000; ++i)
        profiles.push_back({"Caller " + std::to_string(i), i % 3 == 0 ? 0 : kEndOfToday});
    std::string old_data = profile_data(profiles);
    old_data[5 * 442 + 100] = '\x01';  // odd bytes in a kept record travel unchanged
    test::write_database(names, old_data);
    purge(30);
    std::string expected;
    for (int i = 0; i < 1000; ++i)
        if (i % 3 != 0) expected += old_data.substr(static_cast<std::size_t>(i) * 442, 442);
    EXPECT_TRUE(database_is(names, expected));
}

// The new index is written in key order from the kept names: names that sort only by a byte
// past the sixteenth, by a byte of 0x80 or more, or by their length, each several times in
// scattered order (the stale first copy removed, so the first kept one takes the entry), in
// a tree of several levels.
TEST_F(PurgeUsers, TheNewIndexHoldsEveryKeptNameInKeyOrder) {
    const std::vector<std::string> stems = {"",
                                            "Sixteen letters!",
                                            "Sixteen letters!!",
                                            "Sixteen letters!\x7f",
                                            "Sixteen letters!\x80",
                                            "\xe9mile",
                                            "\xff",
                                            "a",
                                            "A name of thirty-two characters,"};
    std::vector<std::string> distinct;
    for (int i = 0; i < 400; ++i)
        for (const std::string& stem : stems)
            distinct.push_back(stem + std::to_string(i * 37 % 400));
    std::vector<test::Profile> profiles;
    for (std::size_t i = 0; i < distinct.size(); ++i) {
        const std::string& name = distinct[i * 1201 % distinct.size()];
        const bool twice = i % 5 == 0;
        // Every fifth name: first a stale copy, then two kept ones far apart.
        profiles.push_back({name, twice ? 0 : kEndOfToday});
        if (twice) profiles.push_back({name, kEndOfToday});
        if (i % 7 == 0) profiles.push_back({"Stale " + std::to_string(i), 0});
    }
    for (std::size_t i = 0; i < distinct.size(); i += 5)
        profiles.push_back({distinct[i * 1201 % distinct.size()], kEndOfToday});
    const std::string old_data = profile_data(profiles);
    test::write_database(names, old_data);
    purge(30);
    ASSERT_EQ(0, result.exit_code) << result.error;
    std::string expected;
    for (const test::Profile& p : profiles)
        if (p.last_call != 0) expected += profile_data({p});
    EXPECT_TRUE(database_is(names, expected));
    const IndexCheck check = check_index_file(names.index);
    ASSERT_TRUE(check.ok) << check.problem;
    EXPECT_EQ(distinct.size(), check.entries.size());
    EXPECT_GE(check.depth, 3);
}

TEST_F(PurgeUsers, NobodyOldEnoughLeavesTheOldFilesAsTheyWere) {
    test::write_database(
        names, profile_data({{"Ann", kEndOfToday}, {"Bob", kEndOfToday - kDay}}) + "partial");
    const std::string old_data = read_bytes(names.data);
    const std::string old_index = read_bytes(names.index);
    EXPECT_EQ(
        "Removing accounts older than 2 days.\n\n"
        "\nWow! Everyone's been taking their roll-calls for the last 2 days.\n",
        purge(2));
    EXPECT_EQ(0, result.exit_code);
    EXPECT_EQ(old_data, read_bytes(names.data));
    EXPECT_EQ(old_index, read_bytes(names.index));
    EXPECT_TRUE(no_temporaries());
}

TEST_F(PurgeUsers, ATrailingPartialRecordIsDroppedWhenTheFilesAreReplaced) {
    const std::string kept = profile_data({{"Ann", kEndOfToday}});
    test::write_database(names, kept + profile_data({{"Bob", 0}}) + std::string(441, 'x'));
    purge(10);
    EXPECT_TRUE(database_is(names, kept));
}

TEST_F(PurgeUsers, ALaterDuplicateNameIsCopiedButNotIndexed) {
    const std::string data = profile_data(
        {{"Ann", kEndOfToday}, {"Bob", 0}, {"Ann", kEndOfToday}, {"ann", kEndOfToday}});
    test::write_database(names, data);
    purge(10);
    const std::string expected =
        profile_data({{"Ann", kEndOfToday}, {"Ann", kEndOfToday}, {"ann", kEndOfToday}});
    // database_is maps each name to its first record: Ann to 0, ann to 884.
    EXPECT_TRUE(database_is(names, expected));
    const IndexCheck check = check_index_file(names.index);
    EXPECT_EQ(2u, check.entries.size());
}

// What a door killed between appending a first-time caller's record and writing the index
// leaves: an unindexed record of the name in front of the one the index names and the door has
// used since. The indexed one keeps the entry; the orphan is still copied.
TEST_F(PurgeUsers, AmongRecordsOfOneNameTheOneTheOldIndexNamesKeepsTheEntry) {
    const std::string orphan = profile_data({{"Ann", kEndOfToday - 5 * kDay}});
    const std::string in_use = profile_data({{"Ann", kEndOfToday}});
    const std::string bob = profile_data({{"Bob", kEndOfToday}});
    const std::string cy = profile_data({{"Cy", kEndOfToday}});
    write_bytes(names.data, orphan + bob + profile_data({{"Old", 0}}) + in_use + cy + in_use);
    // The old index: Ann at 1326, the fourth record (not the first, nor the last copy).
    IndexFile old_index{};
    index_create(names.index, old_index, 0);
    for (const auto& [name, position] : std::vector<std::pair<std::string, std::int32_t>>{
             {"Ann", 1326}, {"Bob", 442}, {"Cy", 1768}}) {
        IndexEntry entry{};
        ASSERT_TRUE(set_entry_key(entry, name));
        entry.record = position;
        ASSERT_EQ(1, index_insert(entry, old_index));
    }
    index_close(old_index);

    purge(10);
    ASSERT_EQ(0, result.exit_code) << result.error;
    EXPECT_EQ(orphan + bob + in_use + cy + in_use, read_bytes(names.data));
    const IndexCheck check = check_index_file(names.index);
    ASSERT_TRUE(check.ok) << check.problem;
    const std::vector<std::pair<std::string, std::int32_t>> expected = {
        {"Ann", 884}, {"Bob", 442}, {"Cy", 1326}};
    EXPECT_EQ(expected, check.entries);
}

TEST_F(PurgeUsers, NoIndexMeansNothingToDo) {
    write_bytes(names.data, profile_data({{"Ann", 0}}));
    EXPECT_EQ("\nUser index file empty or non-existant, nothing to do.\n", purge(1));
    EXPECT_EQ(0, result.exit_code);
    EXPECT_EQ(profile_data({{"Ann", 0}}), read_bytes(names.data));
    EXPECT_FALSE(exists(names.index));
    EXPECT_TRUE(no_temporaries());

    testing::TempDir empty;
    names = profile_file_names(empty.path());
    purge(1);
    EXPECT_FALSE(exists(names.data));
    EXPECT_TRUE(no_temporaries());
}

// Each fault is reported, leaves the old pair as it was and no temporary file behind.
TEST_F(PurgeUsers, FaultsLeaveTheOldPair) {
    struct Case {
        const char* what;
        void (*prepare)(const ProfileFileNames&);
        std::string message_start;
        bool prints_removal_line;
    };
    const Case cases[] = {
        {"no kz_user.dat",
         [](const ProfileFileNames& n) { EXPECT_EQ(0, platform::remove_file(n.data)); },
         "Trouble opening KZ user data file, ", false},
        {"kz_user.d$$ cannot be created",
         [](const ProfileFileNames& n) { testing::make_dir(n.temp_data + "/taken"); },
         "Trouble creating temporary KZ user data file, ", false},
        {"kz_user.dat cannot be read",
         [](const ProfileFileNames& n) {
             EXPECT_EQ(0, platform::remove_file(n.data));
             testing::make_dir(n.data);
         },
         "Trouble reading KZ user data area file while packing!", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir here;
        names = profile_file_names(here.path());
        test::write_database(names, profile_data({{"Ann", 0}, {"Bob", kEndOfToday}}));
        c.prepare(names);
        const std::string old_data = exists(names.data) ? read_bytes(names.data) : "";
        const std::string old_index = read_bytes(names.index);
        const std::string printed = purge(10);
        EXPECT_EQ(255, result.exit_code);
        EXPECT_EQ(c.message_start, result.error.substr(0, c.message_start.size()));
        EXPECT_EQ(c.prints_removal_line ? "Removing accounts older than 10 days.\n\n" : "",
                  printed);
        EXPECT_EQ(old_data, exists(names.data) ? read_bytes(names.data) : "");
        EXPECT_EQ(old_index, read_bytes(names.index));
        EXPECT_FALSE(exists(names.temp_index));
        if (std::string(c.what) != "kz_user.d$$ cannot be created") {
            EXPECT_FALSE(exists(names.temp_data));
        }
    }
}

TEST_F(PurgeUsers, ALoneTemporaryIndexIsPutInPlaceFirst) {
    // A run that passed its commit: kz_user.dat is new, kz_user.i$$ waits, kz_user.idx is old.
    const std::string new_data = profile_data({{"Bob", kEndOfToday}, {"Cy", 0}});
    test::write_database(names, new_data);
    ASSERT_EQ(0, platform::rename_file(names.index, names.temp_index));
    write_bytes(names.index, "old index of other records");

    EXPECT_EQ(
        "Removing accounts older than 10 days.\n\n"
        "Removing 'Cy', from KZ user database.\n"
        "\nDone!\n",
        purge(10));
    EXPECT_TRUE(database_is(names, profile_data({{"Bob", kEndOfToday}})));
    EXPECT_TRUE(no_temporaries());
}

TEST_F(PurgeUsers, ALoneTemporaryIndexThatCannotBePutInPlaceStopsTheRun) {
    write_bytes(names.data, profile_data({{"Bob", 0}}));
    write_bytes(names.temp_index, "new index");
    testing::make_dir(names.index + "/taken");
    purge(10);
    EXPECT_EQ(255, result.exit_code);
    EXPECT_EQ("Trouble finishing the last purge: cannot rename " + names.temp_index + " to " +
                  names.index + "!",
              result.error);
    EXPECT_EQ("new index", read_bytes(names.temp_index));
    EXPECT_EQ(profile_data({{"Bob", 0}}), read_bytes(names.data));
}

// The directory is flushed after each rename. A failed flush after the data file's rename
// stops the run before the index's, leaving the lone kz_user.i$$ that the next run finishes; a
// failed flush after the index's is reported with the new pair in place.
TEST_F(PurgeUsers, AFailedDirectoryFlushIsReported) {
    struct Case {
        const char* file;  // the name the flush is asked for
        std::string message_end;
        bool index_waits;
    };
    const Case cases[] = {
        {"kz_user.dat", " to the disk; the next run of this tool finishes it!", true},
        {"kz_user.idx", " to the disk; the new files are in place but may not survive a power cut!",
         false},
    };
    const std::string kept = profile_data({{"Ann", kEndOfToday}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        testing::TempDir here;
        names = profile_file_names(here.path());
        test::write_database(names, kept + profile_data({{"Bob", 0}}));
        {
            platform::FailCallsOn failing_flush(platform::kFaultSync, c.file, EIO);
            platform::ScopedFaultPlan plan(failing_flush);
            purge(10);
        }
        EXPECT_EQ(255, result.exit_code);
        EXPECT_EQ("Trouble flushing the new " + here.file(c.file) + c.message_end, result.error);
        EXPECT_EQ(kept, read_bytes(names.data));
        EXPECT_EQ(c.index_waits, exists(names.temp_index));
        EXPECT_FALSE(exists(names.temp_data));
        purge(10);
        EXPECT_EQ(0, result.exit_code);
        EXPECT_TRUE(database_is(names, kept));
        EXPECT_TRUE(no_temporaries());
    }
}

}  // namespace
}  // namespace kz::purge
