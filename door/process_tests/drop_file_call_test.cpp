// kzp on a board that hands its doors a drop file: started with no options, the caller and
// the line from the DOOR32.SYS or DOOR.SYS that kzp.ctl names, or stopped at start-up by a bad
// one with the file and the line named.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/le_codec.h"
#include "common/user_profile.h"
#include "door/testing/door_test_support.h"
#include "testsupport/test_support.h"

namespace kz::door {
namespace {

using kz::testing::ProcessOptions;
using kz::testing::ProcessResult;
using kz::testing::read_bytes;
using kz::testing::TempDir;
using kz::testing::write_bytes;

std::string lines(const std::vector<std::string>& values, const char* end = "\r\n") {
    std::string text;
    for (const std::string& value : values) text += value + end;
    return text;
}

// A local caller's DOOR32.SYS: comm type 0, user record 7, alias "Jo Alias", security level
// 100, an hour left, ANSI, node 3.
std::vector<std::string> local_door32() {
    return {"0", "0", "0", "Some BBS 1.0", "7", "Joe Caller", "Jo Alias", "100", "60", "1", "3"};
}

// The caller's word in an area's LASTREAD.BBS at `slot`, or -1.
int last_read(const std::string& file, std::size_t slot) {
    const std::string bytes = read_bytes(file);
    if (bytes.size() < 2 * slot + 2) return -1;
    return get_i16({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, 2 * slot);
}

// The sample board with the keyboard's control file and the drop file's keywords, and no
// caller record: the door can only have its caller from the drop file.
class DropFileCallTest : public ::testing::Test {
  protected:
    DropFileCallTest() {
        test::make_keyboard_board(dir_, "door/kzp");
        ::unlink(dir_.file("lastuser.bbs").c_str());
        kz::testing::make_dir(dir_.file("node3"));
        control_ = read_bytes(dir_.file("kzp.ctl")) +
                   "drop_file DOOR32.SYS node3\ncaller_name alias\n"
                   "security_level 0-99 Normal\nsecurity_level 100 Sysop\n";
        write_bytes(dir_.file("kzp.ctl"), control_);
    }
    ProcessResult kzp(std::vector<std::string> args, const std::string& keys = "") {
        args.insert(args.begin(), dir_.file("kzp"));
        ProcessOptions options;
        options.cwd = dir_.path();
        options.stdin_bytes = keys;
        options.timeout_seconds = 30;
        return kz::testing::run_process(args, options);
    }
    TempDir dir_;
    std::string control_;
};

// The BBS starts the door with no option: local mode, the node, the alias, the privilege of the
// security level (the sysop's area 99 is there), the last-read slot of the user record number.
TEST_F(DropFileCallTest, ALocalCallFromADoor32SysOfCommType0) {
    // Found in any letter case, as the BBS's files are.
    write_bytes(dir_.file("node3/door32.sys"), lines(local_door32()));
    const ProcessResult call = kzp({}, "CA+1 99\rQQD  Q");
    ASSERT_EQ(call.exit_code, 0) << call.out;
    const std::string shown = test::shown_text(call.out);
    EXPECT_NE(call.out.find("\x1b[0;1;32;40mKZ \x1b[1;35m"), std::string::npos);  // ANSI title
    EXPECT_NE(shown.find("Area '99' added."), std::string::npos) << shown;
    EXPECT_NE(shown.find("Local mode: No downloading necessary!"), std::string::npos) << shown;

    EXPECT_TRUE(kz::testing::exists(dir_.file("out/KZ_MSG03.TXT")));  // node 3's bundle
    const std::string profile = read_bytes(dir_.file("kz_user.dat"));
    ASSERT_EQ(profile.size(), kUserProfileSize);
    EXPECT_EQ(
        decode_user_profile({reinterpret_cast<const std::uint8_t*>(profile.data()), profile.size()})
            .caller_name,
        "Jo Alias");
    EXPECT_EQ(last_read(dir_.file("msg/1/LASTREAD.BBS"), 7), 45);
    EXPECT_EQ(last_read(dir_.file("msg/99/LASTREAD.BBS"), 7), 10);
    EXPECT_EQ(last_read(dir_.file("msg/1/LASTREAD.BBS"), 1), 0);  // the sample caller's slot
}

// A command-line option wins: -K makes a call local whatever handle the file names, and -T
// the node. A 31-line DOOR.SYS, the real name, a privilege that does not see area 99.
TEST_F(DropFileCallTest, TheCommandLineWinsAndDoorSysIsRead) {
    std::vector<std::string> door32 = local_door32();
    door32[0] = "2";
    door32[1] = "77";  // no such descriptor: not looked at with -K
    write_bytes(dir_.file("node3/DOOR32.SYS"), lines(door32, "\n"));
    ProcessResult call = kzp({"-K", "-T5"}, "CA+1 99\rQQD  Q");
    ASSERT_EQ(call.exit_code, 0) << call.out;
    EXPECT_TRUE(kz::testing::exists(dir_.file("out/KZ_MSG05.TXT")));

    std::vector<std::string> door_sys = {
        "COM0:", "0", "8",        "4",  "0",  "Y",        "N",    "Y",  "Y",   "Ann Sender", "Town",
        "1",     "2", "PW",       "20", "12", "01/01/26", "2700", "45", "NG",  "24",         "Y",
        "ABC",   "1", "12/31/27", "9",  "Z",  "0",        "0",    "0",  "9999"};
    write_bytes(dir_.file("node3/DOOR.SYS"), lines(door_sys));
    write_bytes(dir_.file("kzp.ctl"), control_ + "drop_file DOOR.SYS node3\ncaller_name real\n");
    call = kzp({}, "CA+1 99\rQQQ");
    ASSERT_EQ(call.exit_code, 0) << call.out;
    const std::string shown = test::shown_text(call.out);
    EXPECT_EQ(call.out.find("\x1b[0;1;32;40m"), std::string::npos);  // NG: no ANSI
    EXPECT_NE(shown.find("Area ' 1' added."), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Area '99' added."), std::string::npos) << shown;  // Normal
    const std::string profile = read_bytes(dir_.file("kz_user.dat"));
    EXPECT_NE(profile.find("Ann Sender"), std::string::npos);
}

// Every bad drop file stops the door before the caller sees anything, naming the file and the
// line; nothing of the board is touched.
TEST_F(DropFileCallTest, BadDropFilesEndTheStartUpNamingTheFileAndLine) {
    std::vector<std::string> telnet = local_door32();
    telnet[0] = "2";
    telnet[1] = "7";
    std::vector<std::string> level = local_door32();
    level[7] = "200";
    std::vector<std::string> long_name = local_door32();
    long_name[6] = std::string(36, 'x');
    std::vector<std::string> door_sys(31, "0");
    door_sys[0] = "COM1:";
    door_sys[9] = "Ann Sender";
    door_sys[19] = "GR";
    struct Case {
        const char* what;
        std::string file_name;  // in node3/; empty: none
        std::string text;
        std::string control;  // added to kzp.ctl
        std::string message;
    };
    const Case cases[] = {
        {"no file", "", "", "", "Trouble opening drop file 'node3\\DOOR32.SYS'"},
        {"closed handle", "DOOR32.SYS", lines(telnet), "",
         "Drop file 'node3\\DOOR32.SYS', line 2: the comm handle 7 is not an open descriptor"},
        {"level outside the table", "DOOR32.SYS", lines(level), "",
         "Drop file 'node3\\DOOR32.SYS', line 8: the security level 200 has no privilege in "
         "KZ.CTL (no security_level line holds it)"},
        {"long alias", "DOOR32.SYS", lines(long_name), "",
         "Drop file 'node3\\DOOR32.SYS', line 7: The alias '" + std::string(36, 'x') +
             "' is longer than 35 characters"},
        {"short file", "DOOR32.SYS", lines({"0", "0", "0", "BBS", "7"}), "",
         "Drop file 'node3\\DOOR32.SYS', line 6: missing (the file ends after line 5; a "
         "DOOR32.SYS has 11 lines)"},
        {"too long", "DOOR32.SYS", lines(local_door32()) + std::string(16384, ' '), "",
         "Drop file 'node3\\DOOR32.SYS' is longer than 16384 bytes"},
        {"no alias in 31 lines", "DOOR.SYS", lines(door_sys), "drop_file DOOR.SYS node3\n",
         "Drop file 'node3\\DOOR.SYS', line 36: missing: the alias is asked for, and this file "
         "has no alias line"},
        {"overlapping ranges", "DOOR.SYS", lines(door_sys),
         "drop_file door.sys node3\ncaller_name real\nsecurity_level 1-65535 Sysop\n",
         "Security levels '1-65535' overlap an earlier security_level line in KZ.CTL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* name : {"DOOR32.SYS", "DOOR.SYS"})
            ::unlink(dir_.file(std::string("node3/") + name).c_str());
        kz::testing::make_dir(dir_.file("node3"));
        if (!c.file_name.empty()) write_bytes(dir_.file("node3/" + c.file_name), c.text);
        write_bytes(dir_.file("kzp.ctl"), control_ + c.control);
        const ProcessResult r = kzp({});
        EXPECT_EQ(r.exit_code, 255);
        EXPECT_NE(r.out.find("\n\nError: " + c.message + "\n\nUsage: KZP"), std::string::npos)
            << r.out;
        EXPECT_FALSE(kz::testing::exists(dir_.file("kz_user.dat")));
    }
}

// Without a drop file in kzp.ctl, a door started with no option still says so.
TEST_F(DropFileCallTest, NoOptionsAndNoDropFileIsStillAnError) {
    write_bytes(dir_.file("kzp.ctl"), "multitasker none\n");
    const ProcessResult r = kzp({});
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_NE(r.out.find("\n\nError: Missing command line options!\n\n"), std::string::npos)
        << r.out;
}

}  // namespace
}  // namespace kz::door
