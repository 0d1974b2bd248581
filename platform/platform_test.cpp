#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/clock.h"
#include "platform/dir_search.h"
#include "platform/faults.h"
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
    // The trailing separator survives the mapping; argument_path in program.cpp counts on that
    // when it appends a file name directly to the mapped directory.
    EXPECT_EQ(dir.file("Max/Msg/"), host_path(dir.path() + "max\\msg\\"));
    EXPECT_EQ("kz.inc", host_path("kz.inc"));
}

TEST(Files, OpenReportsMissingAndExistingDistinctly) {
    TempDir dir;
    EXPECT_EQ(kFileMissing, open_file(dir.file("none"), Access::read, Create::never));
    const int fd = open_file(dir.file("lock"), Access::write, Create::exclusive);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(0, close_file(fd));
    // An exclusive create also matches "lock" in other letter case, so "LOCK" is refused instead
    // of becoming a second file.
    EXPECT_EQ(kFileExists, open_file(dir.file("LOCK"), Access::write, Create::exclusive));
    // Create::truncate may make the file but not its parent directories.
    EXPECT_EQ(kFileMissing, open_file(dir.file("no/such/dir/x"), Access::write, Create::truncate));
}

// Counts the entries of a directory, "." and ".." left out.
std::size_t entries_in(const std::string& dir) {
    DirSearch search;
    std::string name;
    std::size_t count = 0;
    // `dir` must end in its separator, because the pattern is made by appending "*" directly to
    // it.
    for (bool more = find_first(dir + "*", search, name); more; more = find_next(search, name))
        ++count;
    find_close(search);
    return count;
}

// Writes `text` through a descriptor and closes it; false when the open failed.
bool put(int fd, const std::string& text) {
    // The open calls report failure as a negative code, so their result can be passed straight in;
    // from here on this function owns the descriptor.
    if (fd < 0) return false;
    const bool written = write_file(fd, text.data(), text.size()) == static_cast<long>(text.size());
    // close_file stands left of the && so that the descriptor is closed after a failed or short
    // write too.
    return close_file(fd) == 0 && written;
}

// In a directory of thousands of names, a name given in other letter case still reaches the
// file that is there, whether the directory is listed for each name (open_file) or once for
// many (open_new_file_in); only a name new in every case makes a new file, named as written.
// Of two names that differ in case only, the one written wins, else the smaller.
TEST(Files, AnExistingNameInOtherCaseIsFoundAmongThousands) {
    TempDir dir;
    NewFilesDirectory files;
    ASSERT_TRUE(list_for_new_files(dir.path(), files));
    for (int n = 1; n <= 3000; ++n)
        ASSERT_TRUE(put(
            open_new_file_in(files, std::to_string(n) + ".MSG", Access::write, Create::truncate),
            "message"));
    // Written as they stand, past the door's case matching, and the directory listed again.
    for (const char* name : {"Other.Msg", "Pair", "PAIR"})
        kz::testing::write_bytes(dir.file(name), name);
    ASSERT_TRUE(list_for_new_files(dir.path(), files));
    // The 3000 numbered messages plus the three names just written; the later counts build on this
    // number.
    ASSERT_EQ(3003u, entries_in(dir.path()));

    EXPECT_TRUE(put(open_file(dir.file("OTHER.MSG"), Access::write, Create::truncate), "a"));
    EXPECT_EQ("a", kz::testing::read_bytes(dir.file("Other.Msg")));
    EXPECT_TRUE(put(open_file(dir.file("other.msg"), Access::read_write, Create::if_missing), "b"));
    EXPECT_EQ("b", kz::testing::read_bytes(dir.file("Other.Msg")));
    EXPECT_TRUE(put(open_new_file_in(files, "oTHER.mSG", Access::write, Create::truncate), "c"));
    EXPECT_EQ("c", kz::testing::read_bytes(dir.file("Other.Msg")));
    EXPECT_EQ(kFileExists, open_file(dir.file("other.MSG"), Access::write, Create::exclusive));
    const int found = open_file(dir.file("3000.msg"), Access::read, Create::never);
    EXPECT_GE(found, 0);
    EXPECT_EQ(0, close_file(found));
    // Still 3003: the opens in other case reached Other.Msg or 3000.MSG, and the refused exclusive
    // create left nothing behind.
    EXPECT_EQ(3003u, entries_in(dir.path()));

    // Neither existing name is spelled "pair", so the smaller one in byte order is taken: 'A' (65)
    // sorts before 'a' (97), which gives PAIR.
    EXPECT_TRUE(put(open_file(dir.file("pair"), Access::write, Create::truncate), "smaller"));
    // An exact spelling wins although PAIR is smaller. Both files are read back, so a write that
    // reached the wrong one would show.
    EXPECT_TRUE(put(open_new_file_in(files, "Pair", Access::write, Create::truncate), "written"));
    EXPECT_EQ("smaller", kz::testing::read_bytes(dir.file("PAIR")));
    EXPECT_EQ("written", kz::testing::read_bytes(dir.file("Pair")));
    EXPECT_TRUE(put(open_new_file_in(files, "pAir", Access::write, Create::truncate), "again"));
    EXPECT_EQ("again", kz::testing::read_bytes(dir.file("PAIR")));

    EXPECT_TRUE(put(open_file(dir.file("New.Txt"), Access::write, Create::if_missing), "new"));
    EXPECT_TRUE(put(open_new_file_in(files, "Newer.Txt", Access::write, Create::truncate), "x"));
    // 3003 plus New.Txt and Newer.Txt; opening "pair" and "pAir" added no entry.
    EXPECT_EQ(3005u, entries_in(dir.path()));
    EXPECT_EQ("new", kz::testing::read_bytes(dir.file("New.Txt")));
    EXPECT_EQ(kFileMissing, open_file(dir.file("none.msg"), Access::read, Create::never));
}

