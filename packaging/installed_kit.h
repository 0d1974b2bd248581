// What the install test and the package test check alike: the kit's programs as installed
// (their --help and --version), and a board directory made by the README's own recipe, with
// links to the installed programs, where all four run and keep their files.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/program.h"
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

// The lines of the README's board recipe: the indented block after "**A board directory.**".
inline std::vector<std::string> readme_board_recipe() {
    const std::string readme = kz::testing::read_bytes(std::string(KZ_SOURCE_DIR) + "/README.md");
    std::vector<std::string> lines;
    const std::size_t section = readme.find("**A board directory.**");
    if (section == std::string::npos) return lines;
    std::size_t at = readme.find("\n    ", section);
    while (at != std::string::npos && readme.compare(at, 5, "\n    ") == 0) {
        const std::size_t end = readme.find('\n', at + 1);
        lines.push_back(readme.substr(at + 5, end - at - 5));
        at = end;
    }
    return lines;
}

// `text` with every `from` replaced by `to`.
inline std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// Follows the README's board recipe word for word, with its paths put in scratch places: the
// installed programs in `bindir` and the examples in `examples` (for /usr/bin and
// /usr/share/doc/kz/examples), a sample BBS made by kz_sample_bbs (for /srv/bbs/max) and a new
// board directory (for /srv/bbs/kz). The recipe's last line, a call at the console, gets a
// caller's keys: areas 1 and 10 chosen, the choices saved, D. Then the sysop's next steps: kz_area
// by the link's full path from elsewhere, a purge, a check. Every file lands in the board
// directory, none beside the installed programs.
inline void expect_board_runs(const std::string& bindir, const std::string& examples) {
    using kz::testing::exists;
    using kz::testing::run_process;
    kz::testing::TempDir scratch;
    const std::string bbs = scratch.file("max");
    const std::string board_path = scratch.file("kz");
    // A BBS's area list names its message directories from the root.
    kz::testing::ProcessResult sample = run_process(
        {kz::testing::built_program("tools/sample/kz_sample_bbs"), "--whole-paths", bbs});
    ASSERT_EQ(sample.exit_code, 0) << sample.err;

    const std::vector<std::string> recipe = readme_board_recipe();
    ASSERT_FALSE(recipe.empty());
    EXPECT_EQ(recipe.back(), "./kzp -K");
    std::string script;
    for (const std::string& line : recipe) {
        std::string mapped = replaced(line, "/usr/share/doc/kz/examples", examples);
        mapped = replaced(mapped, "/usr/bin/", bindir + "/");
        mapped = replaced(mapped, "/srv/bbs/max", bbs);
        mapped = replaced(mapped, "/srv/bbs/kz", board_path);
        script += mapped + "\n";
    }
    kz::testing::TempDir elsewhere;
    kz::testing::ProcessOptions from_elsewhere;
    from_elsewhere.cwd = elsewhere.path();
    from_elsewhere.stdin_bytes = "ca+1 10\rqqd    q";
    const kz::testing::ProcessResult call =
        run_process({"/bin/sh", "-e", "-c", script}, from_elsewhere);
    EXPECT_EQ(call.exit_code, 0) << script << call.out << call.err;
    EXPECT_EQ(call.err, "") << script;
    EXPECT_NE(call.out.find("Main Menu"), std::string::npos) << call.out;
    EXPECT_NE(call.out.find("Local mode: No downloading necessary!"), std::string::npos)
        << call.out;
    const std::string board_dir = board_path + "/";
    EXPECT_TRUE(exists(board_dir + "kz_user.dat"));
    EXPECT_TRUE(exists(board_dir + "kz_user.idx"));
    // The sample caller's mail of both areas, in the board's out/, from the BBS's messages.
    const std::string bundle = kz::testing::read_bytes(board_dir + "out/KZ_MSG.TXT");
    EXPECT_NE(bundle.find("AREA:  1 "), std::string::npos) << bundle.substr(0, 2000);
    EXPECT_NE(bundle.find("AREA: 10 "), std::string::npos);
    if (!kz::platform::find_on_path("zip").empty()) {
        EXPECT_TRUE(exists(board_dir + "out/KZ_MSG.ZIP"));
    }

    const kz::testing::ProcessResult areas =
        run_process({board_dir + "kz_area", "-A" + bbs + "/AREA.DAT"}, from_elsewhere);
    EXPECT_EQ(areas.exit_code, 0) << areas.out;
    EXPECT_TRUE(exists(board_dir + "kz_area.dat"));

    kz::testing::ProcessOptions in_board;
    in_board.cwd = board_dir;
    const kz::testing::ProcessResult purge = run_process({"./kz_udelp", "90"}, in_board);
    EXPECT_EQ(purge.exit_code, 0) << purge.out;
    EXPECT_NE(purge.out.find("Wow! Everyone's been taking their roll-calls"), std::string::npos)
        << purge.out;

    const kz::testing::ProcessResult check = run_process({"./kz_check"}, in_board);
    EXPECT_EQ(check.exit_code, 0) << check.out;
    EXPECT_NE(check.out.find("Everything is sound."), std::string::npos) << check.out;

    for (const char* name :
         {"kzp.ctl", "kz_area.dat", "kz_user.dat", "kz_user.idx", "kz_user.hld", "kz.sem"})
        EXPECT_FALSE(exists(bindir + "/" + name)) << name;
}

}  // namespace kz::packaging
