// The sample BBS of scripts/run-door.sh, made and used as the script does: kz_sample_bbs
// writes the BBS's files, kz_area converts AREA.DAT, and the door runs on them in local mode.
#include <gtest/gtest.h>

#include <string>

#include "common/area_record.h"
#include "common/user_profile.h"
#include "platform/program.h"
#include "testsupport/test_support.h"

namespace kz {
namespace {

using kz::testing::built_program;
using kz::testing::run_process;

TEST(SampleBbs, TheDoorRunsOnIt) {
    kz::testing::TempDir dir;
    ASSERT_EQ(run_process({built_program("tools/sample/kz_sample_bbs"), dir.path()}).exit_code, 0);
    kz::testing::copy_file(built_program("door/kzp"), dir.file("kzp"));
    kz::testing::copy_file(built_program("tools/areaconv/kz_area"), dir.file("kz_area"));

    kz::testing::ProcessOptions options;
    options.cwd = dir.path();
    ASSERT_EQ(run_process({"./kz_area", "-AAREA.DAT"}, options).exit_code, 0);
    // Eight message areas; the file area has no messages and is left out.
    EXPECT_EQ(kz::testing::read_bytes(dir.file("kz_area.dat")).size(), 8u * kAreaRecordSize);
    EXPECT_TRUE(kz::testing::exists(dir.file("msg/10/70.MSG")));
    EXPECT_TRUE(kz::testing::exists(dir.file("pack.cmd")));

    // Areas 1 and 10 (personal) chosen, the protocol changed, saved on leaving the menu.
    options.stdin_bytes = "ca+1 10,P\rqpxqq";
    const kz::testing::ProcessResult door = run_process({"./kzp", "-K"}, options);
    EXPECT_EQ(door.exit_code, 0) << door.out;
    EXPECT_EQ(door.out.substr(0, 12), "\x1b[0;0;40;37m");  // the sample caller has ANSI
    EXPECT_NE(door.out.find("Area '10' added."), std::string::npos);
    const std::string profile = kz::testing::read_bytes(dir.file("kz_user.dat"));
    ASSERT_EQ(profile.size(), kUserProfileSize);
    const UserProfile saved = decode_user_profile(
        ConstByteSpan(reinterpret_cast<const std::uint8_t*>(profile.data()), profile.size()));
    EXPECT_EQ(saved.caller_name, "Sample Caller");
    EXPECT_EQ(saved.protocol_index, 1);  // Xmodem
    EXPECT_EQ(saved.selections[0].area_name, " 1");
    EXPECT_EQ(saved.selections[0].kind, kSelectAll);
    EXPECT_EQ(saved.selections[1].area_name, "10");
    EXPECT_EQ(saved.selections[1].kind, kSelectPersonal);
    EXPECT_EQ(saved.selections[2].kind, kSelectEmpty);
}

// The sample's scripts run as the door runs them (/bin/sh, the door's arguments): each key letter
// starts its own program, and a letter the script does not know fails. The transfer programs
// here are stand-ins on PATH that only say which one ran and with what; the real sz meets a
// real rz in the door's whole-call tests.
TEST(SampleBbs, ItsScriptsFollowTheKeyLetter) {
    kz::testing::TempDir dir;
    ASSERT_EQ(run_process({built_program("tools/sample/kz_sample_bbs"), dir.path()}).exit_code, 0);
    kz::testing::make_dir(dir.file("bin"));
    for (const char* sender : {"sz", "sb", "sx"}) {
        kz::testing::write_bytes(dir.file(std::string("bin/") + sender),
                                 std::string("#!/bin/sh\necho ") + sender + " \"$@\"\n");
        ASSERT_EQ(
            run_process({"/bin/chmod", "+x", dir.file(std::string("bin/") + sender)}).exit_code, 0);
    }
    kz::testing::ProcessOptions options;
    options.cwd = dir.path();
    options.env = {"PATH=" + dir.file("bin") + ":/usr/bin:/bin"};

    const struct {
        const char* key;
        int status;
        const char* output;
    } kTransfers[] = {
        {"Z", 0, "sz -q out/KZ_MSG.ZIP\n"},
        {"Y", 0, "sb -q out/KZ_MSG.ZIP\n"},
        {"X", 0, "sx -q out/KZ_MSG.ZIP\n"},
        {"Q", 1, ""},
    };
    for (const auto& t : kTransfers) {
        const kz::testing::ProcessResult r =
            run_process({"/bin/sh", "dload.cmd", t.key, "out/KZ_MSG.ZIP", "1", "38400"}, options);
        EXPECT_EQ(r.exit_code, t.status) << t.key << r.err;
        EXPECT_EQ(r.out, t.output) << t.key;
    }

    kz::testing::write_bytes(dir.file("out/KZ_MSG.TXT"), "some mail\r\n");
    EXPECT_NE(run_process({"/bin/sh", "pack.cmd", "Q", "out/KZ_MSG.ZIP", "out/KZ_MSG.TXT"}, options)
                  .exit_code,
              0);
    EXPECT_FALSE(kz::testing::exists(dir.file("out/KZ_MSG.ZIP")));
    if (kz::platform::find_on_path("zip").empty()) GTEST_SKIP() << "zip is not installed";
    EXPECT_EQ(run_process({"/bin/sh", "pack.cmd", "Z", "out/KZ_MSG.ZIP", "out/KZ_MSG.TXT"}, options)
                  .exit_code,
              0);
    EXPECT_TRUE(kz::testing::exists(dir.file("out/KZ_MSG.ZIP")));

    // The packet's key: every file of the directory the third argument names, into the archive.
    kz::testing::make_dir(dir.file("out/KZQWK"));
    kz::testing::make_dir(dir.file("out/KZQWK/PACKET"));
    kz::testing::write_bytes(dir.file("out/KZQWK/PACKET/MESSAGES.DAT"), std::string(128, ' '));
    kz::testing::write_bytes(dir.file("out/KZQWK/PACKET/CONTROL.DAT"), "Board\r\n");
    EXPECT_EQ(
        run_process({"/bin/sh", "pack.cmd", "K", "out/KZQWK/KZSAMPLE.QWK", "out/KZQWK/PACKET/"},
                    options)
            .exit_code,
        0);
    const kz::testing::ProcessResult listed =
        run_process({"/usr/bin/unzip", "-Z1", dir.file("out/KZQWK/KZSAMPLE.QWK")});
    EXPECT_EQ(listed.out, "CONTROL.DAT\nMESSAGES.DAT\n");
}

// The sample maker copies the sysop's files from the repository's examples/ byte for byte.
TEST(SampleBbs, ItsSysopFilesAreTheExamples) {
    kz::testing::TempDir dir;
    ASSERT_EQ(run_process({built_program("tools/sample/kz_sample_bbs"), dir.path()}).exit_code, 0);
    for (const char* name :
         {"kzp.ctl", "kz.inc", "pack.cmd", "dload.cmd", "uload.cmd", "unpack.cmd", "areas.lst"}) {
        const std::string example =
            kz::testing::read_bytes(std::string(KZ_SOURCE_DIR) + "/examples/" + name);
        EXPECT_FALSE(example.empty()) << name;
        EXPECT_EQ(kz::testing::read_bytes(dir.file(name)), example) << name;
    }
    // kz.inc keeps the DOS line ends a sysop's editor writes.
    EXPECT_NE(kz::testing::read_bytes(dir.file("kz.inc")).find("\r\n"), std::string::npos);
}

// Options are never taken for the directory to make: --help shows the usage, any other word that
// starts with '-' is refused with it, and neither leaves anything behind.
TEST(SampleBbs, AnOptionIsNoDirectory) {
    kz::testing::TempDir dir;
    kz::testing::ProcessOptions options;
    options.cwd = dir.path();
    const struct {
        const char* argument;
        int status;
        bool usage_on_stdout;
    } kCases[] = {{"--help", 0, true}, {"-h", 2, false}, {"--fresh", 2, false}};
    for (const auto& c : kCases) {
        const kz::testing::ProcessResult r =
            run_process({built_program("tools/sample/kz_sample_bbs"), c.argument}, options);
        EXPECT_EQ(r.exit_code, c.status) << c.argument;
        EXPECT_EQ(c.usage_on_stdout ? r.out : r.err, "usage: kz_sample_bbs [--whole-paths] DIR\n")
            << c.argument;
        EXPECT_FALSE(kz::testing::exists(dir.file(c.argument))) << c.argument;
    }
}

// The example area list describes the sample's AREA.DAT: either makes the same door's area file.
TEST(SampleBbs, ItsAreaListGivesTheAreaFileOfItsAreaDat) {
    kz::testing::TempDir dir;
    ASSERT_EQ(run_process({built_program("tools/sample/kz_sample_bbs"), dir.path()}).exit_code, 0);
    kz::testing::copy_file(built_program("tools/areaconv/kz_area"), dir.file("kz_area"));
    kz::testing::ProcessOptions options;
    options.cwd = dir.path();
    ASSERT_EQ(run_process({"./kz_area", "-AAREA.DAT"}, options).exit_code, 0);
    const std::string from_area_dat = kz::testing::read_bytes(dir.file("kz_area.dat"));
    const kz::testing::ProcessResult list = run_process({"./kz_area", "-Lareas.lst"}, options);
    ASSERT_EQ(list.exit_code, 0) << list.out;
    EXPECT_EQ(from_area_dat.size(), 8u * kAreaRecordSize);
    EXPECT_EQ(kz::testing::read_bytes(dir.file("kz_area.dat")), from_area_dat);
}

// With --whole-paths the area list names each message directory from the root, as a BBS's
// does: a door whose board directory lies elsewhere finds the messages.
TEST(SampleBbs, WithWholePathsADoorElsewhereFindsTheMessages) {
    kz::testing::TempDir bbs;
    kz::testing::TempDir board;
    ASSERT_EQ(
        run_process({built_program("tools/sample/kz_sample_bbs"), "--whole-paths", bbs.file("max")})
            .exit_code,
        0);
    kz::testing::copy_file(built_program("door/kzp"), board.file("kzp"));
    kz::testing::copy_file(built_program("tools/areaconv/kz_area"), board.file("kz_area"));
    kz::testing::copy_file(bbs.file("max/kzp.ctl"), board.file("kzp.ctl"));
    kz::testing::make_dir(board.file("out"));
    kz::testing::write_bytes(board.file("kzp.ctl"), kz::testing::read_bytes(board.file("kzp.ctl")) +
                                                        "lastuser_path " + bbs.file("max") + "\n");
    kz::testing::ProcessOptions options;
    options.cwd = board.path();
    ASSERT_EQ(run_process({"./kz_area", "-A" + bbs.file("max/AREA.DAT")}, options).exit_code, 0);
    options.stdin_bytes = "ca+1\rqqd    q";
    const kz::testing::ProcessResult door = run_process({"./kzp", "-K"}, options);
    EXPECT_EQ(door.exit_code, 0) << door.out;
    EXPECT_NE(door.out.find("Exported 45 messages."), std::string::npos) << door.out;
}

}  // namespace
}  // namespace kz
