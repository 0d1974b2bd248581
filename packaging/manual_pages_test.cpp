// The manual pages as the build makes them (the version filled in): every program of the kit
// has one, with the sections a sysop looks for, and groff and mandoc find nothing to warn of.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "packaging/installed_kit.h"
#include "platform/program.h"
#include "testsupport/test_support.h"

namespace kz::packaging {
namespace {

std::string page_of(const std::string& program) {
    // For "kzp" this is packaging/man/kzp.1 under the build directory, the uncompressed page; the
    // compressed one lies beside it with .gz added.
    return std::string(KZ_BUILD_DIR) + "/packaging/man/" + program + ".1";
}

TEST(ManualPages, EveryProgramHasOneWithItsSections) {
    for (const std::string& program : kit_programs()) {
        const std::string page = kz::testing::read_bytes(page_of(program));
        // An empty page ends the whole test, so the programs after it in the list are not looked
        // at.
        ASSERT_FALSE(page.empty()) << program;
        // The quotes are part of the search: version 1.2 must stand as "kz 1.2" in quotes, so
        // 1.2.1 does not match.
        EXPECT_NE(page.find("\"kz " KZ_VERSION "\""), std::string::npos) << program;
        // The newline closes each heading, so a longer heading does not count. In the page's
        // source the option dashes are written as \-, hence the doubled backslashes here.
        for (const char* part :
             {".SH NAME\n", ".SH SYNOPSIS\n", ".SH DESCRIPTION\n", ".SH OPTIONS\n", ".SH FILES\n",
              ".SH \"EXIT STATUS\"\n", ".SH EXAMPLE\n", ".B \\-\\-help\n", ".B \\-\\-version\n"})
            EXPECT_NE(page.find(part), std::string::npos) << program << ": " << part;
        EXPECT_TRUE(kz::testing::exists(page_of(program) + ".gz")) << program;
    }
}

TEST(ManualPages, GroffFindsNothingToWarnOf) {
    const std::string groff = platform::find_on_path("groff");
    if (groff.empty()) GTEST_SKIP() << "groff is not installed";
    for (const std::string& program : kit_programs()) {
        // -ww turns on all of groff's warnings and -z drops the formatted page. Warnings alone
        // leave the exit status at 0, so the empty stderr is the real check.
        const kz::testing::ProcessResult r =
            kz::testing::run_process({groff, "-man", "-ww", "-z", page_of(program)});
        EXPECT_EQ(r.exit_code, 0) << program;
        EXPECT_EQ(r.err, "") << program;
    }
}

TEST(ManualPages, MandocFindsNothingToWarnOf) {
    const std::string mandoc = platform::find_on_path("mandoc");
    if (mandoc.empty()) GTEST_SKIP() << "mandoc is not installed";
    for (const std::string& program : kit_programs()) {
        // With -Tlint the messages are mandoc's normal output, so both streams are checked
        // together.
        const kz::testing::ProcessResult r =
            kz::testing::run_process({mandoc, "-Tlint", "-Wwarning", page_of(program)});
        EXPECT_EQ(r.exit_code, 0) << program << r.out << r.err;
        EXPECT_EQ(r.out + r.err, "") << program;
    }
}

// Each page's SEE ALSO names every other program of the kit.
TEST(ManualPages, EachPageSeesTheOthers) {
    for (const std::string& program : kit_programs()) {
        const std::string page = kz::testing::read_bytes(page_of(program));
        // The search below starts at this heading, so a mention earlier in the page does not
        // count.
        const std::size_t see_also = page.find(".SH \"SEE ALSO\"\n");
        ASSERT_NE(see_also, std::string::npos) << program;
        for (const std::string& other : kit_programs()) {
            if (other == program) continue;
            EXPECT_NE(page.find(".BR " + other + " (1)", see_also), std::string::npos)
                << program << " misses " << other;
        }
    }
}

// kzp(1)'s board recipe is the README's, line for line (the page's escapes taken out).
TEST(ManualPages, TheBoardRecipeIsTheReadmes) {
    const std::string page = kz::testing::read_bytes(page_of("kzp"));
    const std::size_t section = page.find(".SH \"THE BOARD DIRECTORY\"\n");
    ASSERT_NE(section, std::string::npos);
    const std::size_t start = page.find(".nf\n", section);
    // One check covers both marks: if .nf is not found, start is npos, and a search from there
    // gives npos as well.
    const std::size_t end = page.find(".fi\n", start);
    ASSERT_NE(end, std::string::npos);
    std::vector<std::string> lines;
    // Skips the four characters of ".nf\n" to reach the first recipe line.
    std::size_t at = start + 4;
    while (at < end) {
        // Always finds a newline, since at is before end and ".fi\n" has one itself.
        const std::size_t line_end = page.find('\n', at);
        std::string line = page.substr(at, line_end - at);
        // "\&./kzp \-K" in the page becomes "./kzp -K".
        line = replaced(replaced(line, "\\-", "-"), "\\&", "");
        lines.push_back(line);
        at = line_end + 1;
    }
    // Compares number, order and text of the lines, so a change to the recipe must be made in both
    // places.
    EXPECT_EQ(lines, readme_board_recipe());
}

}  // namespace
}  // namespace kz::packaging