TEST(Files, OpensMadeToFailForATest) {
    TempDir dir;
    kz::testing::write_bytes(dir.file("kz_user.idx"), "x");
    {
        // The plan names the file in capitals while the disk has small letters, so its match must
        // ignore case.
        FailCallsOn refused(kFaultOpen, "KZ_USER.IDX", EIO);
        ScopedFaultPlan plan(refused);
        EXPECT_EQ(kFileFailed, open_file(dir.file("kz_user.idx"), Access::read, Create::never));
        EXPECT_EQ(EIO, errno);
        // A refused truncating open must not empty the file; the last check of the test still
        // finds "x".
        EXPECT_EQ(kFileFailed, open_file(dir.file("kz_user.idx"), Access::write, Create::truncate));
        const int other = open_file(dir.file("kz_user.dat"), Access::write, Create::if_missing);
        EXPECT_GE(other, 0);
        EXPECT_EQ(0, close_file(other));
    }
    // The plan ended with its block, so the open that was refused above works again.
    const int fd = open_file(dir.file("kz_user.idx"), Access::read, Create::never);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(0, close_file(fd));
    EXPECT_EQ("x", kz::testing::read_bytes(dir.file("kz_user.idx")));
}

// The Nth call among the named points fails, with the plan's error, and does nothing.
TEST(Files, TheNthCallFailsAndOnlyIt) {
    TempDir dir;
    kz::testing::write_bytes(dir.file("a.txt"), "old");
    const std::string a = dir.file("a.txt");
    struct Case {
        std::uint32_t points;
        long n;
        int error;
        std::string expect;  // which step failed: o open, w write, s seek, r rename, - none
    };
    // kFaultIo counts calls of different kinds together: open is 1, seek 2, write 3 and rename 4,
    // with the close not counted. So n = 3 fails the write, while n = 5 is never reached and every
    // step succeeds. The kFaultRead case also fails nothing, since these steps read nothing.
    const Case cases[] = {
        {kFaultOpen, 1, EIO, "o"},   {kFaultWrite, 1, ENOSPC, "w"}, {kFaultIo, 2, EIO, "s"},
        {kFaultIo, 3, ENOSPC, "w"},  {kFaultIo, 4, EIO, "r"},       {kFaultIo, 5, EIO, "-"},
        {kFaultRename, 1, EIO, "r"}, {kFaultRead, 1, EIO, "-"},
    };
    for (const Case& c : cases) {
        // An earlier case may have renamed a.txt away or left "new" in it, so each case starts by
        // writing it afresh.
        kz::testing::write_bytes(a, "old");
        FailNthCall nth(c.points, c.n, c.error);
        std::string failed = "-";
        int error = 0;
        {
            ScopedFaultPlan plan(nth);
            const int fd = open_file(a, Access::read_write, Create::never);
            if (fd < 0) {
                // errno is copied at once, before a later call can change it.
                failed = "o", error = errno;
            } else {
                if (seek_file(fd, 0) != 0) {
                    failed = "s", error = errno;
                } else if (write_file(fd, "new", 3) != 3) {
                    failed = "w", error = errno;
                }
                (void)close_file(fd);  // the sweep fails open, seek, write or rename, never this
                if (failed == "-" && rename_file(a, dir.file("b.txt")) != 0) {
                    failed = "r", error = errno;
                }
            }
        }
        EXPECT_EQ(c.expect, failed) << c.n;
        if (failed != "-") {
            EXPECT_EQ(c.error, error) << c.n;
        }
        // A failed rename is left out: the write has succeeded by then, so a.txt holds "new".
        if (failed == "o" || failed == "s" || failed == "w") {
            EXPECT_EQ("old", kz::testing::read_bytes(a)) << "a failed call does nothing";
        }
        (void)remove_file(dir.file("b.txt"));  // there only when the rename worked
    }
}

