// A whole call over a loopback TCP connection with the door adopting its end (-P3), played by
// the test's client as a caller would: the areas chosen, their list shown, a download by
// Zmodem and back to the main menu. Over telnet (-N, a client that ends lines with CR NUL or
// with CR LF and negotiates as it connects) and on the same socket without telnet. An unmodified
// sz sends the archive; a plain rz behind the client receives it.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "door/testing/door_test_support.h"
#include "platform/program.h"
#include "testsupport/call_steps.h"
#include "testsupport/loopback_tcp.h"
#include "testsupport/pty_call.h"
#include "testsupport/telnet_client.h"
#include "testsupport/test_support.h"

namespace kz::door {
namespace {

using kz::testing::ProcessOptions;
using kz::testing::ProcessResult;
using kz::testing::PtyCall;
using kz::testing::TelnetClient;
using kz::testing::TempDir;

// Area descriptions in code page 437 with 0xFF (a no-break space) among them.
const std::string kCafeArea = "Caf\x82 \xff chat";
const std::string kNoBreakArea = "\xff\xff Sysop's news \xff";

// The door's directory: the sample BBS's caller and messages, an area file of its three
// areas, zip as the archiver, sz as the transfer, and beside the bundle a file of random bytes
// that the archive carries too (so that it holds many 0xFF bytes).
struct Board {
    Board() {
        kz::testing::copy_file(kz::testing::built_program("door/kzp_test"), dir_.file("kzp"));
        const auto sample = kz::testing::run_process(
            {kz::testing::built_program("tools/sample/kz_sample_bbs"), dir_.path()});
        EXPECT_EQ(0, sample.exit_code) << sample.err;
        std::vector<AreaRecord> areas;
        for (const auto& [name, desc] : {std::pair<std::string, std::string>{" 1", kCafeArea},
                                         {" 2", kNoBreakArea},
                                         {" 3", "Netmail"}}) {
            AreaRecord area;
            area.name = name;
            area.path = "msg\\" + name.substr(1) + "\\";
            area.desc = desc;
            areas.push_back(area);
        }
        kz::testing::write_bytes(dir_.file("kz_area.dat"), test::area_file(areas));
        kz::testing::make_dir(dir_.file("out"));
        kz::testing::write_bytes(dir_.file("kzp.ctl"),
                                 "multitasker none\nexport_path out\\\n"
                                 "packer ZIP Z :Zip archive\nprotocol Z :Zmodem\n");
        kz::testing::write_bytes(dir_.file("pack.cmd"), "exec zip -q -j \"$2\" \"$3\" noise.bin\n");
        kz::testing::write_bytes(dir_.file("dload.cmd"), "exec sz -q \"$2\"\n");
        std::mt19937 random(3);
        std::string noise(200'000, '\0');
        for (char& byte : noise) byte = static_cast<char>(random() & 0xFF);
        kz::testing::write_bytes(dir_.file("noise.bin"), noise);
    }
    TempDir dir_;
};

struct Call {
    const char* what;
    bool telnet;
    TelnetClient::LineEnd line_end;
};

// On the real clock: the pause after the transfer must last as long as the caller's receiver
// takes to repeat its ZFIN, so that the door answers it there and never in the menus.
TEST(TelnetDownload, AWholeCallWithAZmodemDownload) {
    for (const char* tool : {"zip", "unzip", "sz", "rz"})
        if (platform::find_on_path(tool).empty())
            GTEST_SKIP() << tool << " is needed (Debian packages zip, unzip, lrzsz)";
    const Call calls[] = {
        {"telnet, Enter as CR NUL", true, TelnetClient::LineEnd::cr_nul},
        {"telnet, Enter as CR LF", true, TelnetClient::LineEnd::cr_lf},
        {"raw socket", false, TelnetClient::LineEnd::cr_nul},
    };
    std::string first_screens;
    for (const Call& c : calls) {
        SCOPED_TRACE(c.what);
        const Board board;  // new mail for every call
        const TempDir& dir_ = board.dir_;
        const auto tcp = kz::testing::make_tcp_connection();
        TelnetClient client(tcp.caller_end, c.line_end, c.telnet);
        PtyCall door;
        ProcessOptions options;
        options.cwd = dir_.path();
        options.descriptors = {{tcp.door_end, 3}};
        std::vector<std::string> args = {dir_.file("kzp"), "-P3", "-B38400"};
        if (c.telnet) args.push_back("-N");
        ASSERT_TRUE(door.start(args, options, -1));

        ASSERT_TRUE(client.wait_for(kz::testing::kMenuWait));
        ASSERT_TRUE(kz::testing::drive_call(
            client, {
                        {"c", {kz::testing::kMenuWait}},
                        {"a", {kz::testing::kDialogueWait}},
                        {"a", {kz::testing::kDialogueWait}},  // the list, with the descriptions
                        {"+", {kz::testing::kAreaLineWait}},
                        {"1 2 3\r", {"Area ' 3' added.", kz::testing::kDialogueWait}},
                        {"q", {kz::testing::kMenuWait}},
                        {"q", {kz::testing::kMenuWait}},
                        {"d", {"( Press any key to start downloading this bundle. ) "}},
                    }));
        // Every 0xFF of the descriptions arrived as one 0xFF.
        const std::string screens = client.data();
        EXPECT_NE(screens.find(kCafeArea), std::string::npos);
        EXPECT_NE(screens.find(kNoBreakArea), std::string::npos);
        // The same screens on every line (the archive's size too).
        if (first_screens.empty()) first_screens = screens;
        EXPECT_TRUE(screens == first_screens);

        TempDir received;
        client.type(" ");
        std::string rz_errors;
        EXPECT_EQ(client.run_behind({platform::find_on_path("rz"), "-y"}, received.path(), 60,
                                    &rz_errors),
                  0)
            << rz_errors;
        // rz ended within the pause, before the door spoke again.
        client.drain(200);
        EXPECT_EQ(client.data().find("File transfer completed."), std::string::npos);
        ASSERT_TRUE(client.wait_for("File transfer completed.", 40));
        ASSERT_TRUE(client.wait_for("Press a key to continue."));
        client.drain(2000);
        client.type(" ");
        ASSERT_TRUE(client.wait_for(" Select: "));
        client.drain(2000);
        // One download, ended at the main menu: nothing started a second one.
        const std::string& seen = client.data();
        const std::size_t first = seen.find("Processing Mail");
        EXPECT_EQ(seen.find("Processing Mail", first + 1), std::string::npos);
        EXPECT_EQ(client.take().find("Processing Mail"), std::string::npos);
        client.type("q");
        const ProcessResult r = door.wait(30);
        EXPECT_EQ(r.exit_code, 0);
        ::close(tcp.door_end);

        // What arrived is the archive the door made, and it unzips to the bundle.
        const std::string archive = kz::testing::read_bytes(received.file("KZ_MSG.ZIP"));
        EXPECT_FALSE(archive.empty());
        EXPECT_TRUE(archive == kz::testing::read_bytes(dir_.file("out/KZ_MSG.ZIP")));
        EXPECT_GT(std::count(archive.begin(), archive.end(), '\xff'), 500);
        ProcessOptions in_received;
        in_received.cwd = received.path();
        const ProcessResult unzip = kz::testing::run_process(
            {platform::find_on_path("unzip"), "-q", "KZ_MSG.ZIP"}, in_received);
        EXPECT_EQ(unzip.exit_code, 0) << unzip.out << unzip.err;
        const std::string bundle = kz::testing::read_bytes(received.file("KZ_MSG.TXT"));
        // Area 1's box and its first message.
        EXPECT_NE(bundle.find(" AREA:  1 "), std::string::npos);
        EXPECT_NE(bundle.find("#1        \r\nFrom    : "), std::string::npos);
        EXPECT_TRUE(bundle == kz::testing::read_bytes(dir_.file("out/KZ_MSG.TXT")));
        EXPECT_TRUE(kz::testing::read_bytes(received.file("noise.bin")) ==
                    kz::testing::read_bytes(dir_.file("noise.bin")));
    }
}

}  // namespace
}  // namespace kz::door
