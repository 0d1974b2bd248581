// Two whole calls over a real pseudo-terminal on the sample BBS, played as a caller would: the
// first selects areas, chooses an archiver and a protocol, downloads with zip and Zmodem (sz in
// the sample's dload.cmd, a plain rz at the caller's end) and quits; the second finds its
// choices kept and no new mail. And a whole call on a board set up from the area list and a
// DOOR32.SYS alone.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbs/last_read.h"
#include "common/le_codec.h"
#include "common/user_profile.h"
#include "door/testing/door_test_support.h"
#include "platform/program.h"
#include "testsupport/call_steps.h"
#include "testsupport/pty_call.h"
#include "testsupport/terminal_pump.h"
#include "testsupport/test_support.h"

namespace kz::door {
namespace {

using kz::testing::drive_call;
using kz::testing::kDialogueWait;
using kz::testing::kMenuWait;
using kz::testing::ProcessOptions;
using kz::testing::ProcessResult;
using kz::testing::PtyCall;
using kz::testing::read_bytes;
using kz::testing::run_process;
using kz::testing::TempDir;

ConstByteSpan bytes_of(const std::string& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// The caller's word in an area's last-read file (slot 1, the sample caller's: one 16-bit word
// per slot), or -1.
int last_read(const std::string& area_dir) {
    const std::string bytes = read_bytes(lastread_file_name(area_dir, 1));
    if (bytes.size() < 4) return -1;
    return get_i16(bytes_of(bytes), 2);
}

class WholeCallTest : public ::testing::Test {
  protected:
    WholeCallTest() {
        test::make_sample_board(dir_, "door/kzp_test");
        kz::testing::make_dir(dir_.file("received"));
    }

    // Starts a call on the line at 38400 bit/s, on the real clock: the pause after a transfer
    // must last as long as the caller's receiver takes to repeat its ZFIN. The caller's 45
    // minutes are far from running out.
    void start(PtyCall& call) {
        ProcessOptions options;
        options.cwd = dir_.path();
        // Without a CMD.EXE on PATH the door runs the sample's scripts with sh.
        ASSERT_TRUE(call.start({dir_.file("kzp"), "-P3", "-B38400"}, options));
        ASSERT_TRUE(call.wait_for(kMenuWait));
    }

    // D, to the end of the download command: with mail, the caller starts the transfer and
    // receives the archive with a plain rz, run on a terminal of its own joined to the line
    // by a byte pump, into received/. Whatever the receiver sends at the session's end (its
    // ZFIN, repeated until it hears "OO") must never reach the menus as keys.
    void download(PtyCall& call, bool mail_expected) {
        call.send("d");
        EXPECT_TRUE(call.wait_for("Exported ", 30));
        EXPECT_NE(call.received().find("Processing Mail"), std::string::npos);
        if (mail_expected) {
            EXPECT_TRUE(call.wait_for("( Press any key to start downloading this bundle. ) ", 30));
            call.send(" ");
            const kz::testing::OwnTerminalResult got =
                kz::testing::run_on_own_terminal({platform::find_on_path("rz"), "-q", "-y"},
                                                 call.master(), {.cwd = dir_.file("received")});
            EXPECT_EQ(got.exit_code, 0) << got.err;
            // rz ended within the pause: before the door spoke again.
            call.read_for(200);
            EXPECT_EQ(call.received().find("File transfer completed."), std::string::npos);
            EXPECT_TRUE(call.wait_for("File transfer completed.", 40));
        }
        EXPECT_TRUE(call.wait_for("Press a key to continue.", 30));
        call.read_for(2000);
        call.send(" ");
        EXPECT_TRUE(call.wait_for(kMenuWait));
        call.read_for(2000);
        // One download, ended at the main menu: nothing started a second one.
        const std::string& seen = call.received();
        const std::size_t first = seen.find("Processing Mail");
        EXPECT_EQ(seen.find("Processing Mail", first + 1), std::string::npos);
        EXPECT_EQ(call.take().find("Processing Mail"), std::string::npos);
    }
    void quit(PtyCall& call) {
        call.send("q");
        const ProcessResult end = call.wait(30);
        EXPECT_EQ(end.exit_code, 0) << end.out;
    }
    std::string profile() const { return read_bytes(dir_.file("kz_user.dat")); }

    TempDir dir_;
};

TEST_F(WholeCallTest, TwoCalls) {
    for (const char* program : {"zip", "unzip", "sz", "rz"})
        if (platform::find_on_path(program).empty()) GTEST_SKIP() << program << " is not installed";

    // The first call: areas 1 and 20 for all new mail, 10 for the caller's own; Zip and Zmodem.
    PtyCall first;
    start(first);
    ASSERT_TRUE(drive_call(
        first, {
                   {"c", {"Configuration Menu", kMenuWait}},
                   {"a", {kDialogueWait}},
                   {"+", {"toggled off(ie deselected).", ": "}},
                   {"20 1 10,P\r",
                    {"Area '20' added.", "Area ' 1' added.", "Area '10' added.", kDialogueWait}},
                   {"l",
                    {"Areas Selected:", "Area: ", " 1 ", "(ALL Messages)", "10 ",
                     "(Personal Messages Only)", "20 ", "(ALL Messages)", kDialogueWait}},
                   {"q", {"Configuration Menu", kMenuWait}},
                   {"c", {"Please select an archiver", "[Z] Zip archive", kMenuWait}},
                   {"z", {"Configuration Menu", kMenuWait}},
                   {"p", {"Please select a protocol", "[Z] Zmodem", kMenuWait}},
                   {"z", {"Configuration Menu", kMenuWait}},
                   {"q", {"Main Menu", kMenuWait}},
               }));
    // Saved on leaving the configuration menu, sorted by area name.
    const std::string saved = profile();
    ASSERT_EQ(saved.size(), kUserProfileSize);
    const UserProfile saved_profile = decode_user_profile(bytes_of(saved));
    EXPECT_EQ(saved_profile.caller_name, "Sample Caller");
    EXPECT_EQ(saved_profile.packer_index, 0);
    EXPECT_EQ(saved_profile.protocol_index, 0);
    const std::vector<std::pair<std::string, char>> in_use = {
        {" 1", kSelectAll}, {"10", kSelectPersonal}, {"20", kSelectAll}};
    for (std::size_t slot = 0; slot < in_use.size(); ++slot) {
        EXPECT_EQ(saved_profile.selections[slot].area_name, in_use[slot].first) << slot;
        EXPECT_EQ(saved_profile.selections[slot].kind, in_use[slot].second) << slot;
    }
    EXPECT_EQ(saved_profile.selections[in_use.size()].kind, kSelectEmpty);
    download(first, true);
    quit(first);
    // The next export writes the bundle anew, so this call's is kept now.
    const std::string bundle = read_bytes(dir_.file("out/KZ_MSG.TXT"));

    // The second call sees the same choices.
    PtyCall second;
    start(second);
    ASSERT_TRUE(drive_call(
        second, {
                    {"c", {"Configuration Menu", kMenuWait}},
                    {"a", {kDialogueWait}},
                    {"l",
                     {"Areas Selected:", " 1 ", "(ALL Messages)", "10 ", "(Personal Messages Only)",
                      "20 ", "(ALL Messages)", kDialogueWait}},
                    {"q", {"Configuration Menu", kMenuWait}},
                    {"c", {"Your current selection: ", "( Zip archive )", kMenuWait}},
                    {"z", {"Configuration Menu", kMenuWait}},
                    {"q", {"Main Menu", kMenuWait}},
                }));
    // Nothing changed: only the start-up's stamp differs.
    const std::string again = profile();
    ASSERT_EQ(again.size(), saved.size());
    UserProfile again_profile = decode_user_profile(bytes_of(again));
    again_profile.last_call = saved_profile.last_call;
    std::string restamped(kUserProfileSize, '\0');
    encode_user_profile(again_profile, ByteSpan(reinterpret_cast<std::uint8_t*>(restamped.data()),
                                                restamped.size()));
    EXPECT_EQ(restamped, saved);
    const std::size_t before_download = second.received().size();
    download(second, false);
    const std::string second_download = second.received().substr(before_download);
    EXPECT_NE(second_download.find("Exported 0 messages."), std::string::npos);
    EXPECT_EQ(second_download.find("( Press any key to start downloading"), std::string::npos);
    quit(second);

    // The first call's archive arrived and holds the bundle; the pointers moved to the areas'
    // last messages (45 in area 1, 70 in area 10, 15 in area 20) and nowhere else.
    EXPECT_NE(bundle.find("General chat for everyone"), std::string::npos);
    ProcessOptions unzip;
    unzip.cwd = dir_.file("received");
    const ProcessResult unpacked =
        run_process({platform::find_on_path("unzip"), "-p", "KZ_MSG.ZIP"}, unzip);
    EXPECT_EQ(unpacked.exit_code, 0);
    EXPECT_EQ(unpacked.out, bundle);
    EXPECT_EQ(last_read(dir_.file("msg/1/")), 45);
    EXPECT_EQ(last_read(dir_.file("msg/10/")), 70);
    EXPECT_EQ(last_read(dir_.file("msg/20/")), 15);
    EXPECT_EQ(last_read(dir_.file("msg/2/")), -1);
}

// The caller's word in an area's LASTREAD.BBS at `slot`, or -1.
int last_read_at(const std::string& area_dir, std::size_t slot) {
    const std::string bytes = read_bytes(area_dir + "LASTREAD.BBS");
    if (bytes.size() < 2 * slot + 2) return -1;
    return get_i16(bytes_of(bytes), 2 * slot);
}

// A board of today: no AREA.DAT and no caller record. kz_area makes the area file from the
// sample's area list, and the BBS starts the door with no option, the caller's line (comm type
// 1, the terminal on descriptor 3), rate, node and user record in a DOOR32.SYS. A whole call:
// areas chosen, Zip and Zmodem, the download received by a plain rz, the pointers stored in
// the user record's slot.
TEST_F(WholeCallTest, ABoardFromTheAreaListAndADoor32Sys) {
    for (const char* program : {"zip", "unzip", "sz", "rz"})
        if (platform::find_on_path(program).empty()) GTEST_SKIP() << program << " is not installed";
    for (const char* gone : {"AREA.DAT", "lastuser.bbs", "kz_area.dat"})
        ASSERT_EQ(::unlink(dir_.file(gone).c_str()), 0) << gone;
    ProcessOptions in_board;
    in_board.cwd = dir_.path();
    const ProcessResult areas = run_process({"./kz_area", "-Lareas.lst"}, in_board);
    ASSERT_EQ(areas.exit_code, 0) << areas.out;
    kz::testing::write_bytes(dir_.file("kzp.ctl"),
                             read_bytes(dir_.file("kzp.ctl")) +
                                 "drop_file DOOR32.SYS\nsecurity_level 0-49 Normal\n"
                                 "security_level 50-255 Sysop\n");
    kz::testing::write_bytes(dir_.file("DOOR32.SYS"),
                             "1\r\n3\r\n38400\r\nSome BBS 1.0\r\n6\r\nNew Caller\r\nNC\r\n"
                             "20\r\n45\r\n1\r\n2\r\n");

    PtyCall call;
    ASSERT_TRUE(call.start({dir_.file("kzp")}, in_board));
    ASSERT_TRUE(call.wait_for(kMenuWait));
    ASSERT_TRUE(drive_call(
        call, {
                  {"c", {"Configuration Menu", kMenuWait}},
                  {"a", {kDialogueWait}},
                  {"+", {"toggled off(ie deselected).", ": "}},
                  {"20 1 10,P 99\r",
                   {"Area '20' added.", "Area ' 1' added.", "Area '10' added.", kDialogueWait}},
                  {"q", {"Configuration Menu", kMenuWait}},
                  {"c", {"Please select an archiver", "[Z] Zip archive", kMenuWait}},
                  {"z", {"Configuration Menu", kMenuWait}},
                  {"p", {"Please select a protocol", "[Z] Zmodem", kMenuWait}},
                  {"z", {"Configuration Menu", kMenuWait}},
                  {"q", {"Main Menu", kMenuWait}},
              }));
    // Area 99 is the sysop's: not for security level 20.
    EXPECT_EQ(call.received().find("Area '99' added."), std::string::npos);
    download(call, true);
    quit(call);

    // Node 2's archive, holding node 2's bundle; the pointers in slot 6, the user record's.
    const std::string bundle = read_bytes(dir_.file("out/KZ_MSG02.TXT"));
    EXPECT_NE(bundle.find("General chat for everyone"), std::string::npos);
    ProcessOptions unzip;
    unzip.cwd = dir_.file("received");
    const ProcessResult unpacked =
        run_process({platform::find_on_path("unzip"), "-p", "KZ_MSG02.ZIP"}, unzip);
    EXPECT_EQ(unpacked.exit_code, 0);
    EXPECT_EQ(unpacked.out, bundle);
    EXPECT_EQ(last_read_at(dir_.file("msg/1/"), 6), 45);
    EXPECT_EQ(last_read_at(dir_.file("msg/10/"), 6), 70);
    EXPECT_EQ(last_read_at(dir_.file("msg/20/"), 6), 15);
    EXPECT_EQ(decode_user_profile(bytes_of(profile())).caller_name, "New Caller");
}

}  // namespace
}  // namespace kz::door
