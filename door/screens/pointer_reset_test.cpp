// Taking mail again over a small dated message base: which pointer each area gets for a
// number of days, what the caller sees, and the dialogue that asks for the days.
#include "door/screens/pointer_reset.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "door/testing/bundle_test_fixture.h"
#include "door/testing/door_test_support.h"
#include "platform/clock.h"
#include "platform/faults.h"

namespace kz::door {
namespace {

using testing::BundleFixture;

// A caller on a remote line whose clock stands at noon (local time) on 20 Dec 2026, with
// areas of dated messages (every message is to All, so the dates alone decide):
//   1       1: 1 Dec, 2: 5 Dec, 3: 13 Dec 11:59:59, 4: 13 Dec 12:00:00 (7 days before
//           now, to the second), 5: 18 Dec
//   2       numbers that do not follow the dates: 10: 1 Dec, 11: 17 Dec, 12: 3 Dec (tossed
//           late), 13: 19 Dec
//   3       no messages
//   4       18: a file shorter than a header, 20: 1 Dec, 21: a date that cannot be read,
//           22: 19 Dec
//   5, 6    one message directory, "shared": 1: 1 Dec, 2: 18 Dec
//   7       for privilege 11 only
class PointerResetTest : public ::testing::Test {
  protected:
    PointerResetTest() {
        base_.clock.clock.set(platform::local_time_seconds(2026, 12, 20, 12, 0, 0));
        base_.run.line.end_time = base_.clock.clock.now() + 3600;
        base_.run.line.lines_per_page = 22;
        base_.add_area("1", "Dated", 0, "1");
        dated("1", 1, "01 Dec 26  10:00:00");
        dated("1", 2, "Sat  5 Dec 26 10:00");
        dated("1", 3, "13 Dec 26  11:59:59");
        dated("1", 4, "13 Dec 26  12:00:00");
        dated("1", 5, "18 Dec 26  10:00:00");
        base_.add_area("2", "Out of order", 0, "2");
        dated("2", 10, "01 Dec 26  10:00:00");
        dated("2", 11, "17 Dec 26  10:00:00");
        dated("2", 12, "03 Dec 26  10:00:00");
        dated("2", 13, "19 Dec 26  10:00:00");
        base_.add_area("3", "Empty", 0, "3");
        base_.add_area("4", "Odd files", 0, "4");
        kz::testing::write_bytes(base_.folder_path("4") + "18.MSG", "too short");
        dated("4", 20, "01 Dec 26  10:00:00");
        dated("4", 21, "sometime last week");
        dated("4", 22, "19 Dec 26  10:00:00");
        base_.add_area("5", "Shared one", 0, "shared");
        base_.add_area("6", "Shared two", 0, "shared", base_.folder_path("shared"));
        dated("shared", 1, "01 Dec 26  10:00:00");
        dated("shared", 2, "18 Dec 26  10:00:00");
        base_.add_area("7", "Sysop only", 0, "7").priv = 11;
        dated("7", 1, "19 Dec 26  10:00:00");
        base_.install_areas();
        base_.port.input.clear();
    }

    void dated(const std::string& folder, int number, const char* date) {
        using namespace std::string_literals;
        testing::StoredMessage message{number, "Ann Other", "All", "Hi", 0, 0, "text\r\0"s};
        message.date = date;
        base_.add_message(folder, message);
    }
    void select_only(const std::vector<std::string>& names) {
        base_.run.profile.selection_count = 0;
        for (const std::string& name : names) base_.select(name, 'A');
    }
    // The reset and its dialogue on this run's pieces.
    void reset(int days) {
        DoorRun& run = base_.run;
        reset_selected_areas(run.line, run.areas, run.paths.area_file_path, run.caller,
                             used_selections(run.profile), run.call_log, days);
    }
    void dialogue() {
        DoorRun& run = base_.run;
        reset_pointers_dialogue(run.line, run.areas, run.paths.area_file_path, run.caller,
                                used_selections(run.profile), run.call_log);
    }
    // What the caller was shown since the last call, ANSI codes and line erases left out.
    std::string shown() {
        std::string text = test::shown_text(base_.port.sent);
        base_.port.sent.clear();
        return text;
    }

