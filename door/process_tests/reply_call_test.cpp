// The caller's replies in a whole call over a real pseudo-terminal on the sample BBS, played as
// a caller would: D brings the packet (sz in the sample's dload.cmd, a plain rz at the
// caller's end); the caller's side writes a reply packet answering two of its messages and
// zips it; U takes it back (rz in the sample's uload.cmd, a plain sz at the caller's end). The
// replies then stand in their areas as stored messages with their kludges, the caller and the
// call log are told, and Debian's crashmail, scanning the EchoMail area as the board's scanner
// would, sends the EchoMail reply on to its uplink.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bbs/msg_header.h"
#include "door/download/reply_upload.h"
#include "door/testing/door_test_support.h"
#include "platform/file.h"
#include "platform/program.h"
#include "testsupport/call_steps.h"
#include "testsupport/pty_call.h"
#include "testsupport/qwk_reader.h"
#include "testsupport/rep_writer.h"
#include "testsupport/terminal_pump.h"
#include "testsupport/test_support.h"

namespace kz::door {
namespace {

using kz::testing::drive_call;
using kz::testing::kMenuWait;
using kz::testing::ProcessOptions;
using kz::testing::ProcessResult;
using kz::testing::PtyCall;
using kz::testing::read_bytes;
using kz::testing::run_process;
using kz::testing::TempDir;

// The constructor appends these settings to the sample's kzp.ctl, and the test looks for their
// effects later: the id names the .QWK and .REP files, the board name and address form the Origin
// line, K is the archiver key pressed in the menu, and both log files are read at the end. A value
// changed here must change in those checks too.
constexpr const char* kReplyLines =
    "qwk_bbsid KZSAMPLE\n"
    "qwk_bbs_name :The Sample Board\n"
    "packer QWK K :QWK packet for mail readers\n"
    "fido_address 2:250/1\n"
    "call_log kz_calls.log\n"
    "echotoss_log echotoss.log\n";

bool contains(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

// The highest message number of the area directory `directory` (any letter case).
int highest_number(const std::string& directory) {
    // Stays 0 for a directory without messages, so the next expected number would then be 1.
    int highest = 0;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        const std::string name = entry.path().filename().string();
        const std::size_t dot = name.find('.');
        // A name such as ".msg" has nothing before its dot. The empty piece would pass the digits
        // test below, and std::stoi would throw on it.
        if (dot == std::string::npos || dot == 0) continue;
        const std::string number = name.substr(0, dot);
        // Numbers are compared as integers, so 10 beats 9 and the order in which the directory is
        // listed doesn't matter.
        if (number.find_first_not_of("0123456789") == std::string::npos)
            highest = std::max(highest, std::stoi(number));
    }
    return highest;
}

// A message file cut at kMsgHeaderSize: the decoded fixed header, and the rest as raw bytes, with
// kludge lines and carriage returns left in for the text checks.
struct StoredMessage {
    MsgHeader header;
    std::string body;
};

StoredMessage stored(const std::string& path) {
    StoredMessage message;
    const std::string bytes = read_bytes(path);
    // A file too short for a header gives an empty message, so the caller's comparisons fail with
    // a readable text. Without this the span would reach past the data and substr could throw.
    if (bytes.size() < kMsgHeaderSize) return message;
    message.header = decode_msg_header(
        ConstByteSpan(reinterpret_cast<const std::uint8_t*>(bytes.data()), kMsgHeaderSize));
    message.body = bytes.substr(kMsgHeaderSize);
    return message;
}

// Gives the first message of the conference in packet order, or nullptr if it has none. The
// pointer leads into packet.messages, so the packet must outlive it and stay unchanged.
const kz::testing::QwkReadMessage* first_of(const kz::testing::QwkPacket& packet, int conference) {
    for (const auto& message : packet.messages)
        if (message.conference == conference) return &message;
    return nullptr;
}

// Builds the reply a mail reader would write. The number field carries the conference, which tells
// the door the area: a letter of conference 10 gives "10". The number of the letter being answered
// goes into the reference instead, and is expected back as reply_to in the stored header.
kz::testing::RepWriteMessage answer(const kz::testing::QwkReadMessage& message,
                                    const std::vector<std::string>& lines) {
    kz::testing::RepWriteMessage reply;
    reply.number_field = std::to_string(message.conference);
    reply.to = message.from;
    reply.from = "SAMPLE CALLER";  // as readers write it; the door takes the caller's own name
    reply.subject = "Re: " + message.subject;
    reply.reference = message.number;
    reply.lines = lines;
    return reply;
}

class ReplyCallTest : public ::testing::Test {
  protected:
    // The board must be made first, because its kzp.ctl is read back and extended here. The
    // "caller" directory stands for the caller's own disk: the download lands there and the reply
    // packet is built there.
    ReplyCallTest() {
        test::make_sample_board(dir_, "door/kzp_test");
        kz::testing::make_dir(dir_.file("caller"));
        kz::testing::write_bytes(dir_.file("kzp.ctl"),
                                 read_bytes(dir_.file("kzp.ctl")) + kReplyLines);
    }
    TempDir dir_;
};

TEST_F(ReplyCallTest, RepliesComeBackIntoTheirAreasAndGoOnToTheUplink) {
    for (const char* program : {"zip", "unzip", "sz", "rz"})
        if (platform::find_on_path(program).empty()) GTEST_SKIP() << program << " is not installed";
    // Taken before the call, since the replies are expected under the next free numbers of their
    // areas.
    const int highest_local = highest_number(dir_.file("msg/1"));
    const int highest_echo = highest_number(dir_.file("msg/10"));

    PtyCall call;
    ProcessOptions options;
    options.cwd = dir_.path();
    ASSERT_TRUE(call.start({dir_.file("kzp"), "-P3", "-B38400"}, options));
    ASSERT_TRUE(call.wait_for("]pload replies  ["));
    ASSERT_TRUE(call.wait_for(kMenuWait));
    // Each step sends its keys and then waits for its texts before the next step. "+" first
    // deselects the areas, so that "1 10" leaves just the local and the EchoMail area in the
    // packet.
    ASSERT_TRUE(drive_call(call, {
                                     {"c", {"Configuration Menu", kMenuWait}},
                                     {"a", {kz::testing::kDialogueWait}},
                                     {"+", {"toggled off(ie deselected).", ": "}},
                                     {"1 10\r", {"Area '10' added.", kz::testing::kDialogueWait}},
                                     {"q", {"Configuration Menu", kMenuWait}},
                                     {"c", {"Please select an archiver", kMenuWait}},
                                     {"k", {"Configuration Menu", kMenuWait}},
                                     {"p", {"Please select a protocol", kMenuWait}},
                                     {"z", {"Configuration Menu", kMenuWait}},
                                     {"q", {"Main Menu", kMenuWait}},
                                 }));
    call.send("d");
    ASSERT_TRUE(call.wait_for("( Press any key to start downloading this bundle. ) ", 30));
    call.send(" ");
    // rz works on the master side of the door's terminal, which is the caller's end of the line.
    // The key sent before it has set off the door's sz, and the two programs talk to each other
    // until the file is across.
    const kz::testing::OwnTerminalResult got = kz::testing::run_on_own_terminal(
        {platform::find_on_path("rz"), "-q", "-y"}, call.master(), {.cwd = dir_.file("caller")});
    ASSERT_EQ(got.exit_code, 0) << got.err;
    ASSERT_TRUE(call.wait_for("File transfer completed.", 40));
    ASSERT_TRUE(call.wait_for("Press a key to continue.", 30));
    call.send(" ");
    ASSERT_TRUE(call.wait_for(kMenuWait));

    // The caller's reader: the packet opened, two of its messages answered.
    ProcessOptions in_caller;
    in_caller.cwd = dir_.file("caller");
    ASSERT_EQ(
        run_process({platform::find_on_path("unzip"), "-q", "KZSAMPLE.QWK"}, in_caller).exit_code,
        0);
    const kz::testing::QwkPacket packet = kz::testing::read_qwk_directory(dir_.file("caller/"));
    ASSERT_EQ(packet.error, "");
    // One letter from the EchoMail area and one from the local area, because the door finishes
    // replies differently in the two. Both pointers are used until the end of the test, so packet
    // has to stay in scope.
    const kz::testing::QwkReadMessage* echo = first_of(packet, 10);
    const kz::testing::QwkReadMessage* local = first_of(packet, 1);
    ASSERT_NE(echo, nullptr);
    ASSERT_NE(local, nullptr);
    // The EchoMail reply has no tear line and the local one brings the reader's own, so both cases
    // are covered. The bytes are copied into the string by iterators, which keeps any NUL among
    // them.
    kz::testing::write_bytes(dir_.file("caller/KZSAMPLE.MSG"), [&] {
        const std::vector<std::uint8_t> rep = kz::testing::make_rep(
            "KZSAMPLE", {answer(*echo, {"Offline, and back again."}),
                         answer(*local, {"Seen it.", "", "--- MultiMail/Linux v0.52"})});
        return std::string(rep.begin(), rep.end());
    }());
    // zip adds its own extension only to a name that has none, so the archive keeps the name
    // KZSAMPLE.REP that the door asks for.
    ASSERT_EQ(run_process({platform::find_on_path("zip"), "-q", "KZSAMPLE.REP", "KZSAMPLE.MSG"},
                          in_caller)
                  .exit_code,
              0);

    call.send("u");
    ASSERT_TRUE(call.wait_for("Your reply packet KZSAMPLE.REP may hold up to 1048576 bytes.", 30));
    ASSERT_TRUE(call.wait_for(kUploadPromptText));
    call.send(" ");
    const kz::testing::OwnTerminalResult sent =
        kz::testing::run_on_own_terminal({platform::find_on_path("sz"), "-q", "KZSAMPLE.REP"},
                                         call.master(), {.cwd = dir_.file("caller")});
    EXPECT_EQ(sent.exit_code, 0) << sent.err;
    // If the highest number in area 10 was 70, the reply must be saved as #71 and stand in 71.msg.
    const int echo_number = highest_echo + 1;
    const int local_number = highest_local + 1;
    // lrzsz's rz waits up to 30 s for the sender's last "OO", which a plain sz on a terminal
    // loses at its end (the door's download pause answers the same loss for the caller's rz).
    EXPECT_TRUE(call.wait_for(
        "Area 10: reply to " + echo->from + " saved as #" + std::to_string(echo_number), 50))
        << call.received();
    // The default wait is enough here, as the longer wait for the first reply has already covered
    // the end of the transfer.
    EXPECT_TRUE(call.wait_for("Area 1: reply to " + local->from + " saved as #" +
                              std::to_string(local_number)))
        << call.received();
    ASSERT_TRUE(call.wait_for("Press a key to continue."));
    call.send(" ");
    ASSERT_TRUE(call.wait_for(kMenuWait));
    call.send("q");
    // The door has to end before its message files and logs are read below.
    const ProcessResult end = call.wait(30);
    EXPECT_EQ(end.exit_code, 0) << end.out;

    // The stored replies: header under the caller's own name, kludges, tear and Origin.
    const StoredMessage echo_reply =
        stored(platform::host_path(dir_.file("msg/10/" + std::to_string(echo_number) + ".msg")));
    EXPECT_EQ(echo_reply.header.from_name, "Sample Caller");
    EXPECT_EQ(echo_reply.header.to_name, echo->from);
    EXPECT_EQ(echo_reply.header.subject, "Re: " + echo->subject);
    EXPECT_EQ(echo_reply.header.reply_to, std::stoi(echo->number));
    EXPECT_EQ(echo_reply.header.attribute, kMsgAttrLocal);
    // The leading \r in a part proves that the text begins a line; MSGID goes without, as it may
    // open the body. For an answered letter number 46 the REPLY line must end in 10046. The CHRS
    // literal is split because C is a hex digit and would otherwise be read as part of the \x01
    // escape.
    for (const std::string& part :
         {std::string("\x01MSGID: 2:250/1 "),
          "\r\x01REPLY: 1:234/5 " + std::to_string(10000 + std::stoi(echo->number)) + "\r",
          std::string("\r\x01PID: KZ "),
          std::string("\r\x01"
                      "CHRS: CP437 2\r"),
          std::string("\rOffline, and back again.\r--- KZ "),
          std::string("\r * Origin: The Sample Board (2:250/1)\r")})
        EXPECT_TRUE(contains(echo_reply.body, part)) << part << "\n" << echo_reply.body;
    const StoredMessage local_reply =
        stored(platform::host_path(dir_.file("msg/1/" + std::to_string(local_number) + ".msg")));
    EXPECT_EQ(local_reply.header.from_name, "Sample Caller");
    EXPECT_EQ(local_reply.header.reply_to, std::stoi(local->number));
    // The two \r in a row are the empty line of the reply, and the reader's tear line must follow
    // it unchanged.
    EXPECT_TRUE(contains(local_reply.body, "\rSeen it.\r\r--- MultiMail/Linux v0.52\r"))
        << local_reply.body;
    EXPECT_FALSE(contains(local_reply.body, "Origin")) << local_reply.body;

    const std::string log = read_bytes(dir_.file("kz_calls.log"));
    EXPECT_TRUE(contains(log, "Replies: KZSAMPLE.REP ")) << log;
    EXPECT_TRUE(contains(log, "protocol Z: 2 saved, 0 refused, 0 duplicates\n")) << log;
    // The whole file is compared: the EchoMail area's tag stands there once, and the local reply
    // adds no line.
    EXPECT_EQ(read_bytes(dir_.file("echotoss.log")), "OFFLINE\n");
    EXPECT_FALSE(kz::testing::exists(dir_.file("out/KZREP")));

    // The board's scanner sends the EchoMail reply on, and only it.
    const std::string crashmail = platform::find_on_path("crashmail");
    // The checks above have run by now, and a failure among them still fails the test despite the
    // skip.
    if (crashmail.empty()) GTEST_SKIP() << "crashmail is not installed (Debian package crashmail)";
    const std::string cm = dir_.file("cm");
    // The empty name comes first, since it makes the cm directory that holds the others.
    for (const char* sub : {"", "/inb", "/outb", "/tmp"}) kz::testing::make_dir(cm + sub);
    // The board is 2:250/1, as in its fido_address line, and its uplink is 2:250/0. OFFLINE is the
    // tag for the door's msg/10 directory, and finished packets go to outb, where the loop below
    // looks for them.
    kz::testing::write_bytes(
        cm + "/cm.prefs",
        "SYSOP \"Sam Sysop\"\nLOGFILE \"" + cm + "/cm.log\"\nDUPEFILE \"" + cm +
            "/dupes\" 200\nDEFAULTZONE 2\nINBOUND \"" + cm + "/inb\"\nOUTBOUND \"" + cm +
            "/outb\"\nTEMPDIR \"" + cm + "/tmp\"\nCREATEPKTDIR \"" + cm + "/tmp\"\nPACKETDIR \"" +
            cm + "/outb\"\nSTATSFILE \"" + cm +
            "/stats\"\nAKA 2:250/1.0\nDOMAIN \"FidoNet\"\nNODE 2:250/0.0 \"\" \"\"\n"
            "AREA \"OFFLINE\" 2:250/1.0 MSG \"" +
            dir_.file("msg/10") + "\"\nEXPORT 2:250/0.0\n");
    const ProcessResult scan =
        run_process({crashmail, "SETTINGS", cm + "/cm.prefs", "SCANAREA", "OFFLINE"});
    ASSERT_EQ(scan.exit_code, 0) << scan.out << scan.err;
    // The area also holds the older letters, among them the one answered, so a count of 1 shows
    // that those stay behind.
    EXPECT_TRUE(contains(scan.out, "1 message exported")) << scan.out;
    std::string sent_on;
    for (const auto& entry : std::filesystem::directory_iterator(cm + "/outb"))
        if (entry.path().extension() == ".pkt") sent_on = read_bytes(entry.path().string());
    ASSERT_FALSE(sent_on.empty()) << scan.out;
    // In a packet the addressee and the sender are NUL-terminated strings, one right after the
    // other. The NULs are built with std::string(1, '\0') because a plain literal would end at
    // them.
    for (const std::string& part :
         {echo->from + std::string(1, '\0') + "Sample Caller" + std::string(1, '\0'),
          std::string("AREA:OFFLINE\r"), std::string("\x01MSGID: 2:250/1 "),
          std::string("\rOffline, and back again.\r--- KZ "),
          std::string("\r * Origin: The Sample Board (2:250/1)\r")})
        EXPECT_TRUE(contains(sent_on, part)) << part;
}

}  // namespace
}  // namespace kz::door
