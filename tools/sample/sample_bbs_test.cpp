// The sample BBS of scripts/run-door.sh, made and used as the script does: kz_sample_bbs
// writes the BBS's files, kz_area converts AREA.DAT, and the door runs on them in local mode.
#include <gtest/gtest.h>

#include "testsupport/test_support.h"

namespace kz {
namespace {

using kz::testing::built_program;
using kz::testing::run_process;

TEST(SampleBbs, TheDoorRunsOnIt) {
    kz::testing::TempDir dir;
    ASSERT_EQ(run_process({built_program("tools/sample/kz_sample_bbs"), dir.path()}).exit_code, 0);
    kz::testing::write_bytes(dir.file("kzp.ctl"), "export_path out\\\nprotocol Z :Zmodem\n");
    kz::testing::make_dir(dir.file("out"));
    kz::testing::copy_file(built_program("door/kzp"), dir.file("kzp"));
    kz::testing::copy_file(built_program("tools/areaconv/kz_area"), dir.file("kz_area"));

    kz::testing::ProcessOptions options;
    options.cwd = dir.path();
    ASSERT_EQ(run_process({"./kz_area", "-AAREA.DAT"}, options).exit_code, 0);
    EXPECT_EQ(kz::testing::read_bytes(dir.file("kz_area.dat")).size(), 3u * 246u);
    EXPECT_TRUE(kz::testing::exists(dir.file("msg/1/3.MSG")));

    options.stdin_bytes = "q";  // the keys end, and with them the local call
    const kz::testing::ProcessResult door = run_process({"./kzp", "-K"}, options);
    EXPECT_EQ(door.exit_code, 0) << door.out;
    EXPECT_EQ(door.out.substr(0, 12), "\x1b[0;0;40;37m");  // the sample caller has ANSI
}

}  // namespace
}  // namespace kz
