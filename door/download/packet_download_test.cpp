// The download of the offline reader's packet on a small base: the sample's real pack.cmd
// (zip) packs it, a dload.cmd that hands the archive over (or fails) stands for the transfer,
// and the tests' own reader opens what the caller received. What goes into the packet is the
// bundle's selection; the pointers move only once the packet reached the caller; nothing of it
// stays; two nodes make their packets at once; an area's conference stays when the area file
// is rebuilt in another order.
#include "door/download/packet_download.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "door/download/download.h"
#include "door/qwk/conference_numbers.h"
#include "door/testing/bundle_test_fixture.h"
#include "platform/faults.h"
#include "platform/file.h"
#include "testsupport/qwk_reader.h"
#include "testsupport/test_support.h"

namespace kz::door {
namespace {

using namespace std::string_literals;
using kz::testing::exists;
using kz::testing::QwkPacket;
using kz::testing::QwkReadMessage;
using kz::testing::read_qwk_directory;
using testing::BundleFixture;

constexpr std::uint16_t kPrivate = kMsgAttrPrivate;

class PacketDownload : public ::testing::Test {
  protected:
    PacketDownload() {
        DoorRun& run = base.run;
        run.settings.export_path = base.dir.file("out/");
        run.settings.qwk = {"KZTEST", "Test Board", "Testville", "555-0100", "Tess Sysop"};
        choice_.packet = true;
        choice_.packer_key = "K";
        choice_.protocol_key = "Z";
        choice_.protocol_name = "Zmodem";
        choice_.archive_name = "KZTEST.QWK";
        run.paths.pack_script_path = KZ_SOURCE_DIR "/examples/pack.cmd";
        run.paths.download_script_path = base.dir.file("dload.cmd");
        run.options.baud_rate = 38400;
        kz::testing::make_dir(caller_dir);
        kz::testing::write_bytes(base.run.paths.include_path, "Hello from the test board\r\n");
        dload_ends_with(0);
        // The keys the command waits for (the pause after the transfer drains the line's).
        base.console.keys.assign(10, 'k');

        base.add_area("1", "General chat", 0, "one");
        base.add_area("TST", "Test area", kAreaAttrEchomail, "two");
        base.add_area("3", "Unselected", 0, "three");
        base.add_area("99", "Sysop only", 0, "nine").priv = 11;  // above the caller's 10
        base.add_message("one",
                         {1, "Joe Writer", "All", "Hello", 0, 0,
                          "\x01MSGID: 1:2/3 abcd\rFirst line\rSecond line\rSEEN-BY: 1/2 3/4\r\0"s,
                          "05 Dec 26  14:03:59"});
        base.add_message("one",
                         {2, "Joe Writer", "Ann Other", "Private", kPrivate, 0, "Not yours\r\0"s});
        base.add_message("one", {3, "Joe Writer", "Sam Caller", "For you", kPrivate, 1,
                                 "Just you\r\0"s, "Sat  6 Dec 26 09:15"});
        base.add_message("two", {1, "Joe Writer", "All", "To all", 0, 0, "Everyone\r\0"s});
        base.add_message("two", {2, "Sam Caller", "All", "By the caller", 0, 0, "Mine\r\0"s});
        base.add_message("three", {1, "Joe Writer", "All", "Unread", 0, 0, "Later\r\0"s});
        base.set_lastread("one", 0);
        base.set_lastread("two", 0);
        base.select("1", kSelectAll);
        base.select("TST", kSelectPersonal);
    }

    // dload.cmd hands the archive to the caller's directory and ends with `status`.
    void dload_ends_with(int status) {
        kz::testing::write_bytes(base.run.paths.download_script_path,
                                 "#!/bin/sh\ncp \"$2\" '" + caller_dir + "' || exit 9\nexit " +
                                     std::to_string(status) + "\n");
    }

    // What reached the caller, unpacked and read.
    QwkPacket received() {
        const std::string unpacked = base.dir.file("unpacked/");
        kz::testing::make_dir(unpacked);
        const auto unzip = kz::testing::run_process(
            {"/usr/bin/unzip", "-q", "-o", caller_dir + "KZTEST.QWK", "-d", unpacked});
        EXPECT_EQ(unzip.exit_code, 0);
        return read_qwk_directory(unpacked);
    }

    PacketPaths node_paths(int task) const {
        return packet_paths(base.run.settings.export_path, task, "KZTEST");
    }

