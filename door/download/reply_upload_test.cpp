// The reply upload against hostile packets, with the sample's unpack.cmd and the real zip and
// unzip: the caller's packet "arrives" through a uload.cmd of the test's that writes it where
// the door asks, as a receiver would, so that the door's limits, its look at what was unpacked
// and its removal of the node's directories meet real archives made to hurt.
#include "door/download/reply_upload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bbs/jam_base.h"
#include "bbs/msg_header.h"
#include "common/area_record.h"
#include "door/areas/area_table.h"
#include "door/qwk/taken_replies.h"
#include "door/testing/door_test_support.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/program.h"
#include "testsupport/fake_line.h"
#include "testsupport/rep_writer.h"
#include "testsupport/test_support.h"

namespace kz::door {
namespace {

using kz::testing::exists;
using kz::testing::make_dir;
using kz::testing::ProcessOptions;
using kz::testing::read_bytes;
using kz::testing::RepWriteMessage;
using kz::testing::run_process;
using kz::testing::TempDir;
using kz::testing::write_bytes;

bool contains(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

void write_script(const std::string& path, const std::string& body) {
    write_bytes(path, "#!/bin/sh\n" + body);
    ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
}

std::string as_text(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

RepWriteMessage reply_into(const std::string& conference, const std::string& to) {
    RepWriteMessage m;
    m.number_field = conference;
    m.to = to;
    m.from = "SOMEONE ELSE";
    m.subject = "Re: Lunch";
    m.lines = {"Noon suits me.", "", "--- MultiMail/Linux v0.52"};
    return m;
}

MsgHeader header_of(const std::string& path) {
    MsgHeader header;
    const int fd = platform::open_file(path, platform::Access::read, platform::Create::never);
    if (fd >= 0) {
        (void)read_msg_header(fd, header);  // a header not read stays empty
        (void)platform::close_file(fd);
    }
    return header;
}

// The message numbers (*.MSG, any case) in `directory`.
int message_count(const std::string& directory) {
    int count = 0;
    for (int n = 1; n < 100; ++n)
        if (exists(directory + std::to_string(n) + ".msg") ||
            exists(directory + std::to_string(n) + ".MSG"))
            ++count;
    return count;
}

class ReplyUploadTest : public ::testing::Test {
  protected:
    ReplyUploadTest() {
        make_dir(dir_.file("door"));
        make_dir(dir_.file("out"));
        make_dir(dir_.file("work"));
        for (const char* area : {"msg", "msg/1", "msg/10", "msg/20"}) make_dir(dir_.file(area));
        AreaRecord local = test::area(" 1");
        local.path = dir_.file("msg/1/");
        AreaRecord echo = test::area("10");
        echo.path = dir_.file("msg/10/");
        echo.attr = kAreaAttrEchomail;
        echo.tag = "KZ.TEST";
        AreaRecord net = test::area("20");
        net.path = dir_.file("msg/20/");
        net.attr = kAreaAttrNetmail;
        write_bytes(dir_.file("door/kz_area.dat"), test::area_file({local, echo, net}));
        kz::testing::copy_file(std::string(KZ_SOURCE_DIR) + "/examples/unpack.cmd",
                               dir_.file("door/unpack.cmd"));
        // The caller's side: whatever the test put in work/upload arrives under the name the
        // test gives, beside the name the door asked for.
        write_script(dir_.file("door/uload.cmd"), "cat '" + dir_.file("work/upload") +
                                                      "' > \"${2%/*}/$(cat '" +
                                                      dir_.file("work/name") + "')\"\n");
        write_bytes(dir_.file("work/name"), "kzbbs.rep");

        settings_.export_path = dir_.file("out") + "/";
        settings_.qwk.bbsid = "KZBBS";
        settings_.qwk.bbs_name = "The Test Board";
        settings_.packers[0] = {'K', "QWK", "QWK packet"};
        settings_.packer_count = 1;
        settings_.replies.address = "2:250/1";
        settings_.replies.echotoss_path = dir_.file("echotoss.log");
        caller_.record.user_name = "Sample Caller";
        caller_.record.privilege = 5;

        port_.line_fd = -1;
        line_.port = &port_;
        line_.console = &console_;
        line_.port_handle = 7;
        line_.lines_per_page = 200;
        line_.end_time = platform::now_seconds() + 3600;
        for (int i = 0; i < 20; ++i) console_.keys.push_back(' ');
        load_area_table(areas_, dir_.file("door/kz_area.dat"), line_);
    }

    // Zips `members` (name and bytes, written into work/) into work/upload with zip's `flags`.
    void zip_upload(const std::vector<std::pair<std::string, std::string>>& members,
                    const std::vector<std::string>& flags = {}) {
        std::vector<std::string> argv = {platform::find_on_path("zip"), "-q"};
        argv.insert(argv.end(), flags.begin(), flags.end());
        argv.push_back("upload");
        for (const auto& [name, bytes] : members) {
            if (!bytes.empty()) write_bytes(dir_.file("work/" + name), bytes);
            argv.push_back(name);
        }
        ProcessOptions in_work;
        in_work.cwd = dir_.file("work");
        (void)::unlink(dir_.file("work/upload").c_str());
        const kz::testing::ProcessResult zipped = run_process(argv, in_work);
        ASSERT_EQ(zipped.exit_code, 0) << zipped.err;
        ASSERT_EQ(::rename(dir_.file("work/upload.zip").c_str(), dir_.file("work/upload").c_str()),
                  0);
    }

    // The caller presses the upload key; what the caller saw of it.
    std::string upload() {
        console_.screen.clear();
        const std::string record = dir_.file("door/kz_reply.dat");
        const std::string scripts = dir_.file("door") + "/";
        const std::string area_file = dir_.file("door/kz_area.dat");
        const ReplyUploadRun run{settings_, options_, scripts,           area_file,
                                 record,    caller_,  areas_.area_table, "Z"};
        upload_replies(line_, log_, run);
        return test::shown_text(console_);
    }

    const std::vector<std::uint8_t> good_packet_ =
        kz::testing::make_rep("KZBBS", {reply_into("1", "Bob Brown"), reply_into("10", "All")});

    test::DoorMustNotEnd must_not_end_;
    TempDir dir_;
    kz::testing::ScopedFakeClock clock_;
    kz::testing::FakeSerialPort port_;
    kz::testing::FakeConsole console_;
    CallerLine line_;
    CallLogState log_;
    DoorSettings settings_;
    DoorOptions options_;
    CallerInfo caller_;
    AreaTableState areas_;
};

bool have_zip() {
    return !platform::find_on_path("zip").empty() && !platform::find_on_path("unzip").empty();
}

// The packet as MultiMail names it (kzbbs.rep holding kzbbs.msg) is found in any letter case;
// each reply is told, the EchoMail area's tag goes to the echotoss log once, and the node's
// directories are gone afterwards. The same packet again saves nothing twice.
TEST_F(ReplyUploadTest, AGoodPacketInAnyLetterCaseIsTakenOnce) {
    if (!have_zip()) GTEST_SKIP() << "zip and unzip are needed";
    zip_upload({{"kzbbs.msg", as_text(good_packet_)}});
    const std::string first = upload();
    EXPECT_TRUE(contains(first, "Area 1: reply to Bob Brown saved as #1")) << first;
    EXPECT_TRUE(contains(first, "Area 10: reply to All saved as #2")) << first;
    EXPECT_EQ(message_count(dir_.file("msg/1/")), 1);
    EXPECT_TRUE(exists(dir_.file("msg/10/2.msg")));
    EXPECT_EQ(read_bytes(dir_.file("echotoss.log")), "KZ.TEST\n");
    EXPECT_FALSE(exists(dir_.file("out/KZREP")));

    const std::string again = upload();
    EXPECT_TRUE(contains(again, "Area 1: reply to Bob Brown was saved from an earlier packet"))
        << again;
    EXPECT_EQ(message_count(dir_.file("msg/1/")), 1);
    EXPECT_EQ(message_count(dir_.file("msg/10/")), 1);
    EXPECT_EQ(read_bytes(dir_.file("echotoss.log")), "KZ.TEST\n");
    EXPECT_FALSE(exists(dir_.file("out/KZREP")));
}

// A reply into a JAM area is appended to the area's base (the first reply makes it), under
// the caller's name with the board's MSGID and Origin line, and the area's tag goes to the
// echotoss log; nothing is written at the base's path as if it were a *.MSG directory.
TEST_F(ReplyUploadTest, AReplyIntoAJamAreaIsAppendedToItsBase) {
    if (!have_zip()) GTEST_SKIP() << "zip and unzip are needed";
    make_dir(dir_.file("jam"));
    AreaRecord jam = test::area("30");
    jam.path = dir_.file("jam/chat");
    jam.attr = kAreaAttrEchomail;
    jam.tag = "KZ.JAM";
    jam.kind = AreaKind::jam;
    write_bytes(dir_.file("door/kz_area.dat"), test::area_file({jam}));
    areas_ = AreaTableState{};
    load_area_table(areas_, dir_.file("door/kz_area.dat"), line_);
    zip_upload({{"kzbbs.msg", as_text(kz::testing::make_rep("KZBBS", {reply_into("30", "All")}))}});
    const std::string shown = upload();
    EXPECT_TRUE(contains(shown, "Area 30: reply to All saved as #1")) << shown;
    EXPECT_EQ(read_bytes(dir_.file("echotoss.log")), "KZ.JAM\n");

    JamBase base;
    ASSERT_EQ(kJamRead, base.open(dir_.file("jam/chat"))) << base.problem();
    std::vector<JamIndexEntry> index;
    ASSERT_EQ(kJamRead, base.read_index(index)) << base.problem();
    ASSERT_EQ(1u, index.size());
    JamMessage message;
    ASSERT_EQ(kJamRead, base.read_message(0, index[0], true, message)) << base.problem();
    EXPECT_EQ("Sample Caller", message.fields.sender);
    EXPECT_EQ("All", message.fields.receiver);
    EXPECT_EQ("Re: Lunch", message.fields.subject);
    EXPECT_TRUE(message.fields.msgid.starts_with("2:250/1 ")) << message.fields.msgid;
    EXPECT_TRUE(
        message.text.starts_with("Noon suits me.\r\r--- MultiMail/Linux v0.52\r * Origin: "))
        << message.text;
    EXPECT_TRUE(message.text.ends_with(" (2:250/1)\r")) << message.text;
    EXPECT_EQ(message_count(dir_.file("jam/")), 0);
    EXPECT_EQ(message_count(dir_.file("jam/chat")), 0);
}

// Nodes taking the same caller's packet at once (a packet sent again from another line while
// the first upload runs) save each reply once: the check against the record of replies taken
// and the append to it are one step under the record's lock.
TEST_F(ReplyUploadTest, NodesTakingOnePacketAtOnceSaveEachReplyOnce) {
    if (!have_zip()) GTEST_SKIP() << "zip and unzip are needed";
    zip_upload({{"KZBBS.MSG", as_text(good_packet_)}});
    constexpr int kNodes = 6;
    kz::testing::StartGate gate;
    ASSERT_TRUE(gate.ready());
    std::vector<pid_t> nodes;
    for (int node = 1; node <= kNodes; ++node) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            gate.wait();
            options_.task_number = node;  // each node its own directories
            (void)upload();
            ::_exit(0);
        }
        nodes.push_back(pid);
    }
    gate.open();
    EXPECT_EQ(kz::testing::exit_codes_of(nodes), std::vector<int>(kNodes, 0));
    EXPECT_EQ(message_count(dir_.file("msg/1/")), 1);
    EXPECT_EQ(message_count(dir_.file("msg/10/")), 1);
    EXPECT_EQ(read_bytes(dir_.file("door/kz_reply.dat")).size(), 2 * kTakenRecordSize);
    for (int node = 1; node <= kNodes; ++node)
        EXPECT_FALSE(exists(dir_.file("out/KZREP" + task_name_piece(node))));
}

// The limits bite while the scripts write: uload.cmd's receiver cannot write the archive past
// its limit, nor unzip a member that unpacks far beyond its size (a zip bomb made here, 20 MB
// of zeros in a few kilobytes).
TEST_F(ReplyUploadTest, OversizeFilesAreStoppedWhileTheyAreWritten) {
    if (!have_zip()) GTEST_SKIP() << "zip and unzip are needed";
    settings_.replies.most_archive_bytes = 4096;
    write_bytes(dir_.file("work/upload"), std::string(100'000, 'x'));
    // The receiver's own look at what it wrote, before the door looks.
    write_script(dir_.file("door/uload.cmd"), "cat '" + dir_.file("work/upload") +
                                                  "' > \"$2\"; wc -c < \"$2\" > '" +
                                                  dir_.file("work/written") + "'\n");
    const std::string archive = upload();
    EXPECT_TRUE(contains(archive, "larger than the 4096 bytes this board takes")) << archive;
    EXPECT_EQ(read_bytes(dir_.file("work/written")), "4097\n") << archive;

    settings_.replies.most_archive_bytes = kDefaultReplyArchiveBytes;
    settings_.replies.most_packet_bytes = 65'536;
    write_script(dir_.file("door/uload.cmd"), "cat '" + dir_.file("work/upload") + "' > \"$2\"\n");
    std::string bomb = as_text(good_packet_);
    bomb.resize(20'000'000, ' ');
    zip_upload({{"KZBBS.MSG", bomb}}, {"-9"});
    ASSERT_LT(read_bytes(dir_.file("work/upload")).size(), 100'000U);
    // The sample's unpack.cmd, and a look at what it wrote before the door looks.
    write_script(dir_.file("door/unpack.cmd"),
                 "sh '" + std::string(KZ_SOURCE_DIR) +
                     "/examples/unpack.cmd' \"$@\"; wc -c < \"$3$4\" > '" +
                     dir_.file("work/unpacked") + "'\n");
    const std::string unpacked = upload();
    EXPECT_TRUE(contains(unpacked, "unpack to more than the 65536 bytes")) << unpacked;
    EXPECT_EQ(read_bytes(dir_.file("work/unpacked")), "65537\n") << unpacked;
    EXPECT_EQ(message_count(dir_.file("msg/1/")), 0);
    EXPECT_FALSE(exists(dir_.file("out/KZREP")));
}

// A sysop who logs the door's console to a file: the scripts' limits would bind that file too,
// so their first word on the console, once the log is past the limit, would end them. They
// get no console there, and the packet comes in.
TEST_F(ReplyUploadTest, AConsoleLoggedToAFileLeavesTheScriptsTheirLimits) {
    if (!have_zip()) GTEST_SKIP() << "zip and unzip are needed";
    settings_.replies.most_archive_bytes = 4096;
    settings_.replies.most_packet_bytes = 4096;
    zip_upload({{"KZBBS.MSG", as_text(good_packet_)}});
    write_script(dir_.file("door/uload.cmd"), "echo receiving >&2; echo receiving; cat '" +
                                                  dir_.file("work/upload") + "' > \"$2\"\n");
    write_script(dir_.file("door/unpack.cmd"),
                 "echo unpacking >&2; echo unpacking; exec unzip -qq -o \"$2\" \"$4\" -d \"$3\"\n");
    write_bytes(dir_.file("console.log"), std::string(10'000, '-'));
    const int log = ::open(dir_.file("console.log").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(log, 0);
    (void)std::fflush(nullptr);  // what the test wrote so far stays in its own place
    const int saved_out = ::dup(1);
    const int saved_err = ::dup(2);
    ASSERT_GE(::dup2(log, 1), 0);
    ASSERT_GE(::dup2(log, 2), 0);
    const std::string shown = upload();
    (void)std::fflush(nullptr);  // what the door wrote meanwhile goes to the log
    (void)::dup2(saved_out, 1);  // the test's own streams back; nothing to do if not
    (void)::dup2(saved_err, 2);
    for (const int fd : {log, saved_out, saved_err}) ::close(fd);
    EXPECT_TRUE(contains(shown, "Area 1: reply to Bob Brown saved as #1")) << shown;
}

// Only a plain BBSID.MSG at the top of the unpack directory is read: a member that climbs out
// of it, a member that is a link to a good packet elsewhere, and what another unpacker might
// leave under the name (a link, a directory, a FIFO) all leave the packet refused, nothing
// saved and nothing outside touched.
TEST_F(ReplyUploadTest, NoMemberIsReadThroughALinkOrOutsideTheTop) {
    if (!have_zip()) GTEST_SKIP() << "zip and unzip are needed";
    // A good packet where a link may point at it.
    write_bytes(dir_.file("elsewhere.msg"), as_text(good_packet_));

    // "../KZBBS.MSG": written as a name of the same length, then renamed inside the archive.
    zip_upload({{"xxxKZBBS.MSG", as_text(good_packet_)}});
    std::string archive = read_bytes(dir_.file("work/upload"));
    for (std::size_t at; (at = archive.find("xxxKZBBS.MSG")) != std::string::npos;)
        archive.replace(at, 3, "../");
    write_bytes(dir_.file("work/upload"), archive);
    std::string shown = upload();
    EXPECT_TRUE(contains(shown, "Your reply packet holds no KZBBS.MSG")) << shown;
    EXPECT_FALSE(exists(dir_.file("out/KZREP")));
    EXPECT_FALSE(exists(dir_.file("out/KZBBS.MSG")));

    ASSERT_EQ(::symlink(dir_.file("elsewhere.msg").c_str(), dir_.file("work/KZBBS.MSG").c_str()),
              0);
    zip_upload({{"KZBBS.MSG", ""}}, {"-y"});  // -y: the link itself goes in
    shown = upload();
    EXPECT_TRUE(contains(shown, "Your reply packet holds no KZBBS.MSG")) << shown;

    zip_upload({{"KZBBS.MSG", ""}}, {"-y"});
    for (const std::string& leaves :
         {"ln -s '" + dir_.file("elsewhere.msg") + "' \"$3$4\"", std::string("mkdir \"$3$4\""),
          std::string("mkfifo \"$3$4\"")}) {
        write_script(dir_.file("door/unpack.cmd"), leaves + "\n");
        shown = upload();
        EXPECT_TRUE(contains(shown, "Your reply packet holds no KZBBS.MSG")) << leaves << shown;
        EXPECT_FALSE(exists(dir_.file("out/KZREP"))) << leaves;
    }
    EXPECT_EQ(message_count(dir_.file("msg/1/")), 0);
    EXPECT_EQ(message_count(dir_.file("msg/10/")), 0);
    EXPECT_EQ(read_bytes(dir_.file("elsewhere.msg")), as_text(good_packet_));
}

// Refusals that come from the packet itself, each with its reason, the rest going on: another
// board's packet, a NetMail area, an area the caller may not read, a forged From that changes
// nothing, an EchoMail area of a board without an address.
TEST_F(ReplyUploadTest, RefusedRepliesAreToldWithTheirReasons) {
    if (!have_zip()) GTEST_SKIP() << "zip and unzip are needed";
    zip_upload({{"KZBBS.MSG", as_text(kz::testing::make_rep("OTHER", {reply_into("1", "Bob")}))}});
    std::string shown = upload();
    EXPECT_TRUE(contains(shown, "This reply packet is for another board, not KZBBS")) << shown;

    RepWriteMessage forged = reply_into("1", "Bob Brown");
    forged.from = "THE SYSOP";
    zip_upload(
        {{"KZBBS.MSG", as_text(kz::testing::make_rep(
                           "KZBBS", {reply_into("20", "Ann"), reply_into("99", "Cid"), forged}))}});
    shown = upload();
    EXPECT_TRUE(contains(shown, "Area 20: reply to Ann refused: netmail cannot be sent")) << shown;
    EXPECT_TRUE(contains(shown, "Area 99: reply to Cid refused: that area takes no replies"))
        << shown;
    EXPECT_TRUE(contains(shown, "Area 1: reply to Bob Brown saved as #1")) << shown;
    EXPECT_EQ(header_of(dir_.file("msg/1/1.msg")).from_name, "Sample Caller");
    EXPECT_EQ(message_count(dir_.file("msg/20/")), 0);

    settings_.replies.address.clear();
    zip_upload({{"KZBBS.MSG", as_text(kz::testing::make_rep("KZBBS", {reply_into("10", "All")}))}});
    shown = upload();
    EXPECT_TRUE(contains(shown, "Area 10: reply to All refused: that area takes no replies"))
        << shown;
    EXPECT_FALSE(exists(dir_.file("echotoss.log")));
}

}  // namespace
}  // namespace kz::door