TEST(Files, APlanCanCountOneFileOnly) {
    TempDir dir;
    FailNthCall second_write_of_b(kFaultWrite, 2, ENOSPC, "B.TXT");
    ScopedFaultPlan plan(second_write_of_b);
    const int a = open_file(dir.file("a.txt"), Access::write, Create::truncate);
    const int b = open_file(dir.file("b.txt"), Access::write, Create::truncate);
    EXPECT_EQ(1, write_file(a, "1", 1));
    EXPECT_EQ(1, write_file(b, "1", 1));
    EXPECT_EQ(1, write_file(a, "2", 1));
    EXPECT_EQ(-1, write_file(b, "2", 1));
    EXPECT_EQ(1, write_file(b, "3", 1));
    EXPECT_EQ(0, close_file(a));
    EXPECT_EQ(0, close_file(b));
    // Three writes went to b.txt, the failed one included; the two to a.txt do not count.
    EXPECT_EQ(3, second_write_of_b.calls());
    // The failed write stored nothing and did not move the position, so "3" lands right after "1".
    EXPECT_EQ("13", kz::testing::read_bytes(dir.file("b.txt")));
}

// A descriptor's number is used again by the next file opened after its close, and a program
// can hold more than a thousand descriptors: a plan sees each call under the name its file was
// opened by.
TEST(Files, APlanSeesEachFileByItsOwnNameAsDescriptorNumbersAreUsedAgain) {
    TempDir dir;
    FailNthCall first_write_of_b(kFaultWrite, 1, ENOSPC, "B.TXT");
    ScopedFaultPlan plan(first_write_of_b);
    const int a = open_file(dir.file("a.txt"), Access::write, Create::truncate);
    EXPECT_EQ(1, write_file(a, "1", 1));
    EXPECT_EQ(0, close_file(a));
    const int b = open_file(dir.file("b.txt"), Access::write, Create::truncate);
    EXPECT_EQ(-1, write_file(b, "1", 1));
    EXPECT_EQ(0, close_file(b));
    const int again = open_file(dir.file("a.txt"), Access::write, Create::truncate);
    EXPECT_EQ(1, write_file(again, "2", 1));
    EXPECT_EQ(0, close_file(again));
    EXPECT_EQ(1, first_write_of_b.calls());
}

TEST(Files, APlanSeesFilesOpenedPastAThousandDescriptors) {
    TempDir dir;
    kz::testing::write_bytes(dir.file("a.txt"), "");
    // Every lower number held by another descriptor of one file.
    rlimit limit{};
    ASSERT_EQ(0, ::getrlimit(RLIMIT_NOFILE, &limit));
    const rlimit before = limit;
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 1400);
    if (limit.rlim_cur < 1400 || ::setrlimit(RLIMIT_NOFILE, &limit) != 0)
        GTEST_SKIP() << "cannot hold 1400 descriptors";
    std::vector<int> held;
    const int keeper = open_file(dir.file("a.txt"), Access::read, Create::never);
    while (held.size() < 1200) held.push_back(::dup(keeper));
    FailNthCall second_write_of_c(kFaultWrite, 2, ENOSPC, "C.TXT");
    ScopedFaultPlan plan(second_write_of_c);
    const int c = open_file(dir.file("c.txt"), Access::write, Create::truncate);
    const int d = open_file(dir.file("d.txt"), Access::write, Create::truncate);
    EXPECT_GE(c, 1024);
    EXPECT_EQ(1, write_file(c, "1", 1));
    EXPECT_EQ(1, write_file(d, "1", 1));
    EXPECT_EQ(-1, write_file(c, "2", 1));
    EXPECT_EQ(0, close_file(c));
    EXPECT_EQ(0, close_file(d));
    EXPECT_EQ(2, second_write_of_c.calls());
    for (const int fd : held) ::close(fd);
    EXPECT_EQ(0, close_file(keeper));
    EXPECT_EQ(0, ::setrlimit(RLIMIT_NOFILE, &before));
}