    BundleFixture base;
    DownloadChoice choice_;
    const std::string caller_dir = base.dir.file("caller/");
};

// The body lines of the bundle's message whose subject is `subject`.
std::vector<std::string> bundle_lines(const std::string& bundle, const std::string& subject) {
    const std::size_t heading = bundle.find("Subject : " + subject + "\r\n\r\n");
    if (heading == std::string::npos) return {"(no such message)"};
    std::size_t at = bundle.find("\r\n\r\n", heading) + 4;
    const std::size_t end = bundle.find(std::string(78, '-'), at);
    std::vector<std::string> lines;
    while (at < end) {
        const std::size_t line_end = bundle.find("\r\n", at);
        lines.push_back(bundle.substr(at, line_end - at));
        at = line_end + 2;
    }
    return lines;
}

TEST_F(PacketDownload, HoldsTheBundlesSelectionAndMovesThePointersOnceDelivered) {
    base.install_areas();
    // The bundle of the same selection, for its text (the pass stores no pointer).
    ASSERT_EQ(base.export_pass(), 3);
    const std::string bundle = base.bundle();
    base.console.keys.assign(10, 'k');
    process_mail(base.run, choice_);
    const QwkPacket packet = received();
    ASSERT_EQ(packet.error, "");

    // Area 1 all but the private message to another caller; area TST only the caller's own.
    ASSERT_EQ(packet.messages.size(), 3U);
    const QwkReadMessage& hello = packet.messages[0];
    EXPECT_EQ(hello.conference, 1);
    EXPECT_EQ(hello.number, "1");
    EXPECT_EQ(hello.subject, "Hello");
    EXPECT_EQ(hello.date, "12-05-26");
    EXPECT_EQ(hello.time, "14:03");
    EXPECT_EQ(hello.status, ' ');
    // The kludge and SEEN-BY lines are hidden: the text lines are the bundle's.
    EXPECT_EQ(hello.lines[0], "First line");
    EXPECT_EQ(hello.lines[1], "Second line");
    EXPECT_EQ(hello.lines, bundle_lines(bundle, "Hello"));

    const QwkReadMessage& for_you = packet.messages[1];
    EXPECT_EQ(for_you.number, "3");
    EXPECT_EQ(for_you.status, '+');
    EXPECT_EQ(for_you.to, "Sam Caller");
    EXPECT_EQ(for_you.reference, "1");
    EXPECT_EQ(for_you.date, "12-06-26");
    EXPECT_EQ(for_you.time, "09:15");
    EXPECT_EQ(for_you.lines, bundle_lines(bundle, "For you"));

    const int tst = wanted_conference_number("TST");
    EXPECT_EQ(packet.messages[2].conference, tst);
    EXPECT_EQ(packet.messages[2].from, "Sam Caller");
    EXPECT_EQ(packet.messages[2].logical, 3);

    // Every area the caller may read is a conference, in number order; area 99 is not.
    std::vector<std::string> conferences(packet.control.begin() + 11, packet.control.end() - 3);
    std::map<int, std::string> listed;
    for (std::size_t i = 0; i + 1 < conferences.size(); i += 2)
        listed[std::stoi(conferences[i])] = conferences[i + 1];
    EXPECT_EQ(listed, (std::map<int, std::string>{
                          {1, "General chat"}, {3, "Unselected"}, {tst, "Test area"}}));
    EXPECT_EQ(packet.control.at(9), "3");
    EXPECT_EQ(packet.control.at(10), "2");
    EXPECT_EQ(packet.control.at(6), "Sam Caller");
    ASSERT_EQ(packet.indexes.at("PERSONAL.NDX").size(), 1U);
    EXPECT_EQ(packet.indexes.at("PERSONAL.NDX")[0].block * 128 - 128, for_you.offset);

    EXPECT_EQ(base.lastread("one"), 3);
    EXPECT_EQ(base.lastread("two"), 2);
    EXPECT_FALSE(exists(platform::host_path(node_paths(0).node_directory)));
}

TEST_F(PacketDownload, AFailedTransferStoresNoPointerAndLeavesNothing) {
    dload_ends_with(1);
    base.install_areas();
    process_mail(base.run, choice_);
    EXPECT_EQ(received().messages.size(), 3U);  // it was made and handed over, then failed
    EXPECT_EQ(base.lastread("one"), 0);
    EXPECT_EQ(base.lastread("two"), 0);
    EXPECT_FALSE(exists(platform::host_path(node_paths(0).node_directory)));
    EXPECT_NE(base.sent().find(kMailWaitsText), std::string::npos);
}

// A packet file that cannot be made or written whole ends the command before anything is
// packed or sent: the caller is told, no pointer moves, nothing of the packet stays.
TEST_F(PacketDownload, APacketNotWrittenWholeIsNeitherSentNorCounted) {
    struct Case {
        std::uint32_t fails;
        const char* file;
        const char* told;
    };
    const Case cases[] = {
        {platform::kFaultOpen, "MESSAGES.DAT", kBundleOpenText},
        {platform::kFaultWrite, "MESSAGES.DAT", kBundleWriteText},
        {platform::kFaultClose, "MESSAGES.DAT", kBundleWriteText},
        {platform::kFaultOpen, "CONTROL.DAT", kBundleWriteText},
        {platform::kFaultWrite, "001.NDX", kBundleWriteText},
        {platform::kFaultClose, "PERSONAL.NDX", kBundleWriteText},
    };
    base.install_areas();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.fails));
        base.console.keys.assign(10, 'k');
        base.console.screen.clear();
        {
            platform::FailCallsOn refused(c.fails, c.file, EIO);
            platform::ScopedFaultPlan plan(refused);
            process_mail(base.run, choice_);
        }
        EXPECT_NE(base.console.screen.find(c.told), std::string::npos) << base.console.screen;
        EXPECT_EQ(base.console.screen.find("Compressing mail bundle"), std::string::npos);
        EXPECT_FALSE(exists(caller_dir + "KZTEST.QWK"));
        EXPECT_EQ(base.lastread("one"), 0);
        EXPECT_EQ(base.lastread("two"), 0);
        EXPECT_FALSE(exists(platform::host_path(node_paths(0).node_directory)));
    }
}

