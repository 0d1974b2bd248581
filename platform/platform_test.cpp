#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <algorithm>

#include "platform/clock.h"
#include "platform/dir_search.h"
#include "platform/file.h"
#include "testsupport/test_support.h"

namespace kz::platform {
namespace {

using kz::testing::TempDir;

TEST(HostPath, MapsBackslashesAndFindsExistingNamesInAnyCase) {
    TempDir dir;
    kz::testing::make_dir(dir.file("Max/Msg"));
    kz::testing::write_bytes(dir.file("Max/Msg/LastRead.BBS"), "x");
    EXPECT_EQ(dir.file("Max/Msg/LastRead.BBS"), host_path(dir.path() + "MAX\\msg\\LASTREAD.BBS"));
    // A name that does not exist keeps its letters, so a created file is named as written.
    EXPECT_EQ(dir.file("Max/Msg/NEW.TXT"), host_path(dir.path() + "max\\MSG\\NEW.TXT"));
    EXPECT_EQ(dir.file("Max/Msg/"), host_path(dir.path() + "max\\msg\\"));
    EXPECT_EQ("kz.inc", host_path("kz.inc"));
}

TEST(Files, OpenReportsMissingAndExistingDistinctly) {
    TempDir dir;
    EXPECT_EQ(kFileMissing, open_file(dir.file("none"), Access::read, Create::never));
    const int fd = open_file(dir.file("lock"), Access::write, Create::exclusive);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(0, close_file(fd));
    EXPECT_EQ(kFileExists, open_file(dir.file("LOCK"), Access::write, Create::exclusive));
    EXPECT_EQ(kFileMissing, open_file(dir.file("no/such/dir/x"), Access::write, Create::truncate));
}

TEST(Files, OpensMadeToFailForATest) {
    TempDir dir;
    kz::testing::write_bytes(dir.file("kz_user.idx"), "x");
    fail_opens_of("KZ_USER.IDX");
    EXPECT_EQ(kFileFailed, open_file(dir.file("kz_user.idx"), Access::read, Create::never));
    EXPECT_EQ(kFileFailed, open_file(dir.file("kz_user.idx"), Access::write, Create::truncate));
    const int other = open_file(dir.file("kz_user.dat"), Access::write, Create::if_missing);
    EXPECT_GE(other, 0);
    close_file(other);
    fail_opens_of("");
    const int fd = open_file(dir.file("kz_user.idx"), Access::read, Create::never);
    EXPECT_GE(fd, 0);
    close_file(fd);
    EXPECT_EQ("x", kz::testing::read_bytes(dir.file("kz_user.idx")));
}

TEST(Files, ReadWriteSeekAndLength) {
    TempDir dir;
    const int fd = open_file(dir.file("f"), Access::read_write, Create::truncate);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(5, write_file(fd, "hello", 5));
    EXPECT_EQ(5, file_length(fd));
    EXPECT_EQ(1, seek_file(fd, 1));
    char buf[8] = {};
    EXPECT_EQ(4, read_file(fd, buf, sizeof buf));
    EXPECT_STREQ("ello", buf);
    EXPECT_EQ(0, truncate_file(fd, 2));
    EXPECT_EQ(2, seek_end(fd));
    EXPECT_EQ(0, close_file(fd));
}

TEST(DirSearch, MatchesNormalFilesWithoutRegardToCase) {
    TempDir dir;
    for (const char* name : {"1.MSG", "22.msg", "abc.Msg", "note.txt"})
        kz::testing::write_bytes(dir.file(name), "");
    kz::testing::make_dir(dir.file("3.MSG"));  // a directory is no normal file
    DirSearch search;
    std::string name;
    std::vector<std::string> found;
    for (bool more = find_first(dir.path() + "*.MSG", search, name); more;
         more = find_next(search, name))
        found.push_back(name);
    find_close(search);
    std::sort(found.begin(), found.end());
    EXPECT_EQ((std::vector<std::string>{"1.MSG", "22.msg", "abc.Msg"}), found);
    EXPECT_FALSE(find_first(dir.path() + "nothere\\*.MSG", search, name));
}

TEST(Wildcard, Cases) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    const Case cases[] = {
        {"*.MSG", "12.msg", true}, {"*.MSG", "12.MSGX", false}, {"kz.sem", "KZ.SEM", true},
        {"?.MSG", "1.MSG", true},  {"?.MSG", "12.MSG", false},  {"*", "", true},
        {"a*b*c", "aXbYc", true},  {"a*b*c", "aXbY", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.match, wildcard_match(c.pattern, c.name)) << c.pattern << " " << c.name;
}

TEST(Clock, EndOfLocalDayIsTheLastSecondOfTheDay) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    EXPECT_EQ(1'700'006'399, end_of_local_day(1'699'920'000 + 1));  // 2023-11-14 00:00:01 UTC
    EXPECT_EQ(1'700'006'399, end_of_local_day(1'700'006'399));
}

TEST(Clock, FakeClockReplacesTimeAndSleep) {
    kz::testing::ScopedFakeClock fake(1000);
    sleep_ms(2000);
    EXPECT_EQ(1002, now_seconds());
    EXPECT_EQ(std::vector<int>{2000}, fake.clock.sleeps);
}

}  // namespace
}  // namespace kz::platform
