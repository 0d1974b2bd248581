// The offline reader's packet in a whole call over a real pseudo-terminal on the sample BBS,
// played as a caller would: the sysop's kzp.ctl offers the packet as an archiver; the caller
// picks it, downloads with Zmodem (sz in the sample's dload.cmd, a plain rz at the caller's
// end) and quits; the next call finds the choice kept. Then MultiMail, the reader a caller
// would use, opens the packet in tmux and shows the areas and a message as the door wrote
// them; a reply written there comes back into its area.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bbs/last_read.h"
#include "bbs/msg_header.h"
#include "common/le_codec.h"
#include "common/user_profile.h"
#include "door/download/reply_upload.h"
#include "door/testing/door_test_support.h"
#include "platform/file.h"
#include "platform/program.h"
#include "testsupport/call_steps.h"
#include "testsupport/pty_call.h"
#include "testsupport/qwk_reader.h"
#include "testsupport/terminal_pump.h"
#include "testsupport/test_support.h"

namespace kz::door {
namespace {

using kz::testing::drive_call;
using kz::testing::kMenuWait;
using kz::testing::ProcessOptions;
using kz::testing::ProcessResult;
using kz::testing::PtyCall;
using kz::testing::QwkPacket;
using kz::testing::read_bytes;
using kz::testing::run_process;
using kz::testing::TempDir;

constexpr const char* kPacketLines =
    "qwk_bbsid KZSAMPLE\n"
    "qwk_bbs_name :The Sample Board\n"
    "qwk_place :Sampleton\n"
    "qwk_sysop :Sam Sysop\n"
    "packer QWK K :QWK packet for mail readers\n";

int last_read(const std::string& area_dir) {
    const std::string bytes = read_bytes(lastread_file_name(area_dir, 1));
    if (bytes.size() < 4) return -1;
    return get_i16(ConstByteSpan(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                   2);
}

// The highest message number among the *.MSG files of `directory` (any letter case).
int last_number(const std::string& directory) {
    int highest = 0;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        const std::string name = entry.path().filename().string();
        const std::size_t dot = name.find('.');
        if (dot == 0 || dot == std::string::npos ||
            name.substr(0, dot).find_first_not_of("0123456789") != std::string::npos)
            continue;
        highest = std::max(highest, std::stoi(name.substr(0, dot)));
    }
    return highest;
}

bool contains(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

// A tmux server of the test's own (its own socket, no configuration) with one window of
// 100 x 30 running `command`; killed with the object.
class Tmux {
  public:
    Tmux(const std::string& socket, const std::string& command) : socket_(socket) {
        started_ = run({"new-session", "-d", "-x", "100", "-y", "30", command}).exit_code == 0;
    }
    ~Tmux() { (void)run({"kill-server"}); }
    Tmux(const Tmux&) = delete;
    Tmux& operator=(const Tmux&) = delete;

    bool started() const { return started_; }
    void keys(const std::vector<std::string>& keys) {
        std::vector<std::string> words = {"send-keys"};
        words.insert(words.end(), keys.begin(), keys.end());
        (void)run(words);
    }
    std::string screen() { return run({"capture-pane", "-p"}).out; }
    // Waits up to 10 s for `text` on the screen; the screen as last seen.
    std::string wait_for(const std::string& text) {
        std::string shown;
        for (int tenths = 0; tenths < 100; ++tenths) {
            shown = screen();
            if (contains(shown, text)) break;
            ::usleep(100'000);
        }
        return shown;
    }

  private:
    ProcessResult run(const std::vector<std::string>& words) {
        std::vector<std::string> argv = {platform::find_on_path("tmux"), "-L", socket_, "-f",
                                         "/dev/null"};
        argv.insert(argv.end(), words.begin(), words.end());
        return run_process(argv);
    }
    std::string socket_;
    bool started_ = false;
};

// The value after `label` on the screen line that holds it, up to two blanks or the end.
std::string field_after(const std::string& screen, const std::string& label) {
    const std::size_t at = screen.find(label);
    if (at == std::string::npos) return "(missing " + label + ")";
    const std::size_t from = at + label.size();
    std::size_t end = screen.find("  ", from);
    const std::size_t line_end = screen.find('\n', from);
    if (end == std::string::npos || end > line_end) end = line_end;
    return screen.substr(from, end - from);
}

class QwkCallTest : public ::testing::Test {
  protected:
    QwkCallTest() {
        test::make_sample_board(dir_, "door/kzp_test");
        kz::testing::make_dir(dir_.file("received"));
        kz::testing::write_bytes(dir_.file("kzp.ctl"),
                                 read_bytes(dir_.file("kzp.ctl")) + kPacketLines);
    }
    void start(PtyCall& call) {
        ProcessOptions options;
        options.cwd = dir_.path();
        ASSERT_TRUE(call.start({dir_.file("kzp"), "-P3", "-B38400"}, options));
        ASSERT_TRUE(call.wait_for(kMenuWait));
    }
    void quit(PtyCall& call) {
        call.send("q");
        const ProcessResult end = call.wait(30);
        EXPECT_EQ(end.exit_code, 0) << end.out;
    }
    TempDir dir_;
};

// A call that ended in the middle of its download (the time limit, a killed door) leaves its
// packet behind: the next call on the node removes it before the caller sees the menu.
TEST_F(QwkCallTest, TheNextCallRemovesAPacketAnEarlierCallLeft) {
    kz::testing::make_dir(dir_.file("out/KZQWK"));
    kz::testing::make_dir(dir_.file("out/KZQWK/PACKET"));
    kz::testing::write_bytes(dir_.file("out/KZQWK/PACKET/MESSAGES.DAT"), std::string(256, ' '));
    kz::testing::write_bytes(dir_.file("out/KZQWK/KZSAMPLE.QWK"), "PK");
    kz::testing::make_dir(dir_.file("out/KZQWK03"));
    kz::testing::write_bytes(dir_.file("out/KZQWK03/KZSAMPLE.QWK"), "PK");  // another node's
    ProcessOptions options;
    options.cwd = dir_.path();
    options.stdin_bytes = "q";
    const ProcessResult call = run_process({dir_.file("kzp"), "-K"}, options);
    EXPECT_EQ(call.exit_code, 0) << call.out;
    EXPECT_FALSE(kz::testing::exists(dir_.file("out/KZQWK")));
    EXPECT_TRUE(kz::testing::exists(dir_.file("out/KZQWK03/KZSAMPLE.QWK")));
}

TEST_F(QwkCallTest, TheCallerTakesThePacketAndAReaderOpensIt) {
    for (const char* program : {"zip", "unzip", "sz", "rz"})
        if (platform::find_on_path(program).empty()) GTEST_SKIP() << program << " is not installed";

    PtyCall first;
    start(first);
    ASSERT_TRUE(drive_call(
        first,
        {
            {"c", {"Configuration Menu", kMenuWait}},
            {"a", {kz::testing::kDialogueWait}},
            {"+", {"toggled off(ie deselected).", ": "}},
            {"20 1 10,P\r", {"Area '10' added.", kz::testing::kDialogueWait}},
            {"q", {"Configuration Menu", kMenuWait}},
            {"c", {"Please select an archiver", "[K] QWK packet for mail readers", kMenuWait}},
            {"k", {"Configuration Menu", kMenuWait}},
            {"p", {"Please select a protocol", kMenuWait}},
            {"z", {"Configuration Menu", kMenuWait}},
            {"q", {"Main Menu", kMenuWait}},
        }));
    first.send("d");
    ASSERT_TRUE(first.wait_for("Exported 75 messages.", 30));
    ASSERT_TRUE(first.wait_for("File Name    : KZSAMPLE.QWK", 30));
    ASSERT_TRUE(first.wait_for("( Press any key to start downloading this bundle. ) ", 30));
    first.send(" ");
    const kz::testing::OwnTerminalResult got = kz::testing::run_on_own_terminal(
        {platform::find_on_path("rz"), "-q", "-y"}, first.master(), {.cwd = dir_.file("received")});
    EXPECT_EQ(got.exit_code, 0) << got.err;
    EXPECT_TRUE(first.wait_for("File transfer completed.", 40));
    EXPECT_TRUE(first.wait_for("Press a key to continue.", 30));
    first.send(" ");
    EXPECT_TRUE(first.wait_for(kMenuWait));
    quit(first);

    // Whole: the archive unpacks, and holds every message the pass exported.
    const std::string packet_path = dir_.file("received/KZSAMPLE.QWK");
    ProcessOptions in_unpacked;
    kz::testing::make_dir(dir_.file("unpacked"));
    in_unpacked.cwd = dir_.file("unpacked");
    ASSERT_EQ(
        run_process({platform::find_on_path("unzip"), "-q", packet_path}, in_unpacked).exit_code,
        0);
    const QwkPacket packet = kz::testing::read_qwk_directory(dir_.file("unpacked/"));
    EXPECT_EQ(packet.error, "");
    ASSERT_EQ(packet.messages.size(), 75U);
    std::map<int, int> per_conference;
    for (const auto& message : packet.messages) ++per_conference[message.conference];
    EXPECT_EQ(per_conference, (std::map<int, int>{{1, 45}, {10, 25}, {20, 5}}));
    EXPECT_EQ(last_read(dir_.file("msg/1/")), 45);
    EXPECT_EQ(last_read(dir_.file("msg/10/")), 70);
    EXPECT_EQ(last_read(dir_.file("msg/20/")), 15);
    // Nothing of the packet stays on the board.
    EXPECT_FALSE(kz::testing::exists(dir_.file("out/KZQWK")));

    // The choice is kept in the 442-byte profile: the third archiver.
    const std::string profile = read_bytes(dir_.file("kz_user.dat"));
    ASSERT_EQ(profile.size(), kUserProfileSize);
    EXPECT_EQ(
        decode_user_profile(
            ConstByteSpan(reinterpret_cast<const std::uint8_t*>(profile.data()), profile.size()))
            .packer_index,
        2);
    PtyCall second;
    start(second);
    ASSERT_TRUE(drive_call(second, {
                                       {"c", {"Configuration Menu", kMenuWait}},
                                       {"c", {"( QWK packet for mail readers )", kMenuWait}},
                                       {"k", {"Configuration Menu", kMenuWait}},
                                       {"q", {"Main Menu", kMenuWait}},
                                   }));
    quit(second);

    // MultiMail opens it.
    if (platform::find_on_path("mm").empty() || platform::find_on_path("tmux").empty())
        GTEST_SKIP() << "MultiMail (mm) and tmux are needed to open the packet in a reader";
    const std::string home = dir_.file("home");
    kz::testing::make_dir(home);
    Tmux reader("kz-qwk-" + std::to_string(::getpid()), "env HOME=" + home + " TERM=xterm " +
                                                            platform::find_on_path("mm") + " " +
                                                            packet_path + "; sleep 60");
    ASSERT_TRUE(reader.started());
    // Its first start writes its configuration and offers to edit it.
    ASSERT_TRUE(contains(reader.wait_for("Edit .mmailrc now?"), "Edit .mmailrc now?"));
    reader.keys({"n", "Enter"});
    // The welcome file comes first.
    EXPECT_TRUE(contains(reader.wait_for("ANSI View: KZ.INC"), "ANSI View: KZ.INC"));
    reader.keys({"q"});
    const std::string areas = reader.wait_for("Active Areas");
    ASSERT_TRUE(contains(areas, "KZSAMPLE.QWK | Active Areas")) << areas;
    EXPECT_TRUE(contains(areas, "Name: The Sample Board")) << areas;
    EXPECT_TRUE(contains(areas, "Sysop: Sam Sysop")) << areas;
    // Each area with its count: all of them unread.
    for (const auto& [description, count] :
         std::vector<std::pair<std::string, int>>{{"General chat for everyone", 45},
                                                  {"Offline readers (EchoMail)", 25},
                                                  {"NetMail", 5}}) {
        const std::size_t at = areas.find(description);
        ASSERT_NE(at, std::string::npos) << description << "\n" << areas;
        const std::string line = areas.substr(at, areas.find('\n', at) - at);
        // Total and unread, the line's first two words after the description.
        std::istringstream words(line.substr(description.size()));
        std::string total;
        std::string unread;
        words >> total >> unread;
        EXPECT_EQ(total, std::to_string(count)) << line;
        EXPECT_EQ(unread, std::to_string(count)) << line;
    }

    // The second area (from the list's first, the caller's personal mail), its first letter.
    reader.keys({"Down", "Down", "Enter"});
    EXPECT_TRUE(
        contains(reader.wait_for("Unread in Offline readers"), "Unread in Offline readers"));
    reader.keys({"Enter"});
    const std::string letter = reader.wait_for("Subj: ");
    ASSERT_TRUE(contains(letter, "Msg#: ")) << letter;
    const std::string number_field = field_after(letter, "Msg#: ");
    const std::string number = number_field.substr(0, number_field.find(' '));
    const kz::testing::QwkReadMessage* written = nullptr;
    for (const auto& message : packet.messages)
        if (message.conference == 10 && message.number == number) written = &message;
    ASSERT_NE(written, nullptr) << number << "\n" << letter;
    EXPECT_EQ(field_after(letter, "From: "), written->from);
    EXPECT_EQ(field_after(letter, "  To: "), written->to);
    EXPECT_EQ(field_after(letter, "Subj: "), written->subject);
    EXPECT_EQ(field_after(letter, "Date: "), written->date + " " + written->time);
}

// A reply written in MultiMail to a letter of a packet kz made comes back by U: the reader's
// reply packet (F2), named as MultiMail names it (kzsample.rep), sent with a plain sz, and the
// reply stands in the letter's area under the caller's name, with the reader's own tear line.
TEST_F(QwkCallTest, AReplyWrittenInMultiMailComesBackIntoItsArea) {
    for (const char* program : {"zip", "unzip", "sz", "rz", "mm", "tmux"})
        if (platform::find_on_path(program).empty()) GTEST_SKIP() << program << " is not installed";
    kz::testing::write_bytes(dir_.file("kzp.ctl"),
                             read_bytes(dir_.file("kzp.ctl")) + "fido_address 2:250/1\n");
    // The sysop's local call leaves the packet in the node's directory.
    ProcessOptions local;
    local.cwd = dir_.path();
    local.stdin_bytes = "ca+1 10\rqckqd  q";
    const ProcessResult made = run_process({dir_.file("kzp"), "-K"}, local);
    ASSERT_EQ(made.exit_code, 0) << made.out;
    const std::string packet_path = dir_.file("out/KZQWK/KZSAMPLE.QWK");
    ASSERT_TRUE(kz::testing::exists(packet_path)) << made.out;
    const int highest_before = last_number(dir_.file("msg/10"));

    const std::string home = dir_.file("home");
    kz::testing::make_dir(home);
    const std::string editor = dir_.file("editor");
    kz::testing::write_bytes(editor, "#!/bin/sh\nprintf 'Written in MultiMail.\\n' >> \"$1\"\n");
    ASSERT_EQ(::chmod(editor.c_str(), 0755), 0);
    Tmux reader("kz-rep-" + std::to_string(::getpid()),
                "env HOME=" + home + " TERM=xterm EDITOR=" + editor + " " +
                    platform::find_on_path("mm") + " " + packet_path + "; sleep 60");
    ASSERT_TRUE(reader.started());
    ASSERT_TRUE(contains(reader.wait_for("Edit .mmailrc now?"), "Edit .mmailrc now?"));
    reader.keys({"n", "Enter"});
    ASSERT_TRUE(contains(reader.wait_for("ANSI View: KZ.INC"), "ANSI View: KZ.INC"));
    reader.keys({"q"});
    ASSERT_TRUE(contains(reader.wait_for("Active Areas"), "Active Areas"));
    // Down the area list until the EchoMail area opens.
    bool in_area = false;
    for (int downs = 0; downs < 6 && !in_area; ++downs) {
        reader.keys({"Down", "Enter"});
        in_area = contains(reader.wait_for("Unread in"), "Unread in Offline readers");
        if (!in_area) reader.keys({"q"});
        (void)reader.wait_for("Active Areas");
    }
    ASSERT_TRUE(in_area) << reader.screen();
    reader.keys({"Enter"});
    const std::string letter = reader.wait_for("Subj: ");
    const std::string from = field_after(letter, "From: ");
    const std::string subject = field_after(letter, "Subj: ");
    reader.keys({"r"});
    ASSERT_TRUE(contains(reader.wait_for("Reply goes to area:"), "Reply goes to area:"));
    reader.keys({"Enter"});  // the letter's own area
    // The reply's header, its subject offered for editing: taken as it is.
    ASSERT_TRUE(contains(reader.wait_for("Subj: Re: "), "Subj: Re: "));
    reader.keys({"Enter"});
    ASSERT_TRUE(contains(reader.wait_for("Make letter private?"), "Make letter private?"));
    reader.keys({"Enter"});  // No
    // After the editor MultiMail offers to drop the letter (Yes first) and then a tagline.
    if (contains(reader.wait_for("Cancel this letter?"), "Cancel this letter?"))
        reader.keys({"Right", "Enter"});
    ASSERT_TRUE(contains(reader.wait_for("Taglines"), "Taglines")) << reader.screen();
    reader.keys({"q"});
    reader.keys({"F2"});
    if (contains(reader.wait_for("overwrite the existing reply packet"), "overwrite"))
        reader.keys({"Enter"});
    const std::string rep = home + "/mmail/up/kzsample.rep";
    for (int tenths = 0; tenths < 50 && !kz::testing::exists(rep); ++tenths) ::usleep(100'000);
    ::usleep(500'000);  // the packet written whole
    ASSERT_TRUE(kz::testing::exists(rep)) << reader.screen();

    PtyCall call;
    start(call);
    call.send("u");
    ASSERT_TRUE(call.wait_for(kUploadPromptText, 30));
    call.send(" ");
    const kz::testing::OwnTerminalResult sent =
        kz::testing::run_on_own_terminal({platform::find_on_path("sz"), "-q", "kzsample.rep"},
                                         call.master(), {.cwd = home + "/mmail/up"});
    EXPECT_EQ(sent.exit_code, 0) << sent.err;
    const int number = highest_before + 1;
    // lrzsz's rz waits up to 30 s for the last "OO" of a plain sz (see the reply call's test).
    EXPECT_TRUE(
        call.wait_for("Area 10: reply to " + from + " saved as #" + std::to_string(number), 50))
        << call.received();
    ASSERT_TRUE(call.wait_for("Press a key to continue."));
    call.send(" ");
    ASSERT_TRUE(call.wait_for(kMenuWait));
    quit(call);

    const std::string saved =
        read_bytes(platform::host_path(dir_.file("msg/10/" + std::to_string(number) + ".msg")));
    ASSERT_GT(saved.size(), kMsgHeaderSize);
    const MsgHeader header = decode_msg_header(
        ConstByteSpan(reinterpret_cast<const std::uint8_t*>(saved.data()), kMsgHeaderSize));
    EXPECT_EQ(header.from_name, "Sample Caller");
    EXPECT_EQ(header.to_name, from);
    EXPECT_EQ(header.subject, "Re: " + subject);
    const std::string body = saved.substr(kMsgHeaderSize);
    EXPECT_TRUE(contains(body, "\rWritten in MultiMail.\r")) << body;
    EXPECT_TRUE(
        contains(body, "\r--- MultiMail/Linux v0.52\r * Origin: The Sample Board (2:250/1)\r"))
        << body;
    EXPECT_FALSE(contains(body, "--- KZ")) << body;
}

}  // namespace
}  // namespace kz::door
