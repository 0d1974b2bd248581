// The drop file's settings in kzp.ctl and what the door takes from a drop file, in the test's
// own process (the start-up's fatal reports and whole calls are in door_process_tests).
#include "door/run/drop_file_caller.h"

#include <gtest/gtest.h>

#include <string>

#include "bbs/privilege.h"
#include "door/run/caller_info.h"
#include "door/run/control_file.h"
#include "door/run/door_options.h"
#include "testsupport/test_support.h"

namespace kz::door {
namespace {

using kz::testing::TempDir;

// Sends the text through the real control file reader, so the tests cover the keywords as well as
// the helpers behind them. The settings are returned by value and do not depend on the temporary
// directory.
DropFileSettings read_settings(const std::string& text) {
    TempDir dir;
    kz::testing::write_bytes(dir.file("kzp.ctl"), text);
    DoorSettings settings;
    read_control_file(dir.file("kzp.ctl"), settings, {});
    return settings.drop_file;
}

TEST(DropFileKeywords, TheKeywordsAndTheirDefaults) {
    const DropFileSettings none = read_settings("");
    EXPECT_FALSE(none.used);
    EXPECT_EQ(none.name, DropFileName::real_name);
    EXPECT_FALSE(none.raw_socket);
    EXPECT_TRUE(none.security_levels.empty());
    EXPECT_EQ(none.lock_keys, 0);

    // Keyword, form and name are written in mixed letter case on purpose. The three security
    // ranges meet without a gap or a shared level: 0-9, 10, 11-65535.
    const DropFileSettings s = read_settings(
        "DROP_FILE door.sys /srv/bbs/node1\n"
        "caller_name ALIAS\nraw_socket on\nlock_keys 138\n"
        "security_level 0-9 twit\nsecurity_level 10 Normal\nsecurity_level 11-65535 Sysop\n");
    EXPECT_TRUE(s.used);
    EXPECT_EQ(s.form, DropFileForm::door_sys);
    // The directory was given without a trailing separator; the reader adds the backslash, so that
    // the file name can simply be appended.
    EXPECT_EQ(s.directory, "/srv/bbs/node1\\");
    EXPECT_EQ(drop_file_path(s), "/srv/bbs/node1\\DOOR.SYS");
    EXPECT_EQ(s.name, DropFileName::alias);
    EXPECT_TRUE(s.raw_socket);
    // 138 is a list of keys, not a number: keys 1, 3 and 8 are bits 0, 2 and 7, so 0x01 + 0x04 +
    // 0x80 = 0x85.
    EXPECT_EQ(s.lock_keys, 0x85);
    struct Level {
        int level;
        std::optional<std::int16_t> privilege;
    };
    // Both ends of the wide ranges are tried, since the bounds are inclusive: 9 is still twit
    // (-2), 10 is Normal (2) and 11 is already Sysop (10).
    for (const Level& l :
         {Level{0, -2}, Level{9, -2}, Level{10, 2}, Level{11, 10}, Level{65535, 10}})
        EXPECT_EQ(privilege_of_level(s.security_levels, l.level), l.privilege) << l.level;

    // No directory: the directory the door is started in; a later line replaces an earlier.
    const DropFileSettings later =
        read_settings("drop_file DOOR.SYS x\ndrop_file DOOR32.SYS\nlock_keys 1\nlock_keys -\n");
    // Nothing of the first drop_file line is left, neither its form nor its directory x.
    EXPECT_EQ(drop_file_path(later), "DOOR32.SYS");
    EXPECT_EQ(later.lock_keys, 0);
    // This text has no security_level line, so even level 0 has no privilege rather than a default
    // one.
    EXPECT_EQ(privilege_of_level(later.security_levels, 0), std::nullopt);
}

TEST(DropFileKeywords, SecurityRangesAndLockKeyWords) {
    struct Range {
        const char* word;
        bool good;
        int low;
        int high;
    };
    // The refused words fail in different ways: 10-5 runs backwards, 65536 has five digits but is
    // above the limit, -5 and 5- have an empty half, and 1-2-3 is split at its first dash, which
    // leaves 2-3 as an upper bound that is not all digits.
    for (const Range& r :
         {Range{"0", true, 0, 0}, Range{"5-5", true, 5, 5}, Range{"10-65535", true, 10, 65535},
          Range{"10-5", false, 0, 0}, Range{"65536", false, 0, 0}, Range{"-5", false, 0, 0},
          Range{"5-", false, 0, 0}, Range{"x", false, 0, 0}, Range{"", false, 0, 0},
          Range{"1-2-3", false, 0, 0}}) {
        SecurityRange range;
        EXPECT_EQ(parse_security_range(r.word, range), r.good) << r.word;
        // The bounds are looked at only on success, as a refused word leaves the range untouched.
        if (r.good) {
            EXPECT_EQ(range.low, r.low) << r.word;
            EXPECT_EQ(range.high, r.high) << r.word;
        }
    }
    // The first two probes share just one end level with the table (19 and 10), and the third
    // encloses 30. 20-29 exactly fills the gap and 31 starts right after the last range, so
    // neither overlaps. The privilege plays no part.
    const std::vector<SecurityRange> table = {{10, 19, 2}, {30, 30, 3}};
    EXPECT_TRUE(overlaps(table, {19, 25, 0}));
    EXPECT_TRUE(overlaps(table, {0, 10, 0}));
    EXPECT_TRUE(overlaps(table, {25, 40, 0}));
    EXPECT_FALSE(overlaps(table, {20, 29, 0}));
    EXPECT_FALSE(overlaps(table, {31, 31, 0}));

    EXPECT_EQ(parse_lock_keys("12345678"), 0xFF);
    EXPECT_EQ(parse_lock_keys("8"), 0x80);
    EXPECT_EQ(parse_lock_keys("-"), 0);
    for (const char* bad : {"", "0", "9", "1a", "--"})
        EXPECT_EQ(parse_lock_keys(bad), std::nullopt);
}

// The line from the file fills only what the command line left open; the line's options go
// together.
TEST(DropFileLine, TheFileFillsTheOptionsTheCommandLineLeftOpen) {
    // The other callers are copies of this one, so rate and node are the same in all of them and
    // only the line differs.
    DropFileCaller telnet;
    telnet.line = DropLine::descriptor;
    telnet.telnet = true;
    telnet.port = 5;
    telnet.rate_text = "115200";
    telnet.rate = 115200;
    telnet.node = 3;
    DropFileCaller serial = telnet;
    serial.telnet = false;
    DropFileCaller com3 = telnet;
    com3.line = DropLine::com_port;
    com3.telnet = false;
    com3.port = 2;
    // The copy keeps telnet set to true. The expected false in its row shows that the flag counts
    // for a descriptor line only.
    DropFileCaller local = telnet;
    local.line = DropLine::local;
    local.port = 0;

    // The caller is held by reference to the locals above, which outlive the table. The fields
    // after args are the values expected in the options.
    struct Case {
        const char* what;
        const DropFileCaller& caller;
        bool raw_socket;
        std::vector<const char*> args;
        bool local;
        int port;
        bool by_name;
        bool telnet;
        std::string baud;
        int task;
    };
    // In the last row -T0 keeps the task at 0 although the file says 3: what decides is that the
    // option was given, not that its value differs from the default.
    const Case cases[] = {
        {"telnet", telnet, false, {}, false, 5, false, true, "115200", 3},
        {"telnet, raw_socket", telnet, true, {}, false, 5, false, false, "115200", 3},
        {"serial handle", serial, false, {}, false, 5, false, false, "115200", 3},
        {"COM3:", com3, false, {}, false, 2, true, false, "115200", 3},
        {"local", local, false, {}, true, 0, false, false, "115200", 3},
        // Any line option gives the whole line: the file's telnet is not added to -P7.
        {"-P7", telnet, false, {"-P7"}, false, 7, false, false, "115200", 3},
        {"-K", telnet, false, {"-K"}, true, 0, false, false, "115200", 3},
        {"-N", com3, false, {"-N"}, false, 0, false, true, "115200", 3},
        {"-P1 -#", local, false, {"-P1", "-#"}, false, 1, true, false, "115200", 3},
        {"-B -T", telnet, false, {"-B2400", "-T0"}, false, 5, false, true, "2400", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // New options for each case, so that no "given" flag is carried over from the row before.
        struct {
            DoorOptions options;
            RunPaths paths;
        } run;
        std::vector<const char*> argv = {"kzp"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // Has to run before take_drop_file_line, which goes by the "given" flags set here. args
        // start at argv[1], after the program's name.
        parse_command_line(run.options, run.paths, static_cast<int>(argv.size()), argv.data(), {});
        DropFileSettings settings;
        settings.raw_socket = c.raw_socket;
        take_drop_file_line(c.caller, settings, run.options);
        EXPECT_EQ(run.options.local_mode, c.local);
        EXPECT_EQ(run.options.port_number, c.port);
        EXPECT_EQ(run.options.open_by_name, c.by_name);
        EXPECT_EQ(run.options.telnet_line, c.telnet);
        EXPECT_EQ(run.options.baud_text, c.baud);
        EXPECT_EQ(run.options.task_number, c.task);
    }
}

// The numbers are the largest their fields hold (65535 in 16 bits, 255 in 8), so a narrower cast
// in drop_file_record would show up here.
TEST(DropFileLine, TheCallerRecordTheDoorGoesBy) {
    DropFileCaller caller;
    caller.user_name = "Jo";
    caller.user_record = 65535;
    caller.minutes_left = 65535;
    caller.ansi = true;
    caller.screen_lines = 255;
    const CallerRecord r = drop_file_record(caller, 10, 0x81);
    EXPECT_EQ(r.user_name, "Jo");
    EXPECT_EQ(r.lastread_slot, 65535);
    EXPECT_EQ(r.minutes_left, 65535);
    // Masked, so that the test holds only the ANSI bit to a value.
    EXPECT_EQ(r.user_flags & kCallerAnsiFlag, kCallerAnsiFlag);
    EXPECT_EQ(r.keys, 0x81);
    EXPECT_EQ(r.privilege, 10);
    EXPECT_EQ(r.screen_lines, 255);
    caller.ansi = false;
    EXPECT_EQ(drop_file_record(caller, -2, 0).user_flags & kCallerAnsiFlag, 0);
}

// A caller given a privilege by name (security_level) takes the message limit of that name:
// the levels the names stand for lead back to the names' places in msg_limits.
TEST(DropFileKeywords, EachPrivilegeNamesLevelTakesItsOwnMessageLimit) {
    // An assertion that stops the test, because the loop indexes both tables with one counter and
    // would run past the end of a shorter one.
    ASSERT_EQ(kPrivilegeLevels.size(), kPrivilegeNames.size());
    for (std::size_t i = 0; i < kPrivilegeNames.size(); ++i) {
        EXPECT_EQ(kPrivilegeLevels[i].name, kPrivilegeNames[i]);
        EXPECT_EQ(privilege_limit_index(kPrivilegeLevels[i].level), static_cast<int>(i))
            << kPrivilegeNames[i];
    }
}

}  // namespace
}  // namespace kz::door
