// The sample BBS of scripts/run-door.sh, made and used as the script does: kz_sample_bbs
// writes the BBS's files, kz_area converts AREA.DAT, and the door runs on them in local mode.
#include <gtest/gtest.h>

#include <string>

#include "common/area_record.h"
#include "common/user_profile.h"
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

}  // namespace
}  // namespace kz