// Extending never shrinks a file and never overwrites its bytes.
TEST(Files, ALinkNeverReplacesANameInAnyLetterCase) {
    TempDir dir;
    kz::testing::write_bytes(dir.file("new.tmp"), "whole");
    kz::testing::write_bytes(dir.file("3.msg"), "theirs");
    EXPECT_EQ(link_file(dir.file("new.tmp"), dir.file("3.msg")), kFileExists);
    EXPECT_EQ(link_file(dir.file("new.tmp"), dir.file("3.MSG")), kFileExists);
    EXPECT_EQ(kz::testing::read_bytes(dir.file("3.msg")), "theirs");
    EXPECT_FALSE(kz::testing::exists(dir.file("3.MSG")));
    ASSERT_EQ(link_file(dir.file("new.tmp"), dir.file("4.msg")), 0);
    EXPECT_EQ(remove_file(dir.file("new.tmp")), 0);
    EXPECT_EQ(kz::testing::read_bytes(dir.file("4.msg")), "whole");
    EXPECT_EQ(link_file(dir.file("gone.tmp"), dir.file("5.msg")), -1);
}

// A directory filled by an outside program (an unpacker of a caller's archive) goes whole,
// while what its links point at stays: a link to a directory is removed, not entered.
TEST(Files, ATreeGoesWithoutFollowingItsLinks) {
    TempDir dir;
    kz::testing::make_dir(dir.file("outside"));
    kz::testing::write_bytes(dir.file("outside/kept"), "kept");
    ASSERT_EQ(make_fresh_directory(dir.file("tree")), 0);
    EXPECT_EQ(make_fresh_directory(dir.file("tree")), kFileExists);
    kz::testing::make_dir(dir.file("tree/sub"));
    kz::testing::make_dir(dir.file("tree/sub/deeper"));
    kz::testing::write_bytes(dir.file("tree/sub/deeper/file"), "x");
    kz::testing::write_bytes(dir.file("tree/top"), "x");
    ASSERT_EQ(::symlink(dir.file("outside").c_str(), dir.file("tree/to_dir").c_str()), 0);
    ASSERT_EQ(::symlink(dir.file("outside/kept").c_str(), dir.file("tree/sub/to_file").c_str()), 0);
    EXPECT_EQ(remove_tree(dir.file("tree")), 0);
    EXPECT_FALSE(kz::testing::exists(dir.file("tree")));
    EXPECT_EQ(kz::testing::read_bytes(dir.file("outside/kept")), "kept");
    EXPECT_EQ(remove_tree(dir.file("tree")), 0);  // nothing there: nothing left

    // A link where a fresh directory is wanted is not taken for one.
    ASSERT_EQ(::symlink(dir.file("outside").c_str(), dir.file("link").c_str()), 0);
    EXPECT_EQ(make_fresh_directory(dir.file("link")), kFileExists);
    EXPECT_EQ(remove_tree(dir.file("link")), 0);
    EXPECT_EQ(kz::testing::read_bytes(dir.file("outside/kept")), "kept");
}

// Extending never shrinks a file and never overwrites its bytes.
TEST(Files, ExtendingKeepsWhatIsThere) {
    TempDir dir;
    kz::testing::write_bytes(dir.file("f"), "abcd");
    const int fd = open_file(dir.file("f"), Access::read_write, Create::never);
    ASSERT_GE(fd, 0);
    const int grown = extend_file(fd, 10);
    // A system that cannot extend files is accepted and the checks below are skipped; another
    // error fails the test.
    ASSERT_TRUE(grown == 0 || grown == kFileUnsupported);
    if (grown == 0) {
        // The length of 10 must be given, since a string built from the bare literal would stop at
        // the first zero byte.
        EXPECT_EQ(std::string("abcd\0\0\0\0\0\0", 10), kz::testing::read_bytes(dir.file("f")));
        EXPECT_EQ(0, extend_file(fd, 2));
        EXPECT_EQ(10, file_length(fd));
    }
    EXPECT_EQ(0, close_file(fd));
}

