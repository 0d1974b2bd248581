// The Debian package as CPack makes it: its file list and control fields, the programs run from
// a board directory after `dpkg -x` into a scratch root, and lintian without an error. Skipped
// on a machine without dpkg-deb or lintian (scripts/install-deps.sh installs both).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "packaging/installed_kit.h"
#include "platform/program.h"
#include "testsupport/test_support.h"

namespace kz::packaging {
namespace {

using kz::testing::ProcessResult;
using kz::testing::run_process;

// A tool by its name, found along PATH as a shell would.
std::string tool(const char* name) {
    // An empty result means the tool was not found; the skip check at the head of the test relies
    // on that.
    return platform::find_on_path(name);
}

// Strips newlines and spaces from the end only. dpkg prints "amd64\n", and the newline would
// otherwise end up inside the package's file name. The empty check comes first because back() on
// an empty string is undefined.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

TEST(DebianPackage, HoldsTheKitInstallsAndPassesLintian) {
    // GTEST_SKIP returns from the test body, so one absent tool skips everything below, before any
    // packaging starts.
    for (const char* name : {"dpkg-deb", "dpkg", "dpkg-shlibdeps", "lintian"})
        if (tool(name).empty()) GTEST_SKIP() << name << " is not installed";
    kz::testing::TempDir work;
    // With -B the package is written into the scratch directory, so it goes away with it and the
    // build tree gains no .deb.
    const ProcessResult made =
        run_process({KZ_CPACK, "-G", "DEB", "--config",
                     std::string(KZ_BUILD_DIR) + "/CPackConfig.cmake", "-B", work.path()},
                    {work.path(), "", {}, 240, {}});
    ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
    const std::string arch = trimmed(run_process({tool("dpkg"), "--print-architecture"}).out);
    // CPack must arrive at this same name: version 1.2 on amd64 gives kz_1.2_amd64.deb.
    const std::string deb = work.file("kz_" KZ_PACKAGE_VERSION "_" + arch + ".deb");
    ASSERT_TRUE(kz::testing::exists(deb)) << made.out;

    const ProcessResult contents = run_process({tool("dpkg-deb"), "-c", deb});
    ASSERT_EQ(contents.exit_code, 0) << contents.err;
    // The paths start with "./" because dpkg-deb lists them that way.
    std::vector<std::string> files = {"./usr/share/doc/kz/copyright",
                                      "./usr/share/doc/kz/changelog.Debian.gz",
                                      "./usr/share/doc/kz/examples/kzp.ctl",
                                      "./usr/share/doc/kz/examples/kz.inc",
                                      "./usr/share/doc/kz/examples/pack.cmd",
                                      "./usr/share/doc/kz/examples/dload.cmd",
                                      "./usr/share/doc/kz/examples/uload.cmd",
                                      "./usr/share/doc/kz/examples/unpack.cmd",
                                      "./usr/share/doc/kz/examples/areas.lst",
                                      "./usr/share/doc/kz/examples/systemd/kz-purge.service",
                                      "./usr/share/doc/kz/examples/systemd/kz-purge.timer",
                                      "./usr/share/doc/kz/examples/systemd/kz-purge.cron"};
    for (const std::string& program : kit_programs()) {
        files.push_back("./usr/bin/" + program);
        files.push_back("./usr/share/man/man1/" + program + ".1.gz");
    }
    // The space before and the newline after make the whole path match. A longer name does not
    // pass for a shorter one, nor does a symbolic link, which is listed as "name -> target".
    for (const std::string& file : files)
        EXPECT_NE(contents.out.find(" " + file + "\n"), std::string::npos) << file << contents.out;
    EXPECT_EQ(contents.out.find("/usr/local"), std::string::npos) << contents.out;

    const ProcessResult info = run_process({tool("dpkg-deb"), "-I", deb});
    ASSERT_EQ(info.exit_code, 0) << info.err;
    // dpkg-deb -I indents each control field by one space. With the newline at the end the value
    // must match in full, so one more recommended package fails the check.
    const std::string version_field = std::string(" Version: ") + KZ_PACKAGE_VERSION + "\n";
    for (const std::string& field :
         {std::string(" Package: kz\n"), version_field, std::string(" Recommends: zip, lrzsz\n"),
          std::string(" Suggests: socat\n"), std::string(" Section: comm\n")})
        EXPECT_NE(info.out.find(field), std::string::npos) << field << info.out;
    // The libraries the programs need, as dpkg-shlibdeps found them.
    const std::size_t depends = info.out.find(" Depends: ");
    // An assertion, since substr below throws when its start is npos.
    ASSERT_NE(depends, std::string::npos) << info.out;
    // Only this one line is searched, so libc6 in the description does not count. The open
    // parenthesis asks for a dependency with a version bound.
    const std::string depends_line =
        info.out.substr(depends, info.out.find('\n', depends) - depends);
    EXPECT_NE(depends_line.find("libc6 ("), std::string::npos) << depends_line;

    // dpkg -x only unpacks: nothing is registered with the system, no maintainer script runs, and
    // root is not needed.
    const std::string root = work.file("root");
    const ProcessResult unpacked = run_process({tool("dpkg"), "-x", deb, root});
    ASSERT_EQ(unpacked.exit_code, 0) << unpacked.err;
    expect_standard_options(root + "/usr/bin");
    expect_board_runs(root + "/usr/bin", root + "/usr/share/doc/kz/examples");

    // Lintian's exit status is not looked at; the lines it prints decide. The option keeps it from
    // cutting short a tag that occurs often.
    const ProcessResult lint = run_process({tool("lintian"), "--no-tag-display-limit", deb},
                                           {work.path(), "", {}, 240, {}});
    // Errors are the lines lintian starts with "E: "; warnings and notes are allowed.
    const std::string report = "\n" + lint.out + "\n" + lint.err;
    // The newline put before the report lets its first line match too. For "\nE: kz: x\n" at is 0
    // and the message is "E: kz: x". Going on by one character keeps the newline that ends this
    // error, which is also the start of a following one.
    for (std::size_t at = 0; (at = report.find("\nE: ", at)) != std::string::npos; ++at)
        ADD_FAILURE() << "lintian: " << report.substr(at + 1, report.find('\n', at + 1) - at - 1);
}

}  // namespace
}  // namespace kz::packaging
