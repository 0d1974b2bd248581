// `cmake --install` into a scratch prefix, as a sysop installs from source.
#include <gtest/gtest.h>

#include <string>

#include "packaging/installed_kit.h"
#include "testsupport/test_support.h"

namespace kz::packaging {
namespace {

TEST(Install, PutsTheKitUnderThePrefixAndItRunsFromABoardDirectory) {
    kz::testing::TempDir prefix;
    // The prefix given here takes the place of the configured one, so the install writes under the
    // scratch directory and needs no rights to system directories.
    const kz::testing::ProcessResult install =
        kz::testing::run_process({KZ_CMAKE, "--install", KZ_BUILD_DIR, "--prefix", prefix.path()});
    // Everything below reads what the install wrote, so a failure ends the test here, with cmake's
    // output.
    ASSERT_EQ(install.exit_code, 0) << install.out << install.err;

    // The paths are relative to the prefix, unlike the "./usr/" paths of the package listing. A
    // file added to the kit's examples belongs in both lists.
    std::vector<std::string> expected = {"share/doc/kz/examples/kzp.ctl",
                                         "share/doc/kz/examples/kz.inc",
                                         "share/doc/kz/examples/pack.cmd",
                                         "share/doc/kz/examples/dload.cmd",
                                         "share/doc/kz/examples/uload.cmd",
                                         "share/doc/kz/examples/unpack.cmd",
                                         "share/doc/kz/examples/areas.lst",
                                         "share/doc/kz/copyright",
                                         "share/doc/kz/changelog.Debian.gz",
                                         "share/doc/kz/examples/systemd/kz-purge.service",
                                         "share/doc/kz/examples/systemd/kz-purge.timer",
                                         "share/doc/kz/examples/systemd/kz-purge.cron"};
    // A program added to KZ_PROGRAMS is expected here at once, along with its compressed manual
    // page.
    for (const std::string& program : kit_programs()) {
        expected.push_back("bin/" + program);
        expected.push_back("share/man/man1/" + program + ".1.gz");
    }
    // EXPECT rather than ASSERT, so one run names every file that is absent.
    for (const std::string& file : expected)
        EXPECT_TRUE(kz::testing::exists(prefix.file(file))) << file;
    // The examples are the repository's files, the scripts still executable.
    EXPECT_EQ(kz::testing::read_bytes(prefix.file("share/doc/kz/examples/dload.cmd")),
              kz::testing::read_bytes(std::string(KZ_SOURCE_DIR) + "/examples/dload.cmd"));
    // Comparing bytes says nothing of the mode, so test -x asks whether the current user may
    // execute the script; exit status 0 means yes.
    const kz::testing::ProcessResult runnable = kz::testing::run_process(
        {"/usr/bin/test", "-x", prefix.file("share/doc/kz/examples/pack.cmd")});
    EXPECT_EQ(runnable.exit_code, 0);

    // The programs run from the scratch prefix, so they must work without being at their usual
    // place.
    expect_standard_options(prefix.file("bin"));
    expect_board_runs(prefix.file("bin"), prefix.file("share/doc/kz/examples"));
}

}  // namespace
}  // namespace kz::packaging
