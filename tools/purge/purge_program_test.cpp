// kz_udelp run as a process: its command line, its printed lines and its exit codes.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "tools/purge/purge_test_support.h"

namespace kz::purge {
namespace {

using test::database_is;
using test::profile_data;
using testing::exists;
using testing::read_bytes;
using testing::write_bytes;

// Starts with a newline, unlike the title inside expected_report. That difference shows how far a
// run got: output beginning with this line comes from a run whose arguments were accepted, while a
// refused argument yields expected_report alone.
const std::string kTitleLine = "\nKZ_UDEL v0.01a.OS/2 - KZ User Database Maintenance Util\n\n";

// Spelled out in full instead of calling purge_error_report, so that an accidental change to the
// tool's wording fails these tests. A deliberate change has to be made in both places.
std::string expected_report(const std::string& message) {
    return "KZ_UDEL v0.01a.OS/2 - KZ User Database Maintenance Util\n\n"
           "Error: " +
           message +
           "\n\n"
           "Usage: KZ_UDELp n\n\n"
           "       n ,where n is the maximum number of days\n"
           "          since the user lasted used KZ.\n\n"
           "          eg, KZ_UDEL 90\n\n"
           "              Callers who haven't used KZ for 90 days will\n"
           "              be removed from the KZ Users Database.\n\n";
}

// kz_udelp copied into a fresh directory, where it finds its profile files.
struct InstalledPurge {
    // Must stay the first member: the initialisers of program and names below use it, and members
    // are initialised in order of declaration.
    testing::TempDir dir;
    std::string program = dir.file("kz_udelp");
    ProfileFileNames names = profile_file_names(dir.path());
    InstalledPurge() {
        testing::copy_file(testing::built_program("tools/purge/kz_udelp"), program);
    }
    // Takes the arguments without the program's name and puts the path of the copy in front, so
    // run({}) starts the tool with no argument at all.
    testing::ProcessResult run(std::vector<std::string> args) {
        args.insert(args.begin(), program);
        return testing::run_process(args);
    }
};

// One day (86400 seconds) before the test program started. An age of one day is kept by a count of
// 7 or 90 and removed by a count of 0, so the same caller serves both outcomes.
const std::int32_t kRecently = static_cast<std::int32_t>(std::time(nullptr)) - 86400;

TEST(PurgeProgram, NoArgumentGivesTheErrorReport) {
    InstalledPurge kz_udelp;
    const testing::ProcessResult r = kz_udelp.run({});
    EXPECT_EQ(255, r.exit_code);
    EXPECT_EQ(expected_report("Missing command line options!"), r.out);
}

TEST(PurgeProgram, TheDayCountMustBeANumberFrom0To24855) {
    struct Case {
        std::string arg;
        int days;  // -1: refused
    };
    // The upper limit is the last count whose seconds fit a signed 32-bit time: 24855 * 86400 =
    // 2147472000 is below 2147483647, while 24856 * 86400 = 2147558400 is above it. 4294967386 is
    // 2^32 + 90 and would pass as 90 if the number were cut to 32 bits. Leading blanks are
    // accepted; a sign, trailing letters or an empty argument are refused.
    const Case cases[] = {{"90", 90},        {" 90", 90},   {"\t 7", 7}, {"0", 0},
                          {"ninety", -1},    {"-5", -1},    {"+5", -1},  {"30000", -1},
                          {"24855", 24855},  {"24856", -1}, {"", -1},    {"90x", -1},
                          {"4294967386", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.arg + "'");
        InstalledPurge kz_udelp;
        // One caller seen a day ago: only a count of 0 removes him.
        const std::string data = profile_data({{"Ann", kRecently}});
        test::write_database(kz_udelp.names, data);
        const std::string old_index = read_bytes(kz_udelp.names.index);
        // The second argument, a wait of 0 minutes, keeps the run from waiting for a moment
        // without callers.
        const testing::ProcessResult r = kz_udelp.run({c.arg, "0"});
        if (c.days < 0) {
            EXPECT_EQ(255, r.exit_code);
            EXPECT_EQ(expected_report("Invalid number of days '" + c.arg +
                                      "', it must be a number from 0 to 24855!"),
                      r.out);
        } else {
            EXPECT_EQ(0, r.exit_code);
            // Only the beginning is compared, because what follows depends on the count: with 0 a
            // line about Ann's removal comes next.
            const std::string head = kTitleLine + "Removing accounts older than " +
                                     std::to_string(c.days) + " days.\n\n";
            EXPECT_EQ(head, r.out.substr(0, head.size()));
        }
        // Covers the refused counts (-1) as well as the accepted ones that remove nobody: in both
        // cases the two files must keep their exact bytes.
        if (c.days != 0) {
            EXPECT_EQ(data, read_bytes(kz_udelp.names.data));
            EXPECT_EQ(old_index, read_bytes(kz_udelp.names.index));
        } else {
            EXPECT_TRUE(database_is(kz_udelp.names, ""));
        }
        EXPECT_FALSE(exists(kz_udelp.names.temp_data));
        EXPECT_FALSE(exists(kz_udelp.names.temp_index));
    }
}

// The second argument is the longest wait for a moment without calls, in minutes.
TEST(PurgeProgram, TheWaitMustBeANumberOfMinutesFrom0To1440) {
    for (const char* good : {"0", "10", " 5", "1440"}) {
        SCOPED_TRACE(good);
        InstalledPurge kz_udelp;
        test::write_database(kz_udelp.names, profile_data({{"Ann", kRecently}}));
        const testing::ProcessResult r = kz_udelp.run({"90", good});
        EXPECT_EQ(0, r.exit_code) << r.out;
    }
    for (const char* bad : {"1441", "x", "-1", "", "10 minutes"}) {
        SCOPED_TRACE(bad);
        InstalledPurge kz_udelp;
        // Last seen at time 0, so an accepted count of 90 would remove her. Unchanged data
        // therefore proves that the bad waiting time stopped the run before it purged.
        const std::string data = profile_data({{"Ann", 0}});
        test::write_database(kz_udelp.names, data);
        const testing::ProcessResult r = kz_udelp.run({"90", bad});
        EXPECT_EQ(255, r.exit_code);
        EXPECT_EQ(expected_report(std::string("Invalid waiting time '") + bad +
                                  "', it must be a number of minutes from 0 to 1440!"),
                  r.out);
        EXPECT_EQ(data, read_bytes(kz_udelp.names.data));
    }
}

TEST(PurgeProgram, PrintsEveryRemovedCallerAndDone) {
    InstalledPurge kz_udelp;
    // The kept caller stands between two stale ones, so her record has to move to the front of the
    // new data file, and the removal lines must skip her.
    test::write_database(
        kz_udelp.names, profile_data({{"Old One", 0}, {"Ann", kRecently}, {"Old Two", 631152000}}));
    const testing::ProcessResult r = kz_udelp.run({"90"});
    EXPECT_EQ(0, r.exit_code);
    EXPECT_EQ(kTitleLine +
                  "Removing accounts older than 90 days.\n\n"
                  "Removing 'Old One', from KZ user database.\n"
                  "Removing 'Old Two', from KZ user database.\n"
                  "\nDone!\n",
              r.out);
    EXPECT_TRUE(database_is(kz_udelp.names, profile_data({{"Ann", kRecently}})));
}

// With neither file present the run counts as a success, and it must not create an empty database
// on the way.
TEST(PurgeProgram, NoIndexMeansNothingToDo) {
    InstalledPurge kz_udelp;
    const testing::ProcessResult r = kz_udelp.run({"90"});
    EXPECT_EQ(0, r.exit_code);
    EXPECT_EQ(kTitleLine + "\nUser index file empty or non-existant, nothing to do.\n", r.out);
    EXPECT_FALSE(exists(kz_udelp.names.data));
    EXPECT_FALSE(exists(kz_udelp.names.temp_data));
    EXPECT_FALSE(exists(kz_udelp.names.temp_index));
}

TEST(PurgeProgram, AnIndexShorterThanItsHeaderIsAnIndexError) {
    InstalledPurge kz_udelp;
    // A caller whom 90 days would remove, so the unchanged data file checked below shows that the
    // run gave up before removing anyone.
    const std::string data = profile_data({{"Old One", 0}});
    write_bytes(kz_udelp.names.data, data);
    write_bytes(kz_udelp.names.index, std::string(1029, '\0'));
    const testing::ProcessResult r = kz_udelp.run({"90"});
    EXPECT_EQ(1, r.exit_code);
    // The header's read falls short at position 0.
    EXPECT_EQ(kTitleLine + "\n  ERROR WHILE READING FILE - Record Number 0\n", r.out);
    EXPECT_EQ(data, read_bytes(kz_udelp.names.data));
    EXPECT_EQ(std::string(1029, '\0'), read_bytes(kz_udelp.names.index));
    EXPECT_FALSE(exists(kz_udelp.names.temp_data));
    EXPECT_FALSE(exists(kz_udelp.names.temp_index));
}

// A kz_user.i$$ that cannot be removed keeps kz_user.d$$ beside it: a lone kz_user.i$$ would
// be taken for a passed commit and put in place of the good index at the next start.
TEST(PurgeProgram, ATemporaryIndexThatCannotBeRemovedIsNotLeftAlone) {
    InstalledPurge kz_udelp;
    const std::string data = profile_data({{"Old One", 0}, {"Ann", kRecently}});
    test::write_database(kz_udelp.names, data);
    const std::string old_index = read_bytes(kz_udelp.names.index);
    // Left by a run that never reached its commit; kz_user.i$$ can be neither created as a
    // file nor removed.
    write_bytes(kz_udelp.names.temp_data, "stale");
    testing::make_dir(kz_udelp.names.temp_index);
    // The second run starts from what the first one left behind, so it also checks that start-up
    // does not mistake those leftovers for a passed commit.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const testing::ProcessResult r = kz_udelp.run({"90"});
        EXPECT_EQ(1, r.exit_code);  // the index library cannot create kz_user.i$$
        EXPECT_EQ(kTitleLine + "\n  ERROR - CANNOT OPEN/CLOSE FILE - Record Number 0\n", r.out);
        EXPECT_EQ(data, read_bytes(kz_udelp.names.data));
        EXPECT_EQ(old_index, read_bytes(kz_udelp.names.index));
        EXPECT_TRUE(exists(kz_udelp.names.temp_data));
    }
}

// A lone kz_user.d$$ (a purge or repair killed before it began its new index) is the next
// purge's to overwrite, whether that purge removes someone or nobody.
TEST(PurgeProgram, ALoneTemporaryDataFileIsOverwrittenByTheNextPurge) {
    // Longer than any data file used here and not a whole number of records. With 442-byte records
    // it is 1343 bytes; writing Ann's single record over it without truncating would leave 901
    // stray bytes behind her, which the comparison would catch.
    const std::string stray(3 * kUserProfileSize + 17, 'x');
    {
        SCOPED_TRACE("someone removed");
        InstalledPurge kz_udelp;
        test::write_database(kz_udelp.names, profile_data({{"Old One", 0}, {"Ann", kRecently}}));
        write_bytes(kz_udelp.names.temp_data, stray);
        EXPECT_EQ(0, kz_udelp.run({"90"}).exit_code);
        EXPECT_TRUE(database_is(kz_udelp.names, profile_data({{"Ann", kRecently}})));
        EXPECT_FALSE(exists(kz_udelp.names.temp_data));
        EXPECT_FALSE(exists(kz_udelp.names.temp_index));
    }
    {
        SCOPED_TRACE("nobody removed");
        InstalledPurge kz_udelp;
        // Nobody is stale here, so the original data must stay byte for byte and the stray file
        // must still disappear.
        const std::string data = profile_data({{"Ann", kRecently}});
        test::write_database(kz_udelp.names, data);
        write_bytes(kz_udelp.names.temp_data, stray);
        EXPECT_EQ(0, kz_udelp.run({"90"}).exit_code);
        EXPECT_EQ(data, read_bytes(kz_udelp.names.data));
        EXPECT_FALSE(exists(kz_udelp.names.temp_data));
        EXPECT_FALSE(exists(kz_udelp.names.temp_index));
    }
}

TEST(PurgeProgram, FaultsAfterTheTitleGiveTheErrorReport) {
    InstalledPurge kz_udelp;
    // Both files are written first and only the data file is then taken away: the index that
    // remains gets the run past the "nothing to do" ending and on to opening the data.
    test::write_database(kz_udelp.names, profile_data({{"Old One", 0}}));
    (void)std::remove(kz_udelp.names.data.c_str());  // may well not be there
    const testing::ProcessResult r = kz_udelp.run({"90"});
    EXPECT_EQ(255, r.exit_code);
    // The title appears twice, once from the normal start and once at the head of the report,
    // because the failure comes after the arguments were accepted.
    EXPECT_EQ(kTitleLine + expected_report("Trouble opening KZ user data file, " +
                                           kz_udelp.names.data + "!"),
              r.out);
}

}  // namespace
}  // namespace kz::purge
