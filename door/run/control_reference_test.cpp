// The control file's reference for sysops, in docs/control_file.md and in the kzp manual page,
// names exactly the keywords the door takes: one entry per keyword, none for a word the door
// rejects, and each one's example words accepted by the parser.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "door/run/control_file.h"
#include "testsupport/test_support.h"

namespace kz::door {
namespace {

std::set<std::string> table_keywords() {
    std::set<std::string> names;
    for (const ControlKeyword& keyword : kControlKeywords) names.insert(std::string(keyword.name));
    return names;
}

// The part of `text` from `start` up to the next line that begins with one of `ends`.
std::string section(const std::string& text, const std::string& start,
                    const std::vector<std::string>& ends) {
    const std::size_t from = text.find(start);
    if (from == std::string::npos) return "";
    std::size_t to = text.size();
    for (const std::string& end : ends) {
        const std::size_t at = text.find("\n" + end, from + start.size());
        if (at != std::string::npos) to = std::min(to, at);
    }
    return text.substr(from, to - from);
}

// The keywords of the markdown table under "## Keywords": rows that begin "| `keyword` |".
std::set<std::string> markdown_keywords(const std::string& doc) {
    std::set<std::string> keywords;
    const std::string part = section(doc, "## Keywords\n", {"## "});
    for (std::size_t at = 0; (at = part.find("\n| `", at)) != std::string::npos; ++at) {
        const std::size_t start = at + 4;
        keywords.insert(part.substr(start, part.find('`', start) - start));
    }
    return keywords;
}

// The keywords of the manual page's "Keywords" subsection: each entry is .TP, then a line
// .BI (or .B) with the keyword as its first word.
std::set<std::string> manual_keywords(const std::string& page) {
    std::set<std::string> keywords;
    const std::string part = section(page, ".SS Keywords\n", {".SH", ".SS"});
    for (std::size_t at = 0; (at = part.find("\n.TP\n", at)) != std::string::npos; ++at) {
        const std::size_t line = at + 5;
        const std::size_t word = part.find(' ', line);
        const std::size_t end = part.find_first_of(" \n", word + 1);
        if (word == std::string::npos || end == std::string::npos) continue;
        keywords.insert(part.substr(word + 1, end - word - 1));
    }
    return keywords;
}

TEST(ControlReference, TheDocsNameEveryKeywordOfTheParserAndNoOther) {
    const std::string doc =
        kz::testing::read_bytes(std::string(KZ_SOURCE_DIR) + "/docs/control_file.md");
    ASSERT_FALSE(doc.empty());
    EXPECT_EQ(markdown_keywords(doc), table_keywords()) << "docs/control_file.md";
}

TEST(ControlReference, TheManualPageNamesEveryKeywordOfTheParserAndNoOther) {
    const std::string page = kz::testing::read_bytes(std::string(KZ_SOURCE_DIR) + "/man/kzp.1");
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(manual_keywords(page), table_keywords()) << "man/kzp.1";
}

// Every keyword of the table, in any letter case, is one the parser takes (a word it does not
// take ends the process, which the death test below shows).
TEST(ControlReference, EveryKeywordOfTheTableIsTakenByTheParser) {
    // Words every keyword takes; a keyword with a fixed set of values gets one of them.
    auto words_for = [](std::string_view keyword) -> std::string {
        if (keyword == "lastread_reset") return " on";
        if (keyword == "bundle_charset") return " UTF-8";
        if (keyword == "drop_file") return " DOOR32.SYS /srv/bbs/node1";
        if (keyword == "caller_name") return " alias";
        if (keyword == "raw_socket") return " on";
        if (keyword == "security_level") return " 0-9 Normal";
        if (keyword == "lock_keys") return " 18";
        if (keyword.starts_with("reply_") && keyword.ends_with("_limit")) return " 4096";
        if (keyword == "fido_address") return " 2:250/1.7";
        return " Normal 7 :x";
    };
    for (const ControlKeyword& entry : kControlKeywords) {
        const std::string_view keyword = entry.name;
        DoorSettings settings;
        std::string upper(keyword);
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        parse_control_line(settings, upper + words_for(keyword), {});
        // A second security_level line of the same levels would overlap the first.
        if (keyword == "security_level") settings.drop_file.security_levels.clear();
        parse_control_line(settings, std::string(keyword) + words_for(keyword), {});
    }
    DoorSettings settings;
    EXPECT_EXIT(
        {
            kz::testing::stdout_to_stderr();
            parse_control_line(settings, "call_logs x", {});
        },
        ::testing::ExitedWithCode(255), "Unknown key word 'call_logs' in KZ.CTL");
}

}  // namespace
}  // namespace kz::door
