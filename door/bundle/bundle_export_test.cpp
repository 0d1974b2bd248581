// The export pass on small bases: which messages go out, where each area's pointer ends, what
// the caller is told, and that a bundle that could not be written stores no pointer.
#include "door/bundle/bundle_export.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "door/bundle/bundle_header.h"
#include "door/bundle/dos_text.h"
#include "door/bundle/message_export.h"
#include "door/testing/bundle_test_fixture.h"
#include "door/text/utf8_text.h"
#include "platform/faults.h"
#include "platform/file.h"

namespace kz::door {
namespace {

using namespace std::string_literals;
using testing::BundleFixture;
using testing::StoredMessage;

constexpr std::uint16_t kPrivate = kMsgAttrPrivate;

const std::string kBanner =
    "\r\n\r\n                   This message bundle is brought to you by:\r\n\r\n"
    "           KZ - Kazoodle for Maximus CBCS\r\n\r\n\r\n\r\n";

bool contains(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

// Public messages numbered first..last in msg/<folder>.
void add_public(BundleFixture& base, const std::string& folder, int first, int last) {
    for (int n = first; n <= last; ++n)
        base.add_message(folder, {n, "Joe Writer", "All", "Note", 0, 0, "Text\r\0"s});
}

// The pointers the pass left pending, by area directory.
std::int16_t pending_value(const BundleFixture& base, const std::string& folder) {
    for (const PendingPointer& entry : base.pending.entries)
        if (entry.area_path == base.folder_path(folder)) return entry.value;
    return -1;
}

TEST(ExportPass, PointersWaitUntilStoredThenTheNextPassFindsNothingNew) {
    BundleFixture base;
    base.add_area("1", "One", 0, "1");
    base.add_area("2", "Two", 0, "2");
    base.set_lastread("1", 1);
    add_public(base, "1", 1, 3);
    add_public(base, "2", 4, 5);
    base.select("1", kSelectAll);
    base.select("2", kSelectAll);

    EXPECT_EQ(4, base.export_now());
    EXPECT_EQ(2u, base.pending.entries.size());
    EXPECT_EQ(3, pending_value(base, "1"));
    EXPECT_EQ(5, pending_value(base, "2"));
    // Nothing stored yet: area 1 keeps its word, area 2's new last-read file holds none.
    EXPECT_EQ(1, base.lastread("1"));
    EXPECT_EQ(-1, base.lastread("2"));

    EXPECT_EQ(2, base.store_pending());
    EXPECT_EQ(3, base.lastread("1"));
    EXPECT_EQ(5, base.lastread("2"));

    base.port.sent.clear();
    EXPECT_EQ(0, base.export_pass());
    EXPECT_TRUE(base.pending.entries.empty());
    EXPECT_FALSE(contains(base.bundle(), "AREA:"));
    EXPECT_EQ(kBanner, base.bundle());
    // kz.inc is missing: the sysop is told, the caller is not.
    EXPECT_TRUE(contains(base.console.screen, kIncludeMissingText));
    EXPECT_FALSE(contains(base.sent(), "Sys Msg"));
    EXPECT_EQ(
        "Area:  1 One\r\n(No new messages....... skipping)\r\n\r\n"
        "Area:  2 Two\r\n(No new messages....... skipping)\r\n\r\n"
        "Exported 0 messages.\r\n",
        base.sent());
}

// The download stores them at once.
TEST(ExportPass, APassThatExportsNothingLeavesThePointersPastWhatItPassedOver) {
    BundleFixture base;
    base.add_area("1", "One", 0, "1");
    base.add_message("1", {2, "Ann Other", "Bob Else", "Ours", kPrivate, 0, "x\r\0"s});
    base.add_message("1", {3, "Bob Else", "Ann Other", "Ours", kPrivate, 0, "y\r\0"s});
    base.select("1", kSelectAll);
    EXPECT_EQ(0, base.export_now());
    ASSERT_EQ(1u, base.pending.entries.size());
    EXPECT_EQ(3, pending_value(base, "1"));
    EXPECT_EQ(1, base.store_pending());
    EXPECT_EQ(3, base.lastread("1"));
    EXPECT_TRUE(contains(base.bundle(), "   [ this area are private.  "));
}

TEST(ExportPass, NoSelectedAreas) {
    BundleFixture base;
    kz::testing::write_bytes(base.run.paths.include_path, "Hello\r\n");
    EXPECT_EQ(0, base.export_now());
    EXPECT_TRUE(base.bundle().ends_with("\r\n\r\n\r\n\r\nHello\r\n"));
    EXPECT_EQ(
        "No active areas in your profile. Please go to the \r\n"
        "Configuration section and select a few areas.\r\n",
        base.sent());
}

TEST(ExportPass, TheLimitStopsInsideTheFirstArea) {
    BundleFixture base;
    base.run.caller.msg_limit = 3;
    base.add_area("1", "One", 0, "1");
    base.add_area("2", "Two", 0, "2");
    add_public(base, "1", 11, 15);
    add_public(base, "2", 1, 2);
    base.set_lastread("1", 10);
    base.select("1", kSelectAll);
    base.select("2", kSelectAll);

    EXPECT_EQ(3, base.export_now());
    EXPECT_EQ(1u, base.pending.entries.size());
    EXPECT_EQ(13, pending_value(base, "1"));
    EXPECT_TRUE(contains(base.bundle(), "#13 "));
    EXPECT_FALSE(contains(base.bundle(), "#14 "));
    EXPECT_FALSE(contains(base.sent(), "Area:  2"));
    EXPECT_TRUE(
        base.sent().ends_with("The sysop has set an upper limit of 3 messages\r\n"
                              "per caller per SESSION in KZ.\r\n\r\n"
                              "Please proceed to download this bundle now.\r\n\r\n"
                              "Come back and bundle the rest of the messages\r\n"
                              "once you've downloaded the first batch of the.\r\n"
                              "messages.\r\n\r\n"
                              "Exported 3 messages.\r\n"));
    EXPECT_EQ(1, base.store_pending());
    EXPECT_EQ(13, base.lastread("1"));
    EXPECT_EQ(-1, base.lastread("2"));
}

// A limit of 0 stops after the first message examined, whether it went out or not.
TEST(ExportPass, LimitZeroStopsAfterTheFirstMessageExamined) {
    struct Case {
        std::uint16_t first_attribute;
        int exported;
    };
    const Case cases[] = {{0, 1}, {kPrivate, 0}};
    for (const Case& c : cases) {
        BundleFixture base;
        base.run.caller.msg_limit = 0;
        base.add_area("1", "One", 0, "1");
        base.add_message("1", {4, "Ann Other", "Bob Else", "First", c.first_attribute, 0, "a"});
        add_public(base, "1", 5, 6);
        base.select("1", kSelectAll);
        EXPECT_EQ(c.exported, base.export_now());
        // The pointer at the end of the pass waits, whether anything went out or not.
        EXPECT_EQ(-1, base.lastread("1"));
        EXPECT_EQ(4, pending_value(base, "1"));
        EXPECT_TRUE(contains(base.sent(), "upper limit of 0 messages"));
    }
}

// The sysop raised the area's privilege, or gave it a lock bit the caller lacks, after the
// caller chose it: the area is passed over and keeps its pointer.
TEST(ExportPass, AnAreaTheCallerMayNoLongerSeeIsPassedOver) {
    BundleFixture base;
    base.add_area("1", "Raised", 0, "1").priv = 11;
    base.add_area("2", "Locked", 0, "2").lock = 0x03;
    base.add_area("3", "Open", 0, "3").lock = 0x01;
    for (const char* folder : {"1", "2", "3"}) {
        add_public(base, folder, 1, 2);
        base.set_lastread(folder, 1);
        base.select(folder, kSelectAll);
    }
    EXPECT_EQ(1, base.export_now());
    EXPECT_EQ(1u, base.pending.entries.size());
    EXPECT_EQ(2, pending_value(base, "3"));
    EXPECT_TRUE(contains(base.sent(), "Area:  1 Raised\r\n(No access to area..... skipping)"));
    EXPECT_TRUE(contains(base.sent(), "Area:  2 Locked\r\n(No access to area..... skipping)"));
    EXPECT_FALSE(contains(base.bundle(), "Raised"));
    EXPECT_FALSE(contains(base.bundle(), "Locked"));
    EXPECT_TRUE(contains(base.bundle(), "| Open "));
    EXPECT_EQ(1, base.store_pending());
    EXPECT_EQ(1, base.lastread("1"));
    EXPECT_EQ(1, base.lastread("2"));
    EXPECT_EQ(2, base.lastread("3"));
}

// A JAM area (the area list's kind jam) is not read as a *.MSG directory: a path that holds no
// base has no messages, no last-read file is read or written there, and the pass goes on.
TEST(ExportPass, AJamAreaIsNotReadAsAMsgDirectory) {
    BundleFixture base;
    base.add_area("1", "Jam", 0, "1").kind = AreaKind::jam;
    base.add_area("2", "Msg", 0, "2");
    for (const char* folder : {"1", "2"}) {
        add_public(base, folder, 1, 2);
        base.select(folder, kSelectAll);
    }
    EXPECT_EQ(2, base.export_now());
    EXPECT_TRUE(contains(base.sent(), "Area:  1 Jam\r\n(No new messages....... skipping)"));
    EXPECT_FALSE(contains(base.bundle(), "| Jam "));
    EXPECT_TRUE(contains(base.bundle(), "| Msg "));
    EXPECT_EQ(1, base.store_pending());
    EXPECT_FALSE(std::filesystem::exists(base.folder_path("1") + "LASTREAD.BBS"));
    EXPECT_FALSE(std::filesystem::exists(base.folder_path("1") + "LASTREAD"));
    EXPECT_EQ(2, base.lastread("2"));
}

// A slot whose area is gone from the table, or whose record the sysop rebuilt during the call
// (cut short, or another area now at its place), is reported; the pass goes on.
TEST(ExportPass, AnAreaThatIsGoneIsReportedAndThePassGoesOn) {
    BundleFixture base;
    base.add_area("1", "One", 0, "1");
    base.add_area("2", "Two", 0, "2");
    base.add_area("3", "Three", 0, "3");
    for (const char* folder : {"1", "2", "3"}) add_public(base, folder, 1, 1);
    base.select("9", kSelectAll);
    base.select("1", kSelectAll);
    base.select("2", kSelectAll);
    base.select("3", kSelectAll);
    base.install_areas();
    // Rebuilt: area 1 renamed at its place, area 3's record cut short.
    base.areas[0].name = " 7";
    base.write_area_file(1);

    EXPECT_EQ(1, base.export_pass());
    EXPECT_EQ(1u, base.pending.entries.size());
    EXPECT_EQ(1, pending_value(base, "2"));
    const std::string missing = "Problem searching KZ area file, please inform your sysop!!";
    for (const char* area : {"Area:  9 ", "Area:  1 ", "Area:  3 "})
        EXPECT_TRUE(contains(base.sent(), area + missing)) << area;
    EXPECT_TRUE(contains(base.sent(), "Area:  2 Two\r\n"));
    EXPECT_TRUE(contains(base.sent(), "Exported 1 messages."));
}

// Two areas of the area file with one message directory (written two ways): the second slot
// starts where the first one's pending pointer stands, so no message goes out twice.
TEST(ExportPass, AreasSharingADirectoryShareTheirPendingPointer) {
    BundleFixture base;
    base.add_area("1", "Personal view", 0, "1");
    base.add_area("2", "Whole view", 0, "1", base.dir.path() + "MSG\\1");
    base.add_message("1", {1, "Joe Writer", "Sam Caller", "For you", 0, 0, "a"});
    base.add_message("1", {2, "Joe Writer", "All", "For all", 0, 0, "b"});
    base.add_message("1", {3, "Joe Writer", "All", "For all", 0, 0, "c"});
    base.select("1", kSelectPersonal);
    base.select("2", kSelectAll);
    EXPECT_EQ(1, base.export_now());
    ASSERT_EQ(1u, base.pending.entries.size());
    EXPECT_EQ(3, base.pending.entries[0].value);
    EXPECT_TRUE(contains(base.sent(), "Area:  2 Whole view\r\n(No new messages"));

    // With a limit, the second slot goes on after the number where the first one stopped.
    BundleFixture limited;
    limited.run.caller.msg_limit = 1;
    limited.add_area("1", "First", 0, "1");
    limited.add_area("2", "Second", 0, "1", limited.folder_path("1"));
    add_public(limited, "1", 1, 3);
    limited.select("1", kSelectAll);
    limited.select("2", kSelectAll);
    limited.select("1", kSelectAll);
    EXPECT_EQ(1, limited.export_now());
    EXPECT_EQ(1, limited.pending.entries.at(0).value);
}

// Records written by strangers: an area path without its separator, a message file shorter
// than its header, heading fields with control bytes, and a slot kind the door never writes.
TEST(ExportPass, AwkwardRecordsAreHandled) {
    BundleFixture base;
    std::string path = base.folder_path("1");
    path.pop_back();  // no separator at the end
    base.add_area("1", "One", 0, "1", path);
    base.add_message("1", {1, "Joe Writer", "All", "First", 0, 0, "a"});
    kz::testing::write_bytes(base.folder_path("1") + "2.MSG", std::string(189, 'z'));
    base.add_message("1", {3, "Joe\rWriter", "All\x1b[2J", "Sub\x8d\tject\x07", 0, 0, "c"});
    base.add_message("1", {4, "Joe Writer", "Ann Other", "Private", kPrivate, 0, "d"});
    base.select("1", 'X');
    EXPECT_EQ(2, base.export_now());
    EXPECT_TRUE(contains(base.sent(), "( Exporting all NEW messages )"));
    const std::string bundle = base.bundle();
    EXPECT_TRUE(contains(bundle, "#1  "));
    EXPECT_FALSE(contains(bundle, "#2  "));
    EXPECT_FALSE(contains(bundle, "zzz"));
    EXPECT_TRUE(contains(bundle,
                         "#3        \r\nFrom    : JoeWriter                                On  "
                         "01 Jan 93  12:00:00\r\nTo      : All[2J\r\nSubject : Sub\tject\r\n"));
    EXPECT_FALSE(contains(bundle, "#4  "));
    EXPECT_EQ(1, base.store_pending());
    EXPECT_EQ(4, base.lastread("1"));
}

TEST(ExportPass, ABundleThatCannotBeCreatedStoresNothing) {
    BundleFixture base;
    base.add_area("1", "One", 0, "1");
    add_public(base, "1", 1, 2);
    base.select("1", kSelectAll);
    base.run.paths.bundle_text_path = base.dir.file("gone/KZ_MSG.TXT");
    EXPECT_EQ(kExportFailed, base.export_now());
    EXPECT_TRUE(base.pending.entries.empty());
    EXPECT_TRUE(contains(base.sent(), std::string(kBundleOpenText) + "!\r\n"));
    EXPECT_FALSE(contains(base.sent(), "Exported"));
    EXPECT_EQ(-1, base.lastread("1"));
}

TEST(ExportPass, AnAreaFileThatCannotBeOpenedFailsBeforeTheBundleIsMade) {
    BundleFixture base;
    base.select("1", kSelectAll);
    EXPECT_EQ(kExportFailed, base.export_pass());  // kz_area.dat was never written
    EXPECT_TRUE(contains(base.sent(), "Trouble openning KZ's area file for reading, " +
                                          base.run.paths.area_file_path + "!\r\n"));
    EXPECT_FALSE(kz::testing::exists(base.run.paths.bundle_text_path));
}

// Every write to the bundle and its close fail in turn: each pass reports the failure,
// returns failed, keeps nothing pending and stores no pointer.
TEST(ExportPass, AFailedBundleWriteStoresNoPointer) {
    BundleFixture base;
    base.add_area("1", "One", 0, "1");
    base.add_area("2", "Two", 0, "2");
    // Enough text for several buffers' worth of writes.
    for (int n = 1; n <= 12; ++n)
        base.add_message("1", {n, "Joe Writer", "All", "Long", 0, 0, std::string(3000, 'w')});
    base.add_message("2", {1, "Ann Other", "Bob Else", "Private", kPrivate, 0, "p"});
    base.set_lastread("1", 0);
    base.select("1", kSelectAll);
    base.select("2", kSelectAll);
    base.install_areas();

    const struct {
        std::uint32_t point;
        int error;
    } failures[] = {{platform::kFaultWrite, ENOSPC},
                    {platform::kFaultWrite, EIO},
                    {platform::kFaultClose, EIO}};
    for (const auto& failure : failures) {
        for (long n = 1;; ++n) {
            platform::FailNthCall plan(failure.point, n, failure.error, "KZ_MSG.TXT");
            base.port.sent.clear();
            base.port.input.assign(4, "k");
            int result = 0;
            {
                platform::ScopedFaultPlan scoped(plan);
                result = base.export_pass();
            }
            if (!plan.fired()) {
                EXPECT_GT(n, 1) << "no call failed";
                break;
            }
            SCOPED_TRACE(n);
            EXPECT_EQ(kExportFailed, result);
            EXPECT_TRUE(base.pending.entries.empty());
            EXPECT_TRUE(contains(base.sent(), std::string(kBundleWriteText) + "!\r\n"));
            EXPECT_FALSE(contains(base.sent(), "Exported"));
            EXPECT_EQ(0, base.lastread("1"));
            EXPECT_EQ(-1, base.lastread("2"));  // the pass would store it at once if it ended
        }
    }
    EXPECT_EQ(12, base.export_pass());
}

// kz.inc as DOS text mode reads it, in pieces of a 250-byte line buffer.
TEST(DosTextLines, ReadsAsDosTextModeDoes) {
    const std::string long_line(249, 'a');
    const struct {
        const char* what;
        std::string text;
        std::vector<std::string> pieces;
    } cases[] = {
        {"CR LF and LF end lines", "one\r\ntwo\nthree\r\n", {"one", "two", "three"}},
        {"last line without an end", "one\r\ntwo", {"one", "two"}},
        {"a CR alone stays", "a\rb\r\r\nc\r", {"a\rb\r", "c\r"}},
        {"Ctrl-Z ends the file", "one\r\ntw\x1ao\r\nthree\r\n", {"one", "tw"}},
        {"empty lines", "\r\n\n\r\nx", {"", "", "", "x"}},
        {"249 characters, then the LF alone", long_line + "\r\nb\r\n", {long_line, "", "b"}},
        {"a longer line in pieces", long_line + "cd\r\n", {long_line, "cd"}},
        {"CR LF across a read", std::string(4095, 'x') + "\r\nz", {}},
        {"empty file", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kz::testing::TempDir dir;
        kz::testing::write_bytes(dir.file("kz.inc"), c.text);
        const int fd = platform::open_file(dir.file("kz.inc"), platform::Access::read,
                                           platform::Create::never);
        ASSERT_GE(fd, 0);
        DosTextLines lines(fd);
        std::vector<std::string> pieces;
        std::string piece;
        while (lines.next(piece) == 1) pieces.push_back(piece);
        EXPECT_EQ(0, platform::close_file(fd));
        if (c.text.size() == 4098) {
            ASSERT_EQ(18u, pieces.size());  // 16 pieces of 249, the rest of the x's, the z
            EXPECT_EQ(std::string(4095 - 16 * 249, 'x'), pieces[16]);
            EXPECT_EQ("z", pieces[17]);
        } else {
            EXPECT_EQ(c.pieces, pieces);
        }
    }
}

// bundle_charset UTF-8: the whole bundle is UTF-8. kz.inc is copied as it is when it is UTF-8
// already, else converted from code page 437; each message, heading and body, from the set its
// CHRS line names.
TEST(ExportPass, AUtf8BundleConvertsEveryText) {
    for (const bool include_in_utf8 : {true, false}) {
        SCOPED_TRACE(include_in_utf8 ? "kz.inc in UTF-8" : "kz.inc in code page 437");
        BundleFixture base(true);
        base.run.settings.bundle_charset = BundleCharset::utf8;
        kz::testing::write_bytes(base.run.paths.include_path, include_in_utf8
                                                                  ? "Grüße vom Board\r\n"
                                                                  : "Gr\x81\xe1"
                                                                    "e vom Board\r\n");
        base.add_area("1", "K\x94ln \xb3 local", 0, "1");
        base.add_message("1", {1, "Ren\xe9", "J\xfcrgen",
                               "Gr\xfc\xdf"
                               "e",
                               0, 0,
                               "\x01"
                               "CHRS: LATIN-1 2\rSch\xf6ne Gr\xfc\xdf"
                               "e\r"});
        base.add_message("1", {2, "J\x94rg", "All", "Plain", 0, 0, "\xda\xc4\xbf\r"});
        base.select("1", kSelectAll);
        base.install_areas();
        EXPECT_EQ(2, base.export_now());
        const std::string bundle = base.bundle();
        EXPECT_TRUE(is_utf8(bundle));
        EXPECT_TRUE(contains(bundle, "Grüße vom Board\r\n"));
        EXPECT_TRUE(contains(bundle, "│ Köln │ local "));
        EXPECT_TRUE(contains(bundle, "From    : René" + std::string(36, ' ') + " On  "));
        EXPECT_TRUE(contains(bundle, "To      : Jürgen\r\nSubject : Grüße\r\n"));
        EXPECT_TRUE(contains(bundle, "Schöne Grüße\r\n"));
        EXPECT_TRUE(contains(bundle, "From    : Jörg" + std::string(36, ' ') + " On  "));
        EXPECT_TRUE(contains(bundle, "┌─┐\r\n"));
    }
}

}  // namespace
}  // namespace kz::door
