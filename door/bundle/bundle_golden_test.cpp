// The bundle and the caller's screen, byte for byte, for one small base exported for a caller
// without ANSI and for one with it. The expected files are in door/bundle/testdata/; with
// KZ_REGENERATE_GOLDENS=1 in the environment the tests write them instead (read them before
// committing: they are what the caller gets).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "door/testing/bundle_test_fixture.h"
#include "door/testing/door_test_support.h"

namespace kz::door {
namespace {

using namespace std::string_literals;
using testing::BundleFixture;
using testing::StoredMessage;

constexpr std::uint16_t kPrivate = kMsgAttrPrivate;

// Local area 1 (all new mail, pointer at 1): a message with kludges, an area tag and SEEN-BY
// lines; a reply with a long line and a word too long for a line; a private message to
// others; a private one to the caller's name in capitals; numbers 5, 7 and 8 missing.
// EchoMail area 2 (all new mail): only private messages to others, so only its notice.
// Matrix area 3 (personal mail only): by the caller in small letters, to the caller in
// capitals, and one to All that stays out. Local area 4: nothing new, no trace.
void build_base(BundleFixture& base, const std::string& include) {
    base.add_area("1", "Local chat for everyone", 0, "1");
    base.add_area("2", "Echo of the world", kAreaAttrEchomail, "2");
    base.add_area("3", "Netmail", kAreaAttrNetmail, "3");
    base.add_area("4", "Quiet corner", 0, "4");
    base.set_lastread("1", 1);
    base.set_lastread("4", 2);

    base.add_message("1", {1, "Joe Writer", "All", "Seen before", 0, 0, "Old news\r"});
    base.add_message("1", {2, "Joe Writer", "All", "Offline readers?", 0, 0,
                           "AREA:LOCAL\r\x01MSGID: 1:2/3 4\rDoes anyone use one?\r"
                           "Tell me.\r\rSEEN-BY: 1/2 3\r\x01PATH: 1/2\r\0"s});
    base.add_message(
        "1", {3, "Sam Caller", "Joe Writer", "Re: Offline readers?", 0, 2,
              std::string("I do. It is the one thing that makes a long-distance call to this "
                          "board worth the money, because every new message comes down at once.\r"
                          "Key: ") +
                  std::string(100, 'x') + "\rBye\0"s});
    base.add_message("1", {4, "Ann Other", "Bob Else", "Just us", kPrivate, 0, "Secret\r\0"s});
    base.add_message("1", {6, "Ann Other", "SAM CALLER", "For you", kPrivate, 0, "Hi Sam\r\0"s});
    base.add_message("1", {9, "Joe Writer", "All", "Last one", 0, 0, "The end"});

    base.add_message("2", {1, "Ann Other", "Bob Else", "Private", kPrivate, 0, "x\r\0"s});
    base.add_message("2", {2, "Bob Else", "Ann Other", "Private too", kPrivate, 0, "y\r\0"s});

    base.add_message("3", {1, "sam caller", "Far Friend", "Hello", 0, 0, "From me\r\0"s});
    base.add_message("3", {2, "Far Friend", "SAM CALLER", "Re: Hello", kPrivate, 1, "To me\r\0"s});
    base.add_message("3", {3, "Far Friend", "All", "To everyone", 0, 0, "Not mine\r\0"s});

    base.add_message("4", {1, "Joe Writer", "All", "Read", 0, 0, "a\r\0"s});
    base.add_message("4", {2, "Joe Writer", "All", "Read too", 0, 0, "b\r\0"s});

    kz::testing::write_bytes(base.run.paths.include_path, include);
    base.select("1", kSelectAll);
    base.select("2", kSelectAll);
    base.select("3", kSelectPersonal);
    base.select("4", kSelectAll);
}

void expect_golden(const std::string& name, const std::string& actual) {
    const std::string path = std::string(KZ_SOURCE_DIR) + "/door/bundle/testdata/" + name;
    const char* regenerate = std::getenv("KZ_REGENERATE_GOLDENS");
    if (regenerate != nullptr && std::string(regenerate) == "1") {
        kz::testing::write_bytes(path, actual);
        return;
    }
    ASSERT_TRUE(kz::testing::exists(path)) << path;
    EXPECT_EQ(kz::testing::read_bytes(path), actual) << "differs from " << path;
}

struct GoldenCase {
    const char* name;
    bool ansi;
    const char* include;  // kz.inc: with a line end after its last line, and without
};

TEST(BundleGolden, BundleAndScreenAreExact) {
    const GoldenCase cases[] = {
        {"plain", false, "Welcome to the mail of the Board.\r\nCall again soon.\r\n"},
        {"ansi", true, "Welcome to the mail of the Board.\r\nNo line end here"},
    };
    for (const GoldenCase& c : cases) {
        SCOPED_TRACE(c.name);
        BundleFixture base(c.ansi);
        build_base(base, c.include);
        EXPECT_EQ(6, base.export_now());
        expect_golden(std::string(c.name) + "_bundle.txt", base.bundle());
        expect_golden(std::string(c.name) + "_screen.txt", base.sent());
        // No bell in any of it; the console has ESC [ K before every CR, the caller only
        // with ANSI.
        EXPECT_EQ(test::shown_text(base.console.screen), test::shown_text(base.sent()));
        EXPECT_EQ(c.ansi, base.sent().find("\x1b[K") != std::string::npos);
    }
}

}  // namespace
}  // namespace kz::door
