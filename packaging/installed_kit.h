// What the install test and the package test check alike: the kit's programs as installed
// (their --help and --version), and a board directory made as the manual page says, with links
// to the installed programs, where all three run and keep their files.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "testsupport/test_support.h"

namespace kz::packaging {

// The names in KZ_PROGRAMS.
inline std::vector<std::string> kit_programs() {
    std::vector<std::string> names;
    std::istringstream words(KZ_PROGRAMS);
    for (std::string name; words >> name;) names.push_back(name);
    return names;
}

// Every installed program answers --version with its one line and --help with its usage, both
// with exit status 0; as any other argument, the two are the programs' errors as before.
inline void expect_standard_options(const std::string& bindir) {
    for (const std::string& program : kit_programs()) {
        const std::string path = bindir + "/" + program;
        const kz::testing::ProcessResult version = kz::testing::run_process({path, "--version"});
        EXPECT_EQ(version.exit_code, 0) << program;
        EXPECT_EQ(version.out, program + " (kz) " KZ_VERSION "\n");
        const kz::testing::ProcessResult help = kz::testing::run_process({path, "--help"});
        EXPECT_EQ(help.exit_code, 0) << program;
        EXPECT_NE(help.out.find("Usage: "), std::string::npos) << program << help.out;
        EXPECT_NE(help.out.find("--version"), std::string::npos) << program << help.out;
        EXPECT_NE(help.out.find(program + "(1)"), std::string::npos) << program << help.out;
        EXPECT_EQ(help.out.find("Error: "), std::string::npos) << program << help.out;
    }
    const struct {
        const char* program;
        std::vector<std::string> arguments;
        const char* error;
    } kNotFirst[] = {
        {"kzp", {"-K", "--help"}, "Error: Unknown option '--help'"},
        {"kzp", {"--helpme"}, "Error: Unknown option '--helpme'"},
        {"kz_area", {"-AAREA.DAT", "--version"}, "Error: Unknown option '--version'"},
        {"kz_udelp", {"--versions"}, "Error: Invalid number of days '--versions'"},
    };
    for (const auto& c : kNotFirst) {
        std::vector<std::string> argv = {bindir + "/" + c.program};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        kz::testing::TempDir cwd;
        kz::testing::ProcessOptions options;
        options.cwd = cwd.path();
        const kz::testing::ProcessResult r = kz::testing::run_process(argv, options);
        EXPECT_EQ(r.exit_code, 255) << c.program;
        EXPECT_NE(r.out.find(c.error), std::string::npos) << c.program << r.out;
    }
}

// Makes a board directory as the manual page shows (links to the installed programs, the
// installed examples copied in, the sample BBS's caller record, areas and messages) and runs a
// sysop's first steps there: kz_area by the link's full path from elsewhere, a local call, a
// purge. Every file lands in the board directory, none beside the installed programs.
inline void expect_board_runs(const std::string& bindir, const std::string& examples) {
    using kz::testing::exists;
    using kz::testing::run_process;
    kz::testing::TempDir board;
    kz::testing::ProcessResult sample =
        run_process({kz::testing::built_program("tools/sample/kz_sample_bbs"), board.path()});
    ASSERT_EQ(sample.exit_code, 0) << sample.err;
    for (const char* name : {"kzp.ctl", "kz.inc", "pack.cmd", "dload.cmd"})
        kz::testing::copy_file(examples + "/" + name, board.file(name));
    for (const std::string& program : kit_programs())
        ASSERT_EQ(
            run_process({"/bin/ln", "-s", bindir + "/" + program, board.file(program)}).exit_code,
            0);

    kz::testing::TempDir elsewhere;
    kz::testing::ProcessOptions from_elsewhere;
    from_elsewhere.cwd = elsewhere.path();
    const kz::testing::ProcessResult areas =
        run_process({board.file("kz_area"), "-A" + board.file("AREA.DAT")}, from_elsewhere);
    EXPECT_EQ(areas.exit_code, 0) << areas.out;
    EXPECT_TRUE(exists(board.file("kz_area.dat")));

    kz::testing::ProcessOptions in_board;
    in_board.cwd = board.path();
    in_board.stdin_bytes = "q";
    const kz::testing::ProcessResult call = run_process({"./kzp", "-K"}, in_board);
    EXPECT_EQ(call.exit_code, 0) << call.out;
    EXPECT_NE(call.out.find("Main Menu"), std::string::npos) << call.out;
    EXPECT_TRUE(exists(board.file("kz_user.dat")));
    EXPECT_TRUE(exists(board.file("kz_user.idx")));

    in_board.stdin_bytes.clear();
    const kz::testing::ProcessResult purge = run_process({"./kz_udelp", "90"}, in_board);
    EXPECT_EQ(purge.exit_code, 0) << purge.out;
    EXPECT_NE(purge.out.find("Wow! Everyone's been taking their roll-calls"), std::string::npos)
        << purge.out;

    for (const char* name : {"kzp.ctl", "kz_area.dat", "kz_user.dat", "kz_user.idx", "kz.sem"})
        EXPECT_FALSE(exists(bindir + "/" + name)) << name;
}

}  // namespace kz::packaging
