// The offline reader's packet in a whole call over a real pseudo-terminal on the sample BBS,
// played as a caller would: the sysop's kzp.ctl offers the packet as an archiver; the caller
// picks it, downloads with Zmodem (sz in the sample's dload.cmd, a plain rz at the caller's
// end) and quits; the next call finds the choice kept. Then MultiMail, the reader a caller
// would use, opens the packet in tmux and shows the areas and a message as the door wrote
// them.
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bbs/last_read.h"
#include "common/le_codec.h"
#include "common/user_profile.h"
#include "door/testing/door_test_support.h"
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

}  // namespace
}  // namespace kz::door
