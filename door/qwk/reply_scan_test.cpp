// A reply saved into an echomail area, scanned by Debian's crashmail as the board's echomail
// scanner would be: it must find the message, open it and send it on to the uplink in a packet
// that carries the reply's header, kludges, tear and Origin lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "bbs/msg_writer.h"
#include "door/qwk/reply_message.h"
#include "platform/program.h"
#include "testsupport/test_support.h"

namespace kz::door {
namespace {

using kz::testing::TempDir;

TEST(ReplyScan, CrashmailSendsASavedReplyToItsUplink) {
    const std::string crashmail = platform::find_on_path("crashmail");
    // The scanner is a separate program, so a machine without it skips the test instead of failing
    // it.
    if (crashmail.empty()) GTEST_SKIP() << "crashmail is not installed (Debian package crashmail)";
    TempDir dir;
    for (const char* sub : {"echo", "inb", "outb", "tmp"}) kz::testing::make_dir(dir.file(sub));
    // The AKA is the address the board below puts in its MSGID and Origin lines, and the area is
    // exported to the one NODE, the uplink. OUTBOUND and PACKETDIR both name outb, so that is
    // where the packet is looked for.
    kz::testing::write_bytes(
        dir.file("cm.prefs"),
        "SYSOP \"Sample Sysop\"\nLOGFILE \"" + dir.file("cm.log") + "\"\nDUPEFILE \"" +
            dir.file("dupes") + "\" 200\nDEFAULTZONE 2\nINBOUND \"" + dir.file("inb") +
            "\"\nOUTBOUND \"" + dir.file("outb") + "\"\nTEMPDIR \"" + dir.file("tmp") +
            "\"\nCREATEPKTDIR \"" + dir.file("tmp") + "\"\nPACKETDIR \"" + dir.file("outb") +
            "\"\nSTATSFILE \"" + dir.file("stats") +
            "\"\nAKA 2:200/108.7\nDOMAIN \"FidoNet\"\nNODE 2:200/100.0 \"\" \"\"\n"
            "AREA \"SAMPLE.ECHO\" 2:200/108.7 MSG \"" +
            dir.file("echo") + "\"\nEXPORT 2:200/100.0\n");

    RepReply reply;
    reply.conference = 20;
    reply.to = "All";
    reply.subject = "Offline replies";
    reply.text = "Written offline.\r";
    const ReplyBoard board{"2:200/108.7", "The Sample Board", "CP437 2"};
    int number = 0;
    // The area path is the directory the AREA line names, so the scanner meets the message just as
    // the door stored it.
    ASSERT_EQ(save_reply(reply, dir.file("echo/"), true, "Sample Caller", board,
                         platform::now_seconds(), number),
              kMsgWritten);

    const kz::testing::ProcessResult scan = kz::testing::run_process(
        {crashmail, "SETTINGS", dir.file("cm.prefs"), "SCANAREA", "SAMPLE.ECHO"});
    ASSERT_EQ(scan.exit_code, 0) << scan.out << scan.err;
    EXPECT_NE(scan.out.find("1 message exported"), std::string::npos) << scan.out;
    std::string packet;
    // Other files in outb are passed over; only a .pkt file is read.
    for (const auto& entry : std::filesystem::directory_iterator(dir.file("outb")))
        if (entry.path().extension() == ".pkt")
            packet = kz::testing::read_bytes(entry.path().string());
    ASSERT_FALSE(packet.empty()) << scan.out;
    // The first string needs its length because it holds NULs: 3 + 1 + 13 + 1 + 15 + 1 = 34.
    // Without it the string would end after "All". The MSGID is searched for only up to its
    // serial, which is random, and the tear line only up to the version.
    for (const std::string& part :
         {std::string("All\0Sample Caller\0Offline replies\0", 34),
          std::string("AREA:SAMPLE.ECHO\r"), std::string("\x01MSGID: 2:200/108.7 "),
          std::string("\rWritten offline.\r--- KZ "),
          std::string("\r * Origin: The Sample Board (2:200/108.7)\r")})
        EXPECT_NE(packet.find(part), std::string::npos) << part;
}

}  // namespace
}  // namespace kz::door
