// The caller's reply packet over telnet: the door adopts its end of a loopback TCP connection
// with -N, the sample's uload.cmd runs rz through the door's relay, and a plain sz behind the
// test's telnet client sends a packet full of 0xFF bytes (a member of random bytes beside
// BBSID.MSG), which arrives whole or unzip would refuse it.
#include <unistd.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "door/download/reply_upload.h"
#include "door/testing/door_test_support.h"
#include "platform/program.h"
#include "testsupport/call_steps.h"
#include "testsupport/loopback_tcp.h"
#include "testsupport/pty_call.h"
#include "testsupport/rep_writer.h"
#include "testsupport/telnet_client.h"
#include "testsupport/test_support.h"

namespace kz::door {
namespace {

using kz::testing::ProcessOptions;
using kz::testing::TelnetClient;
using kz::testing::TempDir;

TEST(TelnetUpload, AReplyPacketComesThroughTheRelay) {
    for (const char* tool : {"zip", "unzip", "sz", "rz"})
        if (platform::find_on_path(tool).empty())
            GTEST_SKIP() << tool << " is needed (Debian packages zip, unzip, lrzsz)";
    TempDir dir;
    kz::testing::copy_file(kz::testing::built_program("door/kzp_test"), dir.file("kzp"));
    const auto sample = kz::testing::run_process(
        {kz::testing::built_program("tools/sample/kz_sample_bbs"), dir.path()});
    ASSERT_EQ(sample.exit_code, 0) << sample.err;
    AreaRecord area;
    area.name = " 1";
    area.path = "msg\\1\\";
    area.desc = "General";
    kz::testing::write_bytes(dir.file("kz_area.dat"), test::area_file({area}));
    kz::testing::make_dir(dir.file("out"));
    kz::testing::write_bytes(dir.file("kzp.ctl"),
                             "export_path out\\\nqwk_bbsid KZBBS\n"
                             "packer QWK K :QWK packet\nprotocol Z :Zmodem\n");

    // The caller's reply packet: the reply, and random bytes beside it.
    TempDir caller;
    kz::testing::RepWriteMessage reply;
    reply.number_field = "1";
    reply.to = "Bob Brown";
    reply.subject = "Over telnet";
    reply.lines = {"Sent through the relay."};
    const std::vector<std::uint8_t> rep = kz::testing::make_rep("KZBBS", {reply});
    kz::testing::write_bytes(caller.file("KZBBS.MSG"), std::string(rep.begin(), rep.end()));
    std::mt19937 random(5);
    std::string noise(100'000, '\0');
    for (char& byte : noise) byte = static_cast<char>(random() & 0xFF);
    kz::testing::write_bytes(caller.file("NOISE.BIN"), noise);
    ProcessOptions in_caller;
    in_caller.cwd = caller.path();
    ASSERT_EQ(kz::testing::run_process({platform::find_on_path("zip"), "-q", "-0", "KZBBS.REP",
                                        "NOISE.BIN", "KZBBS.MSG"},
                                       in_caller)
                  .exit_code,
              0);

    const auto tcp = kz::testing::make_tcp_connection();
    TelnetClient client(tcp.caller_end, TelnetClient::LineEnd::cr_nul, true);
    kz::testing::PtyCall door;
    ProcessOptions options;
    options.cwd = dir.path();
    options.descriptors = {{tcp.door_end, 3}};
    ASSERT_TRUE(door.start({dir.file("kzp"), "-P3", "-B38400", "-N"}, options, -1));
    ASSERT_TRUE(client.wait_for(kz::testing::kMenuWait));
    client.type("u");
    ASSERT_TRUE(client.wait_for(kUploadPromptText));
    client.type(" ");
    std::string sz_errors;
    EXPECT_EQ(client.run_behind({platform::find_on_path("sz"), "-q", "KZBBS.REP"}, caller.path(),
                                60, &sz_errors),
              0)
        << sz_errors;
    EXPECT_TRUE(client.wait_for("Area 1: reply to Bob Brown saved as #", 50)) << client.data();
    ASSERT_TRUE(client.wait_for("Press a key to continue."));
    client.type(" ");
    ASSERT_TRUE(client.wait_for(kz::testing::kMenuWait));
    client.type("q");
    EXPECT_EQ(door.wait(30).exit_code, 0);
    ::close(tcp.door_end);
    EXPECT_FALSE(kz::testing::exists(dir.file("out/KZREP")));
}

}  // namespace
}  // namespace kz::door
