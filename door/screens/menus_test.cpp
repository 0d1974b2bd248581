// The two menus and the choice screens, on a local console with a real profile file.
#include "door/screens/menus.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "door/download/reply_upload.h"
#include "door/download/start_download.h"
#include "door/profiles/profile_store.h"
#include "door/screens/choice_screens.h"
#include "door/testing/door_test_support.h"
#include "platform/faults.h"

namespace kz::door {
namespace {

using kz::testing::read_bytes;
using kz::testing::TempDir;
using kz::testing::write_bytes;

const char* const kPlainTitle = "KZ v0.01a.OS/2 - Kazoodle for Maximus CBCS";
const char* const kAnsiTitle =
    "\x1b[0;1;32;40mKZ \x1b[1;35mv0.01a.OS/2 \x1b[1;33m- \x1b[0;36mKazoodle for Maximus CBCS";

// The menus as the door draws them from its run.
int main_menu_of(DoorRun& run) {
    return main_menu(run.line, run.title_line, replies_offered(run.settings));
}
int configuration_menu_of(DoorRun& run) {
    return configuration_menu(run.line, run.title_line, run.settings.lastread_reset);
}

// A local caller with a stored profile (record 0 of kz_user.dat), two archivers and three
// protocols, the last with the first one's key letter.
class MenusTest : public ::testing::Test {
  protected:
    MenusTest() : local_(dir_, "") {
        DoorRun& run = local_.run;
        run.title_line = kPlainTitle;
        run.settings.packers[0] = {'Z', "ZIP", "Zip archive"};
        run.settings.packers[1] = {'A', "ARJ", "Arj archive"};
        run.settings.packer_count = 2;
        run.settings.protocols[0] = {'Z', "Zmodem"};
        run.settings.protocols[1] = {'X', "Xmodem"};
        run.settings.protocols[2] = {'Z', "Zmodem again"};
        run.settings.protocol_count = 3;
        run.paths.archive_base_name = "KZ_MSG.";
        write_bytes(dir_.file("kz_area.dat"), "");
        new_profile(run.profile, "Joe Caller", 1'700'000'000);
        run.profile.has_record = true;
        run.profile.profile_position = 0;
        // The record as the door appended it: a save checks that it holds this caller.
        std::string record(kUserProfileSize, '\0');
        encode_user_profile(
            run.profile.profile,
            ByteSpan(reinterpret_cast<std::uint8_t*>(record.data()), record.size()));
        write_bytes(dir_.file("kz_user.dat"), record);
        // Another caller's record before the end of the file shows that only ours is written.
        EXPECT_EQ(1, save_profile(run.profile, run.paths.user_data_path, run.line));
        write_bytes(dir_.file("kz_user.dat"), read_bytes(dir_.file("kz_user.dat")) + "tail");
    }
    void type(const std::string& keys) { local_.type(keys); }
    std::string screen() {
        std::string out = local_.console.screen;
        local_.console.screen.clear();
        return out;
    }
    DoorRun& run() { return local_.run; }

    test::DoorMustNotEnd must_not_end_;
    TempDir dir_;
    test::LocalRun local_;
};

TEST_F(MenusTest, EachMenuTakesItsKeysInEitherCaseAndIgnoresOthersSilently) {
    struct Case {
        int (*menu)(DoorRun&);
        const std::string* screen;
        const char* keys;  // ignored ones first, then the menu's key
        int result;
    };
    const Case cases[] = {
        {main_menu_of, &test::kPlainMainMenu, "c", 'C'},
        {main_menu_of, &test::kPlainMainMenu, "C", 'C'},
        {main_menu_of, &test::kPlainMainMenu, "1\r xAPd", 'D'},
        {main_menu_of, &test::kPlainMainMenu, "D", 'D'},
        {main_menu_of, &test::kPlainMainMenu, "\x1b\x7f\xe3q", 'Q'},
        {main_menu_of, &test::kPlainMainMenu, "Q", 'Q'},
        {configuration_menu_of, &test::kPlainConfigurationMenu, "a", 'A'},
        {configuration_menu_of, &test::kPlainConfigurationMenu, "dA", 'A'},
        {configuration_menu_of, &test::kPlainConfigurationMenu, "c", 'C'},
        {configuration_menu_of, &test::kPlainConfigurationMenu, "C", 'C'},
        {configuration_menu_of, &test::kPlainConfigurationMenu, "+lp", 'P'},
        {configuration_menu_of, &test::kPlainConfigurationMenu, "P", 'P'},
        {configuration_menu_of, &test::kPlainConfigurationMenu, "q", 'Q'},
        {configuration_menu_of, &test::kPlainConfigurationMenu, "9Q", 'Q'},
    };
    for (const Case& c : cases) {
        type(c.keys);
        EXPECT_EQ(c.result, c.menu(run())) << c.keys;
        EXPECT_EQ(*c.screen + "\x1b[K\r\n", screen()) << c.keys;
        EXPECT_TRUE(local_.console.keys.empty()) << c.keys;
    }
}

TEST_F(MenusTest, ScreensWithAnsi) {
    run().line.ansi = true;
    run().title_line = kAnsiTitle;
    type("xq");
    EXPECT_EQ('Q', main_menu_of(run()));
    EXPECT_EQ(test::kAnsiMainMenu + "\x1b[K\r\n", screen());
    type("xq");
    EXPECT_EQ('Q', configuration_menu_of(run()));
    EXPECT_EQ(test::kAnsiConfigurationMenu + "\x1b[K\r\n", screen());
}

// kzp.ctl's lastread_reset: off, the menu is today's and R does nothing; on, the menu offers
// [R]eset before [Q]uit this menu, in the menu's colours, and R opens the reset.
TEST_F(MenusTest, TheResetItemOnlyWhenSwitchedOn) {
    ASSERT_FALSE(run().settings.lastread_reset);
    type("rRq");
    EXPECT_EQ('Q', configuration_menu_of(run()));
    EXPECT_EQ(test::kPlainConfigurationMenu + "\x1b[K\r\n", screen());
    EXPECT_EQ(1, configuration_dispatch(run(), 'R'));
    EXPECT_EQ("", screen());

    run().settings.lastread_reset = true;
    const std::string plain_line =
        "[A]rea Selection  [C]ompressor type  [P]rotocol type  [R]eset  [Q]uit this menu";
    EXPECT_LE(plain_line.size(), 79u);
    type("xr");
    EXPECT_EQ('R', configuration_menu_of(run()));
    EXPECT_EQ(
        "\x1b[K\r\n"
        "\x1b[K\r\nKZ v0.01a.OS/2 - Kazoodle for Maximus CBCS\x1b[K\r\n\x1b[K\r\n"
        " -= Configuration Menu =- \x1b[K\r\n\x1b[K\r\n" +
            plain_line +
            "\x1b[K\r\n"
            "\x1b[K\r\n Select: \x1b[K\r\n",
        screen());
    run().line.ansi = true;
    run().title_line = kAnsiTitle;
    type("R");
    EXPECT_EQ('R', configuration_menu_of(run()));
    EXPECT_EQ(
        "\x1b[2J\x1b[H"
        "\x1b[K\r\n"
        "\x1b[0;1;32;40mKZ \x1b[1;35mv0.01a.OS/2 \x1b[1;33m- \x1b[0;36mKazoodle for Maximus CBCS"
        "\x1b[K\r\n\x1b[K\r\n"
        "\x1b[0;1;44;33m -= Configuration Menu =- \x1b[0;0;40;37m\x1b[K\r\n\x1b[K\r\n["
        "\x1b[0;1;40;36mA\x1b[0;0;40;37m]rea Selection  ["
        "\x1b[0;1;40;36mC\x1b[0;0;40;37m]ompressor type  ["
        "\x1b[0;1;40;36mP\x1b[0;0;40;37m]rotocol type  ["
        "\x1b[0;1;40;36mR\x1b[0;0;40;37m]eset  ["
        "\x1b[0;1;40;36mQ\x1b[0;0;40;37m]uit this menu\x1b[K\r\n"
        "\x1b[K\r\n\x1b[0;1;44;33m Select: \x1b[0;0;40;37m\x1b[K\r\n",
        screen());
    // The other keys are as before.
    type("q");
    EXPECT_EQ('Q', configuration_menu_of(run()));
    screen();

    // R runs the reset (here with no area selected) and leaves the profile alone.
    run().line.ansi = false;
    type(" ");
    EXPECT_EQ(1, configuration_dispatch(run(), 'R'));
    EXPECT_EQ(
        "\r\nNo areas are selected, so there are no pointers to set back.\r\n"
        "\r\n\r\nPress a key to continue.\r\n",
        test::shown_text(screen()));
    EXPECT_FALSE(run().settings_changed);
}

// The menu loop as the door runs it: each key leads to its screen, each screen comes back to
// its menu, and Q in the main menu ends the loop with every typed key taken.
TEST_F(MenusTest, EachKeyLeadsToItsScreenAndBackToItsMenu) {
    type("cpzxczqq");
    while (main_dispatch(run(), main_menu_of(run())) != 0) {
    }
    EXPECT_TRUE(local_.console.keys.empty());
    const std::string shown = screen();
    const std::vector<std::string> in_order = {
        " -= Main Menu =- ",
        " -= Configuration Menu =- ",
        "Please select a protocol for the transfering of mail bundles.",
        " -= Configuration Menu =- ",
        "Please select an archiver for compression of the mail bundle.",
        " -= Configuration Menu =- ",
        " -= Main Menu =- ",
    };
    std::size_t at = 0;
    for (const std::string& text : in_order) {
        const std::size_t found = shown.find(text, at);
        ASSERT_NE(std::string::npos, found) << text << " after " << at << " in:\n" << shown;
        at = found + text.size();
    }
    EXPECT_EQ(std::string::npos, shown.find(" -= ", at)) << "no screen after the last menu";
}

// The profile file after C, the keys typed in the configuration menu and its Q.
TEST_F(MenusTest, LeavingTheConfigurationMenuSavesOnlyAChange) {
    struct Case {
        const char* keys;
        std::uint8_t packer_before, protocol_before;
        std::uint8_t packer_after, protocol_after;
        int writes;
    };
    const Case cases[] = {
        {"q", 0, 0, 0, 0, 0},
        {"pzq", 0, 0, 0, 0, 0},    // the current entry again
        {"pxq", 0, 0, 0, 1, 1},    // another protocol
        {"pxpzq", 0, 0, 0, 0, 1},  // changed and changed back: still one write
        {"caq", 0, 0, 1, 0, 1},    // another archiver
        {"cApxq", 0, 0, 1, 1, 1},  // both, one write
        {"pzq", 0, 1, 0, 0, 1},    // two protocols with key Z: the first is taken
        {"pzq", 0, 2, 0, 0, 1},
        {"a+\rq"
         "q",
         0, 0, 0, 0, 0},  // an empty typed line is no change
        {"a+ \rq"
         "q",
         0, 0, 0, 0, 1},  // any other line is one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        UserProfile& profile = run().profile.profile;
        profile.packer_index = c.packer_before;
        profile.protocol_index = c.protocol_before;
        ASSERT_EQ(1, save_profile(run().profile, run().paths.user_data_path, run().line));
        const std::string before = read_bytes(dir_.file("kz_user.dat"));
        type(c.keys);
        kz::platform::FailNthCall writes(kz::platform::kFaultWrite, 1'000'000, EIO, "kz_user.dat");
        kz::platform::set_fault_plan(&writes);
        EXPECT_EQ(1, main_dispatch(run(), 'C'));
        kz::platform::set_fault_plan(nullptr);
        EXPECT_EQ(c.writes, writes.calls());
        EXPECT_TRUE(local_.console.keys.empty());
        const std::string after = read_bytes(dir_.file("kz_user.dat"));
        if (c.writes == 0) {
            EXPECT_EQ(before, after);
        }
        ASSERT_EQ(before.size(), after.size());
        EXPECT_EQ(c.packer_after, static_cast<std::uint8_t>(after[40]));
        EXPECT_EQ(c.protocol_after, static_cast<std::uint8_t>(after[41]));
        EXPECT_EQ(before.substr(42), after.substr(42));
        screen();
    }
}

TEST_F(MenusTest, ASaveThatFailsIsReported) {
    kz::platform::FailCallsOn fail(kz::platform::kFaultWrite, "kz_user.dat", ENOSPC);
    kz::platform::set_fault_plan(&fail);
    type("pxq ");
    main_dispatch(run(), 'C');
    kz::platform::set_fault_plan(nullptr);
    EXPECT_NE(std::string::npos,
              test::shown_text(screen()).find(
                  "Trouble saving your settings, please inform your sysop!\r\n\r\n\r\n"
                  "Press a key to continue.\r\n"));
}

TEST_F(MenusTest, TheProtocolScreen) {
    type("?z");
    configuration_dispatch(run(), 'P');
    EXPECT_EQ(
        "\r\n"
        "Please select a protocol for the transfering of mail bundles.\r\n\r\n"
        "Your current selection: \r\n"
        "( Zmodem )\r\n\r\n"
        "[Z] Zmodem\r\n"
        "[X] Xmodem\r\n"
        "[Z] Zmodem again\r\n"
        "\r\n Select: \r\n",
        test::shown_text(screen()));
    EXPECT_FALSE(run().settings_changed);
}

TEST_F(MenusTest, TheArchiverScreenWithAnsi) {
    run().line.ansi = true;
    run().profile.profile.packer_index = 1;
    type("z");
    configuration_dispatch(run(), 'C');
    EXPECT_EQ(
        "\x1b[2J\x1b[H"
        "\x1b[0;1;40;32mPlease select an archiver for compression of the mail bundle.\x1b[K\r\n"
        "\x1b[K\r\n"
        "\x1b[0;1;40;36mYour current selection: \x1b[K\r\n"
        "\x1b[0;0;40;36m( Arj archive )\x1b[K\r\n\x1b[K\r\n"
        "\x1b[0;0;40;37m[Z] Zip archive\x1b[K\r\n"
        "[A] Arj archive\x1b[K\r\n"
        "\x1b[K\r\n"
        "\x1b[0;1;44;33m Select: \x1b[0;0;40;37m\x1b[K\r\n",
        screen());
    EXPECT_TRUE(run().settings_changed);
    EXPECT_EQ(0, run().profile.profile.packer_index);
}

// The sysop shortened kzp.ctl: the stored choice stands for the first entry until the caller
// chooses, and is kept meanwhile.
TEST_F(MenusTest, AStoredChoiceBeyondTheEntries) {
    run().profile.profile.packer_index = 4;
    run().profile.profile.protocol_index = 7;
    const DownloadChoice download =
        download_choice(run().settings, run().profile.profile, run().paths.archive_base_name);
    EXPECT_EQ("Z", download.packer_key);
    EXPECT_EQ("KZ_MSG.ZIP", download.archive_name);
    EXPECT_EQ("Z", download.protocol_key);
    EXPECT_EQ("Zmodem", download.protocol_name);

    type("q");
    main_dispatch(run(), 'C');
    EXPECT_EQ(4, run().profile.profile.packer_index);
    EXPECT_EQ(7, run().profile.profile.protocol_index);

    type("z");
    configuration_dispatch(run(), 'P');
    EXPECT_NE(std::string::npos, screen().find("( Zmodem )"));
    EXPECT_EQ(0, run().profile.profile.protocol_index);  // chosen: now stored
    EXPECT_TRUE(run().settings_changed);
}

TEST_F(MenusTest, TheDownloadChoice) {
    run().profile.profile.packer_index = 1;
    run().profile.profile.protocol_index = 1;
    run().paths.archive_base_name = "KZ_MSG07.";
    const DownloadChoice download =
        download_choice(run().settings, run().profile.profile, run().paths.archive_base_name);
    EXPECT_EQ("A", download.packer_key);
    EXPECT_EQ("KZ_MSG07.ARJ", download.archive_name);
    EXPECT_EQ("X", download.protocol_key);
    EXPECT_EQ("Xmodem", download.protocol_name);
}

TEST_F(MenusTest, NoEntriesDefined) {
    run().settings.packer_count = 0;
    run().settings.protocol_count = 0;
    type("zz");
    configuration_dispatch(run(), 'C');
    EXPECT_EQ(
        "\r\n"
        "Please select an archiver for compression of the mail bundle.\r\n\r\n"
        "No archivers are defined, please inform your sysop!\r\n"
        "\r\n\r\nPress a key to continue.\r\n",
        test::shown_text(screen()));
    configuration_dispatch(run(), 'P');
    EXPECT_EQ(
        "\r\n"
        "Please select a protocol for the transfering of mail bundles.\r\n\r\n"
        "No transfer protocols are defined, please inform your sysop!\r\n"
        "\r\n\r\nPress a key to continue.\r\n",
        test::shown_text(screen()));
    EXPECT_FALSE(run().settings_changed);

    // D runs nothing without an archiver (the export would write a bundle for nothing).
    type("z");
    start_download(run());
    EXPECT_EQ(
        "No archiver is defined in KZ's control file, please inform your sysop!\r\n"
        "\r\n\r\nPress a key to continue.\r\n",
        test::shown_text(screen()));
    EXPECT_FALSE(kz::testing::exists(dir_.file("KZ_MSG.TXT")));
    // A remote caller needs a protocol as well.
    run().settings.packer_count = 2;
    run().line.local_mode = false;
    kz::testing::FakeSerialPort port;
    run().line.port = &port;
    run().line.port_handle = 7;
    run().line.end_time = 1'700'000'000 + 3600;
    port.input.push_back("z");
    start_download(run());
    EXPECT_EQ(
        "No transfer protocol is defined in KZ's control file, please inform your sysop!\r\n"
        "\r\n\r\nPress a key to continue.\r\n",
        test::shown_text(port.sent));
}

}  // namespace
}  // namespace kz::door