TEST_F(PacketDownload, TheMessageLimitStopsThePacketWhereItStopsTheBundle) {
    base.run.caller.msg_limit = 2;
    base.install_areas();
    ASSERT_EQ(base.packet_pass(node_paths(0)), 2);
    const QwkPacket packet = read_qwk_directory(platform::host_path(node_paths(0).files_directory));
    ASSERT_EQ(packet.messages.size(), 2U);
    EXPECT_EQ(packet.messages[1].number, "3");
    ASSERT_EQ(base.pending.entries.size(), 1U);
    EXPECT_EQ(base.pending.entries[0].value, 3);
    EXPECT_EQ(base.lastread("one"), 0);  // the pass stores nothing itself
}

TEST_F(PacketDownload, ConferencesStayWhenTheAreaFileIsRebuiltInAnotherOrder) {
    base.install_areas();
    ASSERT_EQ(base.packet_pass(node_paths(0)), 3);
    const QwkPacket before = read_qwk_directory(platform::host_path(node_paths(0).files_directory));

    std::reverse(base.areas.begin(), base.areas.end());
    base.run.areas.area_table.clear();
    base.install_areas();
    ASSERT_EQ(base.packet_pass(node_paths(0)), 3);
    const QwkPacket after = read_qwk_directory(platform::host_path(node_paths(0).files_directory));
    ASSERT_EQ(after.messages.size(), before.messages.size());
    for (std::size_t i = 0; i < after.messages.size(); ++i)
        EXPECT_EQ(after.messages[i].conference, before.messages[i].conference) << i;
    EXPECT_EQ(after.control, before.control);
}

// With bundle_charset UTF-8 the packet's texts are UTF-8 as the bundle's are (each message's
// header fields and body from the set its CHRS line names), every message is marked so, and a
// field longer than the header's 25 bytes comes whole in both long forms.
TEST_F(PacketDownload, AUtf8PacketConvertsAndMarksEveryMessage) {
    base.run.settings.bundle_charset = BundleCharset::utf8;
    base.add_message("one", {4, "J\xFCrgen M\xFCller", "All",
                             "Gr\xFC\xDF"
                             "e an alle Leser dieser Gruppe",
                             0, 0,
                             "\x01"
                             "CHRS: LATIN-1 2\rGr\xFC\xDF Gott\r\0"s});
    base.install_areas();
    ASSERT_EQ(base.packet_pass(node_paths(0)), 4);
    const QwkPacket packet = read_qwk_directory(platform::host_path(node_paths(0).files_directory));
    ASSERT_EQ(packet.error, "");
    ASSERT_EQ(packet.messages.size(), 4U);
    for (const QwkReadMessage& message : packet.messages) {
        std::ostringstream offset;
        offset << std::hex << message.offset;
        EXPECT_EQ(packet.headers.at(offset.str()).at("Utf8"), "true") << message.number;
    }
    const QwkReadMessage& utf8 = packet.messages[2];
    ASSERT_EQ(utf8.number, "4");
    EXPECT_EQ(utf8.from, "J\xC3\xBCrgen M\xC3\xBCller");
    const std::string subject =
        "Gr\xC3\xBC\xC3\x9F"
        "e an alle Leser dieser Gruppe";
    EXPECT_EQ(utf8.qwke.at("Subject"), subject);
    EXPECT_EQ(utf8.subject, subject.substr(0, 25));
    std::ostringstream offset;
    offset << std::hex << utf8.offset;
    EXPECT_EQ(packet.headers.at(offset.str()).at("Subject"), subject);
    EXPECT_EQ(utf8.lines.at(0), "Gr\xC3\xBC\xC3\x9F Gott");
}

TEST_F(PacketDownload, TwoNodesMakeTheirPacketsAtOnce) {
    base.install_areas();
    kz::testing::StartGate gate;
    ASSERT_TRUE(gate.ready());
    std::vector<pid_t> children;
    for (const int task : {1, 2}) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            gate.wait();
            base.run.options.task_number = task;
            const int exported = base.packet_pass(node_paths(task));
            ::_exit(exported == 3 ? 0 : 1);
        }
        children.push_back(child);
    }
    gate.open();
    EXPECT_EQ(kz::testing::exit_codes_of(children), (std::vector<int>{0, 0}));
    for (const int task : {1, 2}) {
        const QwkPacket packet =
            read_qwk_directory(platform::host_path(node_paths(task).files_directory));
        EXPECT_EQ(packet.error, "") << task;
        EXPECT_EQ(packet.messages.size(), 3U) << task;
        EXPECT_EQ(packet.control.at(9), "3") << task;
    }
    EXPECT_NE(node_paths(1).node_directory, node_paths(2).node_directory);
}

}  // namespace
}  // namespace kz::door