    test::DoorMustNotEnd must_not_end_;
    BundleFixture base_;
};

TEST_F(PointerResetTest, ThePointerEachAreaGets) {
    struct Case {
        const char* area;
        const char* folder;
        std::int16_t before;
        int days;
        int after;
        const char* line;
    };
    const Case cases[] = {
        {"1", "1", 5, 30, 0, "Area:  1 #5 -> #0\r\n"},        // every message within the days
        {"1", "1", 5, 12, 2, "Area:  1 #5 -> #2\r\n"},        // from between 5 Dec and 13 Dec
        {"1", "1", 5, 7, 3, "Area:  1 #5 -> #3\r\n"},         // exactly 7 days old is within
        {"1", "1", 5, 1, 5, "Area:  1 #5 (unchanged)\r\n"},   // nothing since the last
        {"1", "1", 1, 12, 1, "Area:  1 #1 (unchanged)\r\n"},  // already before the point
        {"1", "1", 3, 7, 3, "Area:  1 #3 (unchanged)\r\n"},   // already at it
        {"1", "1", 120, 7, 3, "Area:  1 #5 -> #3\r\n"},       // stored above the highest
        {"2", "2", 13, 7, 10, "Area:  2 #13 -> #10\r\n"},     // 11 is the lowest within
        {"2", "2", 13, 2, 12, "Area:  2 #13 -> #12\r\n"},
        {"2", "2", 13, 365, 9, "Area:  2 #13 -> #9\r\n"},
        {"3", "3", 7, 30, 7, "Area:  3 #0 (unchanged)\r\n"},  // no messages: nothing stored
        {"4", "4", 22, 7, 20, "Area:  4 #22 -> #20\r\n"},     // 21's date cannot be read
        {"4", "4", 22, 30, 19, "Area:  4 #22 -> #19\r\n"},    // the short 18 is passed over
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.area) + " " + std::to_string(c.before) + " " +
                     std::to_string(c.days));
        base_.set_lastread(c.folder, c.before);
        const std::string before_file =
            kz::testing::read_bytes(base_.folder_path(c.folder) + "LASTREAD.BBS");
        select_only({c.area});
        reset(c.days);
        EXPECT_EQ(c.after, base_.lastread(c.folder));
        EXPECT_EQ(c.line, shown());
        // An unchanged pointer is not written at all; a moved one changes the caller's word
        // alone.
        const std::string after_file =
            kz::testing::read_bytes(base_.folder_path(c.folder) + "LASTREAD.BBS");
        ASSERT_EQ(before_file.size(), after_file.size());
        EXPECT_EQ(before_file.substr(0, 2), after_file.substr(0, 2));
        if (c.after == c.before) {
            EXPECT_EQ(before_file, after_file);
        }
    }
}

// One pass over several slots: the shared directory's pointer goes back once, the area the
// caller may not see and the area gone from the area file are passed over, every other slot
// still gets its reset.
TEST_F(PointerResetTest, OnePassOverTheSelection) {
    base_.set_lastread("shared", 2);
    base_.set_lastread("2", 13);
    base_.set_lastread("7", 1);
    select_only({"5", "7", "6", "9", "2"});
    base_.port.input.push_back("k");  // the key after the problem report
    base_.run.line.ansi = true;
    reset(7);
    EXPECT_EQ(
        "\x1b[0;1;40;35mArea: \x1b[0;1;40;33m 5 \x1b[0;1;40;36m#2\x1b[0;1;40;32m -> "
        "\x1b[0;1;40;36m#1\x1b[K\r\n"
        "\x1b[0;1;40;35mArea: \x1b[0;1;40;33m 7 \x1b[0;1;40;34m(No access to area..... "
        "skipping)\x1b[K\r\n"
        "\x1b[0;1;40;35mArea: \x1b[0;1;40;33m 6 \x1b[0;1;40;36m#1\x1b[0;1;40;34m (unchanged)"
        "\x1b[K\r\n"
        "\x1b[0;1;40;35mArea: \x1b[0;1;40;33m 9 "
        "\x1b[5;1;40;31mProblem searching KZ area file, please inform your sysop!!\x1b[K\r\n"
        "\x1b[0;1;40;37m\x1b[K\r\n\x1b[K\r\nPress a key to continue.\x1b[K\r\n\x1b[0;0;40;37m"
        "\x1b[0;1;40;35mArea: \x1b[0;1;40;33m 2 \x1b[0;1;40;36m#13\x1b[0;1;40;32m -> "
        "\x1b[0;1;40;36m#10\x1b[K\r\n",
        base_.port.sent);
    EXPECT_EQ(1, base_.lastread("shared"));
    EXPECT_EQ(10, base_.lastread("2"));
    EXPECT_EQ(1, base_.lastread("7"));
    EXPECT_TRUE(base_.port.input.empty());
}

TEST_F(PointerResetTest, APointerThatCannotBeStoredIsReportedAndTheOthersGoOn) {
    base_.set_lastread("1", 5);
    base_.set_lastread("2", 13);
    select_only({"1", "2"});
    base_.port.input.push_back("k");
    int calls = 0;
    {
        platform::FailNthCall fail(platform::kFaultWrite, 1, EIO, "LASTREAD.BBS");
        platform::ScopedFaultPlan plan(fail);
        reset(7);
        calls = static_cast<int>(fail.calls());
    }
    EXPECT_EQ(2, calls);
    EXPECT_EQ(
        "Area:  1 #5 (unchanged)\r\n"
        "Trouble storing your last-read pointer, please inform your sysop!\r\n"
        "\r\n\r\nPress a key to continue.\r\n"
        "Area:  2 #13 -> #10\r\n",
        shown());
    EXPECT_EQ(5, base_.lastread("1"));
    EXPECT_EQ(10, base_.lastread("2"));
}

