/*
 * Tests area lists at three levels: single lines through parse_area_list_line, the choice of input
 * through parse_area_command_line, and whole runs of the kz_area program. The program tests write
 * their input into one temporary directory and run a copy of kz_area that sits in another, then
 * judge the run by its exit code, its output and the bytes of the kz_area.dat beside that copy.
 * One of them feeds the same areas in as AREA.DAT and as a list, so the older input serves as the
 * yardstick for the list.
 */
#include "tools/areaconv/area_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbs/maximus_area.h"
#include "common/area_record.h"
#include "testsupport/maximus_area_file.h"
#include "testsupport/test_support.h"
#include "tools/areaconv/area_command_line.h"
#include "tools/areaconv/area_list_converter.h"

namespace kz::areaconv {
namespace {

using testing::exists;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

TEST(AreaList, GoodLinesGiveTheirRecords) {
    struct Case {
        std::string line;
        AreaRecord area;
    };
    // 79 characters is the longest description accepted; BadLinesSayWhatIsWrong shows 80 refused.
    const std::string long_desc(79, 'd');
    // The expected numbers show the conversions. Each lock digit n from 1 to 8 sets bit n-1, so
    // 1358 gives 0x01 + 0x04 + 0x10 + 0x80 = 0x95, in whatever order the digits stand. Types
    // joined by '+' have their attribute bits combined. A one-character name is padded to two
    // columns, while "10" and "net" stay as they are. Keywords match in either case, and the
    // privilege may be a name or a number.
    const Case cases[] = {
        {"1 msg msg\\1\\ Normal - local - General chat",
         {" 1", "msg\\1\\", "General chat", "", 2, 0, 0}},
        // Tabs and runs of blanks between words; the description keeps its inner blanks.
        {"\t10\tMSG  /srv/msg/10/\tsysop 1358  echo OFFLINE   Offline  readers  \t",
         {"10", "/srv/msg/10/", "Offline  readers", "OFFLINE", 10, 0x95, kAreaAttrEchomail}},
        // A separator is appended to a path without one; no description is an empty one.
        {"net msg /srv/net -32768 - Net -", {"net", "/srv/net\\", "", "", -32768, 0, 1}},
        {"x msg m\\ 32767 87654321 echo+net TAG d", {" x", "m\\", "d", "TAG", 32767, 0xFF, 0x21}},
        {"T msg m\\ twit - local - ", {" T", "m\\", "", "", -2, 0, 0}},
        {"D msg m\\ Disgrace - local - " + long_desc, {" D", "m\\", long_desc, "", 0, 0, 0}},
        // A JAM base's path is its base name: no separator is appended to it.
        {"j JAM /srv/jam/chat Normal - echo CHAT Chat",
         {" j", "/srv/jam/chat", "Chat", "CHAT", 2, 0, kAreaAttrEchomail, AreaKind::jam}},
        {"j2 jam jam\\" + std::string(75, 'b') + " 0 - local - x",
         {"j2", "jam\\" + std::string(75, 'b'), "x", "", 0, 0, 0, AreaKind::jam}},
    };
    for (const Case& c : cases) {
        // A new record for each case, so that a field the parser failed to set cannot pass on the
        // value left by the case before.
        AreaRecord area;
        std::string error;
        ASSERT_EQ(AreaLine::area, parse_area_list_line(c.line, area, error)) << c.line << error;
        EXPECT_EQ(c.area.name, area.name) << c.line;
        EXPECT_EQ(c.area.path, area.path) << c.line;
        EXPECT_EQ(c.area.desc, area.desc) << c.line;
        EXPECT_EQ(c.area.tag, area.tag) << c.line;
        EXPECT_EQ(c.area.priv, area.priv) << c.line;
        EXPECT_EQ(c.area.lock, area.lock) << c.line;
        EXPECT_EQ(c.area.attr, area.attr) << c.line;
        EXPECT_EQ(c.area.kind, area.kind) << c.line;
    }
    // Blanks before the comment sign do not matter, and a '#' at the start makes a comment even
    // when a complete area follows it, so no area name can begin with one.
    for (const char* skipped :
         {"", "   \t ", "; a comment", "  # another", "#1 msg m\\ 0 - local"}) {
        AreaRecord area;
        std::string error;
        EXPECT_EQ(AreaLine::skipped, parse_area_list_line(skipped, area, error)) << skipped;
    }
}

TEST(AreaList, BadLinesSayWhatIsWrong) {
    struct Case {
        std::string line;
        const char* error;
    };
    // The length cases sit just past the limits. A msg path of 79 characters without a separator
    // fails because the appended one makes it 80, whereas a jam path of 79 passes in the test
    // above and only 80 is refused. The NUL case passes its length of 24 explicitly; built from
    // the bare literal, the string would end before the NUL and the line would be good.
    const Case cases[] = {
        {"1", "the kind is missing"},
        {"1 msg m\\ Normal - local", "the tag is missing"},
        {"1 squish m\\ Normal - local - Later kind", "the kind 'squish' is neither msg nor jam"},
        {"1 jam jam/chat/ 0 - local - x", "the path 'jam/chat/' of a jam area ends in a separator"},
        {"1 jam jam\\chat\\ 0 - local - x", "of a jam area ends in a separator"},
        {"1 jam " + std::string(80, 'p') + " 0 - local - x", "the path"},
        {"1 msg m\\ Boss - local - x", "the privilege 'Boss'"},
        {"1 msg m\\ 32768 - local - x", "the privilege '32768'"},
        {"1 msg m\\ - - local - x", "the privilege '-'"},
        {"1 msg m\\ 0 9 local - x", "the locks '9'"},
        {"1 msg m\\ 0 0 local - x", "the locks '0'"},
        {"1 msg m\\ 0 - file - x", "the type 'file'"},
        {"1 msg m\\ 0 - echo+ - x", "the type 'echo+'"},
        {std::string(40, 'n') + " msg m\\ 0 - local - x", "the name 'nnnn"},
        {"1 msg " + std::string(79, 'p') + " 0 - local - x", "the path"},
        {"1 msg m\\ 0 - echo " + std::string(40, 't') + " x", "the tag"},
        {"1 msg m\\ 0 - local - " + std::string(80, 'd'), "the description"},
        {std::string("1 msg m\\ 0 - local - a\0b", 24), "NUL"},
    };
    for (const Case& c : cases) {
        AreaRecord area;
        std::string error;
        EXPECT_EQ(AreaLine::bad, parse_area_list_line(c.line, area, error)) << c.line;
        // A substring is enough here, so a case may name just the part of the message that
        // identifies its fault.
        EXPECT_NE(error.find(c.error), std::string::npos) << c.line << " gave: " << error;
    }
}

// kz_area copied into a fresh directory, so that its kz_area.dat lands there.
struct Converter {
    // Must stay declared before `program`: members are initialised in declaration order, and the
    // initialiser of `program` calls dir.file. The constructor body copies the executable once
    // both are ready.
    TempDir dir;
    std::string program = dir.file("kz_area");
    Converter() { testing::copy_file(testing::built_program("tools/areaconv/kz_area"), program); }
    testing::ProcessResult run(const std::string& option) const {
        return testing::run_process({program, option}, testing::ProcessOptions{});
    }
    std::string area_file() const { return read_bytes(dir.file("kz_area.dat")); }
};

// The same board described both ways gives the same door's area file, byte for byte.
TEST(AreaListProgram, GivesTheSameAreaFileAsTheEquivalentAreaDat) {
    const std::vector<MaximusArea> areas = {
        {"1", "msg\\1\\", "", "General chat for everyone", 0, 0, 0},
        {"10", "/srv/msg/10/", "OFFLINE", "Offline readers (EchoMail)", 2, 0, kAreaAttrEchomail},
        {"20", "msg\\20\\", "", "NetMail", -2, 0x05, kAreaAttrNetmail},
        {"F1", "", "", "Uploads (no messages)", 0, 0, 0},  // a file area: left out
        {"99", "msg\\99\\", "", "Sysop only", 10, 0x80, 0},
    };
    // Written to differ in form but not in meaning: CR LF and LF line ends are mixed, "msg\20"
    // relies on the appended separator, Twit stands for -2 and Disgrace for 0, and the lock digits
    // 13 and 8 stand for 0x05 and 0x80.
    const std::string list =
        "; the sample's areas\r\n"
        "1   msg msg\\1\\       Disgrace - local -       General chat for everyone\r\n"
        "\n"
        "10  msg /srv/msg/10/  Normal   - echo  OFFLINE Offline readers (EchoMail)\n"
        "# NetMail for all, with keys 1 and 3\n"
        "20  msg msg\\20       Twit     13 net  -       NetMail\r\n"
        "99  msg msg\\99\\      10       8  local -       Sysop only";  // no line end at the end
    TempDir work;
    write_bytes(work.file("AREA.DAT"), testing::maximus_area_file(areas, 1024));
    write_bytes(work.file("areas.lst"), list);
    Converter from_dat;
    Converter from_list;
    const testing::ProcessResult dat = from_dat.run("-A" + work.file("AREA.DAT"));
    const testing::ProcessResult lst = from_list.run("-L" + work.file("areas.lst"));
    ASSERT_EQ(0, dat.exit_code) << dat.out;
    ASSERT_EQ(0, lst.exit_code) << lst.out;
    EXPECT_EQ("", lst.out);
    // Five areas less the file area F1 leave four records. The size is checked as well because two
    // files that were both empty would also compare equal.
    EXPECT_EQ(4 * kAreaRecordSize, from_list.area_file().size());
    EXPECT_EQ(from_dat.area_file(), from_list.area_file());
    EXPECT_FALSE(exists(from_list.dir.file("kz_area.d$$")));
}

// Each area's kind reaches kz_area.dat; a JAM area's path is kept as the base name.
TEST(AreaListProgram, WritesEachAreasKind) {
    TempDir work;
    write_bytes(work.file("areas.lst"),
                "1    msg msg\\1\\        0 - local - Local\n"
                "chat jam /srv/jam/chat 0 - echo CHAT Chat (JAM)\n");
    Converter kz_area;
    const testing::ProcessResult r = kz_area.run("-L" + work.file("areas.lst"));
    ASSERT_EQ(0, r.exit_code) << r.out;
    const std::string file = kz_area.area_file();
    ASSERT_EQ(2 * kAreaRecordSize, file.size());
    // Byte 243 of a record holds the kind, 0 for msg and 1 for jam; a change in the record layout
    // has to be followed here.
    EXPECT_EQ('\0', file[243]);
    EXPECT_EQ('\1', file[kAreaRecordSize + 243]);
    // The path field starts at byte 40. The 13 characters are compared together with the NUL after
    // them, which proves that no separator was added to the base name.
    EXPECT_EQ(std::string("/srv/jam/chat\0", 14), file.substr(kAreaRecordSize + 40, 14));
}

// A fault of the list is reported with its line and leaves the old area file as it was.
TEST(AreaListProgram, FaultsKeepTheOldAreaFile) {
    TempDir work;
    write_bytes(work.file("areas.lst"),
                "; areas\n1 msg m\\ 0 - local - One\n\n2 msg m\\ Clark - local - Two\n"
                "3 msg m\\ 0 - local - never read\n");
    write_bytes(work.file("long.lst"), "1 msg m\\ 0 - local - " + std::string(2000, 'x') + "\n");
    // The literal is split after \x1A because a hex escape takes in every hex digit that follows,
    // and the '2' would become part of it. The text after the Ctrl-Z is deliberately no valid area
    // line, so reading on would turn the expected exit code 0 into a failure.
    write_bytes(work.file("stop.lst"),
                "1 msg m\\ 0 - local - One\n\x1A"
                "2 bad\n");
    struct Case {
        std::string option;
        int exit_code;
        std::string error;  // the report's error line; empty: none
    };
    const Case cases[] = {
        {"-L" + work.file("areas.lst"), 255,
         "Error: Line 4 of the area list " + work.file("areas.lst") +
             ": the privilege 'Clark' is neither a privilege name nor a number from -32768 to "
             "32767"},
        {"-L" + work.file("long.lst"), 255,
         "Error: Line 1 of the area list " + work.file("long.lst") +
             ": the line is longer than 1024 characters"},
        {"-L" + work.file("none.lst"), 255,
         "Error: Trouble opening the area list, " + work.file("none.lst")},
        {"-L", 255, "Error: Missing file name of the area list in '-L'"},
        // A Ctrl-Z ends the list: what follows it is not read.
        {"-l" + work.file("stop.lst"), 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        Converter kz_area;
        // Known content that is no valid record, so an untouched file can be told from a rewritten
        // one.
        write_bytes(kz_area.dir.file("kz_area.dat"), "old areas");
        const testing::ProcessResult r = kz_area.run(c.option);
        EXPECT_EQ(c.exit_code, r.exit_code);
        if (c.exit_code != 0) {
            // Matching from the blank line before the error to the start of the usage text also
            // pins the layout that area_error_report gives, and shows that nothing follows the
            // message.
            EXPECT_NE(r.out.find("\n\n" + c.error + "\n\nUsage: KZ -Afilename"), std::string::npos)
                << r.out;
            EXPECT_EQ("old areas", kz_area.area_file());
        } else {
            // Exactly one record: the area before the Ctrl-Z was kept, and the nine bytes of old
            // content are gone.
            EXPECT_EQ(kAreaRecordSize, kz_area.area_file().size());
        }
        // Holds after success and failure alike: neither may leave this file behind.
        EXPECT_FALSE(exists(kz_area.dir.file("kz_area.d$$")));
    }
}

// Each option replaces both the name and the kind of input set by an earlier one. A bare -A falls
// back to AREA.DAT, while a bare -L is an error, as FaultsKeepTheOldAreaFile shows.
TEST(AreaCommandLine, TheLastOfTheListAndTheAreaDatWins) {
    const AreaCommandLine list = parse_area_command_line({"-Aa.dat", "-Lareas.lst"});
    EXPECT_TRUE(list.area_list);
    EXPECT_EQ("areas.lst", list.input_name);
    const AreaCommandLine dat = parse_area_command_line({"-Lareas.lst", "-A"});
    EXPECT_FALSE(dat.area_list);
    EXPECT_EQ("AREA.DAT", dat.input_name);
}

}  // namespace
}  // namespace kz::areaconv