TEST(Files, ReadWriteSeekAndLength) {
    TempDir dir;
    const int fd = open_file(dir.file("f"), Access::read_write, Create::truncate);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(5, write_file(fd, "hello", 5));
    EXPECT_EQ(5, file_length(fd));
    EXPECT_EQ(1, seek_file(fd, 1));
    char buf[8] = {};
    // Eight bytes are asked for, but from position 1 of 5 only four remain. The zeroed buffer
    // supplies the terminator that EXPECT_STREQ needs.
    EXPECT_EQ(4, read_file(fd, buf, sizeof buf));
    EXPECT_STREQ("ello", buf);
    // The position is 5 here, beyond the new end, and seek_end must still answer 2.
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
    // A directory lists its names in no fixed order, so they are sorted before the comparison.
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
    // A pattern must cover the whole name, so "*.MSG" rejects "12.MSGX". "?" takes exactly one
    // character, while "*" may take none.
    const Case cases[] = {
        {"*.MSG", "12.msg", true}, {"*.MSG", "12.MSGX", false}, {"kz.sem", "KZ.SEM", true},
        {"?.MSG", "1.MSG", true},  {"?.MSG", "12.MSG", false},  {"*", "", true},
        {"a*b*c", "aXbYc", true},  {"a*b*c", "aXbY", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.match, wildcard_match(c.pattern, c.name)) << c.pattern << " " << c.name;
}

TEST(FileExists, FindsNormalFilesByPattern) {
    TempDir dir;
    kz::testing::write_bytes(dir.file("KZ.SEM"), "");
    kz::testing::make_dir(dir.file("sub"));
    EXPECT_TRUE(file_exists(dir.file("kz.sem")));
    EXPECT_TRUE(file_exists(dir.file("*.SEM")));
    EXPECT_FALSE(file_exists(dir.file("sub")));
    EXPECT_FALSE(file_exists(dir.file("none")));
    EXPECT_FALSE(file_exists(dir.file("no/where")));
}

// A name that is no normal file as written may still be one in another case, and a link
// counts as what it leads to.
TEST(FileExists, LooksPastADirectoryOfTheNameAndFollowsLinks) {
    TempDir dir;
    kz::testing::make_dir(dir.file("data"));
    kz::testing::write_bytes(dir.file("DATA"), "");
    kz::testing::write_bytes(dir.file("real.bbs"), "");
    kz::testing::make_dir(dir.file("folder"));
    ASSERT_EQ(0, ::symlink(dir.file("real.bbs").c_str(), dir.file("LINK.BBS").c_str()));
    ASSERT_EQ(0, ::symlink(dir.file("folder").c_str(), dir.file("dirlink").c_str()));
    ASSERT_EQ(0, ::symlink(dir.file("gone").c_str(), dir.file("broken").c_str()));
    EXPECT_TRUE(file_exists(dir.file("data")));
    EXPECT_TRUE(file_exists(dir.file("link.bbs")));
    EXPECT_FALSE(file_exists(dir.file("dirlink")));
    EXPECT_FALSE(file_exists(dir.file("broken")));
}

TEST(Clock, EndOfLocalDayIsTheLastSecondOfTheDay) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    EXPECT_EQ(1'700'006'399, end_of_local_day(1'699'920'000 + 1));  // 2023-11-14 00:00:01 UTC
    // The last second of a day is its own answer and does not roll over to the next day.
    EXPECT_EQ(1'700'006'399, end_of_local_day(1'700'006'399));
}

TEST(Clock, LocalTimeSecondsReadsTheDateInTheLocalZone) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // 22:13:20 is 80'000 seconds into the day, which began at 1'699'920'000.
    EXPECT_EQ(1'700'000'000, local_time_seconds(2023, 11, 14, 22, 13, 20));
    EXPECT_EQ(315'532'800, local_time_seconds(1980, 1, 1, 0, 0, 0));
    // Two hours east of Greenwich, the same local time came two hours earlier.
    ::setenv("TZ", "EET-2", 1);
    ::tzset();
    // In a POSIX TZ string the offset counts westward, so "EET-2" lies two hours east, and 2 *
    // 3600 = 7200 seconds come off.
    EXPECT_EQ(1'700'000'000 - 7200, local_time_seconds(2023, 11, 14, 22, 13, 20));
    ::setenv("TZ", "UTC", 1);
    ::tzset();
}

TEST(Clock, FakeClockReplacesTimeAndSleep) {
    kz::testing::ScopedFakeClock fake(1000);
    // The fake clock moves from 1000 to 1002 seconds and records the sleep in milliseconds.
    sleep_ms(2000);
    EXPECT_EQ(1002, now_seconds());
    EXPECT_EQ(std::vector<int>{2000}, fake.clock.sleeps);
}

}  // namespace
}  // namespace kz::platform
