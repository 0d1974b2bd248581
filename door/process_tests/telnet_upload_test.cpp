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

bool contains(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

class TelnetUpload : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* tool : {"zip", "unzip", "sz", "rz"})
            if (platform::find_on_path(tool).empty())
                GTEST_SKIP() << tool << " is needed (Debian packages zip, unzip, lrzsz)";
        kz::testing::copy_file(kz::testing::built_program("door/kzp_test"), dir_.file("kzp"));
        const auto sample = kz::testing::run_process(
            {kz::testing::built_program("tools/sample/kz_sample_bbs"), dir_.path()});
        ASSERT_EQ(sample.exit_code, 0) << sample.err;
        AreaRecord area;
        area.name = " 1";
        area.path = "msg\\1\\";
        area.desc = "General";
        kz::testing::write_bytes(dir_.file("kz_area.dat"), test::area_file({area}));
        kz::testing::make_dir(dir_.file("out"));

        // The caller's reply packet: random bytes, then the reply, stored as they are.
        kz::testing::RepWriteMessage reply;
        reply.number_field = "1";
        reply.to = "Bob Brown";
        reply.subject = "Over telnet";
        reply.lines = {"Sent through the relay."};
        const std::vector<std::uint8_t> rep = kz::testing::make_rep("KZBBS", {reply});
        kz::testing::write_bytes(caller_.file("KZBBS.MSG"), std::string(rep.begin(), rep.end()));
        std::mt19937 random(5);
        std::string noise(100'000, '\0');
        for (char& byte : noise) byte = static_cast<char>(random() & 0xFF);
        kz::testing::write_bytes(caller_.file("NOISE.BIN"), noise);
        ProcessOptions in_caller;
        in_caller.cwd = caller_.path();
        ASSERT_EQ(kz::testing::run_process({platform::find_on_path("zip"), "-q", "-0", "KZBBS.REP",
                                            "NOISE.BIN", "KZBBS.MSG"},
                                           in_caller)
                      .exit_code,
                  0);
    }

    // A call over telnet with kzp.ctl's lines `extra`: U, the packet sent by sz (stopped after
    // `sz_seconds`), then the key, the main menu and Q. What the caller saw.
    std::string upload_call(const std::string& extra, int sz_seconds) {
        kz::testing::write_bytes(dir_.file("kzp.ctl"),
                                 "export_path out\\\nqwk_bbsid KZBBS\n"
                                 "packer QWK K :QWK packet\nprotocol Z :Zmodem\n"
                                 "call_log calls.log\n" +
                                     extra);
        const auto tcp = kz::testing::make_tcp_connection();
        TelnetClient client(tcp.caller_end, TelnetClient::LineEnd::cr_nul, true);
        kz::testing::PtyCall door;
        ProcessOptions options;
        options.cwd = dir_.path();
        options.descriptors = {{tcp.door_end, 3}};
        EXPECT_TRUE(door.start({dir_.file("kzp"), "-P3", "-B38400", "-N"}, options, -1));
        EXPECT_TRUE(client.wait_for(kz::testing::kMenuWait));
        client.type("u");
        EXPECT_TRUE(client.wait_for(kUploadPromptText));
        client.type(" ");
        std::string sz_errors;
        sz_exit_ = client.run_behind({platform::find_on_path("sz"), "-q", "KZBBS.REP"},
                                     caller_.path(), sz_seconds, &sz_errors);
        EXPECT_TRUE(client.wait_for("Press a key to continue.", 50)) << client.data();
        client.type(" ");
        EXPECT_TRUE(client.wait_for(kz::testing::kMenuWait));
        client.type("q");
        EXPECT_EQ(door.wait(30).exit_code, 0);
        ::close(tcp.door_end);
        EXPECT_FALSE(kz::testing::exists(dir_.file("out/KZREP")));
        return client.data();
    }

    TempDir dir_;
    TempDir caller_;
    int sz_exit_ = -1;
};

TEST_F(TelnetUpload, AReplyPacketComesThroughTheRelay) {
    const std::string seen = upload_call("", 60);
    EXPECT_EQ(sz_exit_, 0);
    EXPECT_TRUE(contains(seen, "Area 1: reply to Bob Brown saved as #")) << seen;
}

// rz cannot write the packet past the limit: it stops while the packet arrives, the caller's
// sz is left to give up, and the door, back on the line, refuses the packet and goes on.
TEST_F(TelnetUpload, AnOversizePacketStopsTheReceiver) {
    const std::string seen = upload_call("reply_archive_limit 8192\n", 15);
    EXPECT_TRUE(contains(seen, "Your reply packet is larger than the 8192 bytes")) << seen;
    EXPECT_FALSE(contains(seen, "saved as #"));
    EXPECT_TRUE(
        contains(kz::testing::read_bytes(dir_.file("calls.log")),
                 "Replies: KZBBS.REP 8193 bytes, protocol Z: refused, larger than the limit"));
}

}  // namespace
}  // namespace kz::door