// A JAM area (the area list's kind jam) is read as a base by its name: its path is never taken
// for a *.MSG directory, so no last-read file of the door's appears there, and with no base
// under that name the caller has no pointer to move. A base that fails its checks is passed
// over with the export's line, and the slots after it go on.
TEST_F(PointerResetTest, AJamAreaIsNeverTakenForAMsgDirectory) {
    base_.add_area("8", "A JAM base", 0, "8").kind = AreaKind::jam;
    dated("8", 1, "19 Dec 26  10:00:00");
    const std::string damaged = base_.folder_path("9") + "chat";
    base_.add_area("9", "A damaged JAM base", 0, "9", damaged).kind = AreaKind::jam;
    kz::testing::write_bytes(damaged + ".jhr", std::string(1024, 'J'));
    kz::testing::write_bytes(damaged + ".jdx", "");
    kz::testing::write_bytes(damaged + ".jdt", "");
    base_.install_areas();
    base_.set_lastread("1", 5);
    select_only({"8", "9", "1"});
    reset(7);
    EXPECT_EQ(
        "Area:  8 #0 (unchanged)\r\n"
        "Area:  9 (Damaged message base.. skipping)\r\n"
        "Area:  1 #5 -> #3\r\n",
        shown());
    EXPECT_FALSE(std::filesystem::exists(base_.folder_path("8") + "LASTREAD.BBS"));
    EXPECT_FALSE(std::filesystem::exists(damaged + ".jlr"));
    EXPECT_EQ(3, base_.lastread("1"));
}

// Many slots page with the More prompt; N hides the rest of the lines but not the reset.
TEST_F(PointerResetTest, TheLinesPageAndNHidesTheRest) {
    base_.run.line.lines_per_page = 2;
    base_.set_lastread("1", 5);
    base_.set_lastread("2", 13);
    base_.set_lastread("4", 22);
    select_only({"3", "1", "2", "4"});
    base_.port.input.push_back("n");
    reset(7);
    EXPECT_EQ("Area:  3 #0 (unchanged)\r\nArea:  1 #5 -> #3\r\nMore [Y/n]?" + test::kErase11,
              shown());
    EXPECT_EQ(10, base_.lastread("2"));
    EXPECT_EQ(20, base_.lastread("4"));
}

TEST(PointerReset, HowTheTypedDaysAreRead) {
    struct Case {
        const char* line;
        int days;
    };
    const Case cases[] = {
        {"7", 7},
        {"1", 1},
        {"365", 365},
        {"  30  ", 30},
        {"\t14", 14},
        {"007", 7},
        {"", 0},
        {"   ", 0},
        {"0", 0},
        {"366", 0},
        {"-7", 0},
        {"+7", 0},
        {"7 days", 0},
        {"7x", 0},
        {"x7", 0},
        {"3 0", 0},
        {"99999999999999999999", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.days, typed_day_count(c.line)) << c.line;
}

TEST_F(PointerResetTest, TheDialogue) {
    base_.set_lastread("1", 5);
    select_only({"1"});
    struct Case {
        const char* typed;
        int after;
        std::string tail;  // what follows the question and the typed line's echo
    };
    const Case cases[] = {
        {"\r", 5, "No pointers changed.\r\n"},
        {"seven\r", 5, "No pointers changed.\r\n"},
        {"400\r", 5, "No pointers changed.\r\n"},
        {"7\r", 3, "\r\nArea:  1 #5 -> #3\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        base_.port.input.push_back(c.typed);
        base_.port.input.push_back("k");
        dialogue();
        const std::string echo(c.typed, std::string(c.typed).size() - 1);
        EXPECT_EQ(
            "\r\n"
            "Take mail again: in each of your selected areas the last-read pointer\r\n"
            "goes back to just before the first message of the last days you name.\r\n\r\n"
            "Number of days (1-365, Enter cancels): " +
                echo + "\r\n" + c.tail + "\r\n\r\nPress a key to continue.\r\n",
            shown());
        EXPECT_EQ(c.after, base_.lastread("1"));
        EXPECT_TRUE(base_.port.input.empty());
    }
    EXPECT_FALSE(base_.run.settings_changed);

    // No area selected: nothing to ask.
    select_only({});
    base_.port.input.push_back("k");
    dialogue();
    EXPECT_EQ(
        "\r\nNo areas are selected, so there are no pointers to set back.\r\n"
        "\r\n\r\nPress a key to continue.\r\n",
        shown());
}

}  // namespace
}  // namespace kz::door
