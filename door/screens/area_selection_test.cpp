// The area selection dialogue over a real area file, with the caller on a scripted line.
#include "door/screens/area_selection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/areas/area_list.h"
#include "door/areas/area_table.h"
#include "door/profiles/profile_store.h"
#include "door/testing/door_test_support.h"

namespace kz::door {
namespace {

using kz::testing::TempDir;
using kz::testing::write_bytes;
using test::area;
using test::area_file;
using test::shown_text;

// The fake clock starts here and the line's end time is set 3600 seconds later, so the caller has
// an hour left in each test.
constexpr kz::platform::TimeSeconds kStart = 1'700'000'000;

// A caller without ANSI on a line, privilege 5 with key bit 1, areas 2, 5, 10, 12, 23, 30, 40, A,
// 100 and the hidden 50 (privilege 9) and 60 (key bit 2).
class AreaSelectionTest : public ::testing::Test {
  protected:
    // The area file must be written before load_area_table reads it, and the line must be set up
    // before it is passed there. Area names fill two characters, so one-digit areas carry a
    // leading space, and the records are deliberately out of order.
    AreaSelectionTest() : clock_(kStart) {
        write_bytes(
            dir_.file("kz_area.dat"),
            area_file({area("40"), area(" 2"), area("10"), area("50", 9), area(" 5"), area("23"),
                       area("30"), area("60", 0, 0x02), area(" A"), area("12"), area("100")}));
        run_.line.port = &port_;
        run_.line.console = &console_;
        run_.line.port_handle = 7;
        run_.line.end_time = kStart + 3600;
        run_.line.lines_per_page = 22;
        run_.caller.record.privilege = 5;
        // Bit 0x01 alone leaves out the 0x02 that area 60 asks for, just as privilege 5 falls
        // short of the 9 on area 50.
        run_.caller.record.keys = 0x01;
        run_.paths.area_file_path = dir_.file("kz_area.dat");
        load_area_table(run_.areas, run_.paths.area_file_path, run_.line);
        select({});
    }
    // The slots in use, as "name kind" pairs.
    void select(const std::vector<AreaSelection>& slots) {
        // Starting a new profile drops the earlier selection, so each call replaces the slots
        // instead of adding to them. The new entries then go in from index 0 in the order given.
        new_profile(run_.profile, "Joe", 0);
        for (const AreaSelection& s : slots)
            run_.profile.profile
                .selections[static_cast<std::size_t>(run_.profile.selection_count++)] = s;
    }
    // Reads the slots in stored order without sorting, so a test can check positions too. Area '
    // 2' with kind 'A' becomes "[ 2A]"; slots past selection_count are left out.
    std::string slots() const {
        std::string out;
        for (int i = 0; i < run_.profile.selection_count; ++i) {
            const AreaSelection& s = run_.profile.profile.selections[static_cast<std::size_t>(i)];
            out += "[" + s.area_name + s.kind + "]";
        }
        return out;
    }
    // The dialogue's steps on this run's pieces.
    void parse(std::string_view typed) {
        parse_area_line(run_.line, run_.areas.area_table, run_.caller.record, run_.profile, typed);
    }
    void show_selected() {
        show_selected_areas(run_.line, run_.areas, run_.paths.area_file_path, run_.profile);
    }
    // What the caller received since the last call.
    std::string sent() {
        // Reading also empties the port and the console, so each comparison covers just the output
        // since the previous call. The text comes from the port, not from the local console.
        std::string out = shown_text(port_.sent);
        port_.sent.clear();
        console_.screen.clear();
        return out;
    }

    // Being the first member, it is built before the others and destroyed after them, so it is in
    // place while the constructor body loads the area table.
    test::DoorMustNotEnd must_not_end_;
    kz::testing::ScopedFakeClock clock_;
    TempDir dir_;
    kz::testing::FakeSerialPort port_;
    kz::testing::FakeConsole console_;
    DoorRun run_;
};

TEST_F(AreaSelectionTest, TheHelpsExampleLine) {
    select({{"40", 'A'}});
    // An item without a suffix is stored as kind 'A' and one with ",P" as 'P'. Area 40 is already
    // selected, so naming it removes it, and its missing suffix plays no part.
    parse("2 5 10,P 23 30,P 40");
    EXPECT_EQ(
        "Area ' 2' added.\r\n"
        "Area ' 5' added.\r\n"
        "Area '10' added.\r\n"
        "Area '23' added.\r\n"
        "Area '30' added.\r\n"
        "Area '40' deselected.\r\n",
        sent());
    // Area 40 held the first slot, so its removal moves the five new areas down by one and keeps
    // the order in which they were typed.
    EXPECT_EQ("[ 2A][ 5A][10P][23A][30P]", slots());
    // Six slots were in use before 40 was removed. Index 5, the one freed at the end, must be
    // marked 'E' and not keep a copy of area 30.
    EXPECT_EQ('E', run_.profile.profile.selections[5].kind);
}

TEST_F(AreaSelectionTest, HowALineIsSplit) {
    struct Case {
        const char* line;
        const char* messages;  // what the caller is sent
        const char* slots;     // afterwards, from none selected
    };
    // A name takes at most two characters, so "123" selects 12 and the 3 is dropped. A suffix
    // counts only directly after the name: in "10 ,P" the space ends the item, and ",P" is then
    // read as an area of its own, ' P'. An unknown or absent letter after the comma gives 'A'.
    // Bytes that cannot stand in a name act as blanks, which is why "-" is reported as an area of
    // two spaces.
    const Case cases[] = {
        {"10 ,P", "Area '10' added.\r\nInvalid area: ' P'\r\n", "[10A]"},
        {"123", "Area '12' added.\r\n", "[12A]"},
        {"-", "Invalid area: '  '\r\n", ""},
        {"10,p", "Area '10' added.\r\n", "[10P]"},
        {"10,", "Area '10' added.\r\n", "[10A]"},
        {"10,X 2,", "Area '10' added.\r\nArea ' 2' added.\r\n", "[10A][ 2A]"},
        {"   ", "Invalid area: '  '\r\n", ""},
        {"   5", "Area ' 5' added.\r\n", "[ 5A]"},
        {"a", "Area ' A' added.\r\n", "[ AA]"},
        {"5 5", "Area ' 5' added.\r\nArea ' 5' deselected.\r\n", ""},
        {"2-5 23", "Area ' 2' added.\r\nArea '23' added.\r\n", "[ 2A][23A]"},
        {"2 -5", "Area ' 2' added.\r\nArea ' 5' added.\r\n", "[ 2A][ 5A]"},
        {"2\t5", "Area ' 2' added.\r\nArea ' 5' added.\r\n", "[ 2A][ 5A]"},
        {"\xE9"
         "5",
         "Invalid area: '  '\r\nArea ' 5' added.\r\n", "[ 5A]"},
        {"2\xE9,P", "Area ' 2' added.\r\nInvalid area: ' P'\r\n", "[ 2A]"},
        {"10", "Area '10' added.\r\n", "[10A]"},  // not 100, which begins with it
        {"1", "Invalid area: ' 1'\r\n", ""},
    };
    for (const Case& c : cases) {
        // Typing a selected area removes it, so a slot left over from the previous case would turn
        // an expected "added" into "deselected".
        select({});
        parse(c.line);
        EXPECT_EQ(c.messages, sent()) << c.line;
        EXPECT_EQ(c.slots, slots()) << c.line;
    }
    // The line end after a line goes to the local console only.
    console_.screen.clear();
    // Area 99 is not in the file, so one message is all that is sent. Port and console are
    // compared directly because sent() returns the port's text and clears both.
    parse("99");
    EXPECT_EQ("Invalid area: '99'\r\n", shown_text(port_.sent));
    EXPECT_EQ("Invalid area: '99'\r\n\r\n", shown_text(console_.screen));
}

TEST_F(AreaSelectionTest, AreasTheCallerMayNotSee) {
    select({{"50", 'A'}});  // selected when the caller's privilege still allowed it
    // Access is checked before the toggle: 50 is selected, yet typing it reports an invalid area
    // and leaves its slot alone. The refusals do not stop the line, so 5 is still added.
    parse("50 60 5");
    EXPECT_EQ("Invalid area: '50'\r\nInvalid area: '60'\r\nArea ' 5' added.\r\n", sent());
    EXPECT_EQ("[50A][ 5A]", slots());
    // With 0x03 the caller also holds bit 0x02, so the same 60 that was refused above is now
    // accepted.
    run_.caller.record.keys = 0x03;
    parse("60");
    EXPECT_EQ("[50A][ 5A][60A]", slots());
}

TEST_F(AreaSelectionTest, AllHundredSlotsInUse) {
    std::vector<AreaSelection> full;
    // Makes 99 distinct names from "a0" to "j8", none of them in the area file. With area 10 as
    // the last entry all 100 slots are taken.
    for (int i = 0; i < 99; ++i)
        full.push_back({std::string(1, char('a' + i / 10)) + char('0' + i % 10), 'A'});
    full.push_back({"10", 'P'});
    select(full);
    // The limit is tested for each item in turn. The first 2 finds 100 slots in use, 10 can still
    // be deselected and leaves 99, the second 2 takes the free slot, and 5 meets a full table
    // again.
    parse("2 10 2 5");
    EXPECT_EQ(
        "All 100 areas are selected; area ' 2' not added.\r\n"
        "Area '10' deselected.\r\n"
        "Area ' 2' added.\r\n"
        "All 100 areas are selected; area ' 5' not added.\r\n",
        sent());
    EXPECT_EQ(100, run_.profile.selection_count);
    // Area 10 was in the last slot, so the 2 added after its removal lands at index 99.
    EXPECT_EQ(" 2", run_.profile.profile.selections[99].area_name);
}

TEST_F(AreaSelectionTest, TheSelectedListIsSortedAndTellsEachKind) {
    // Typed in another order; ZZ has left the area file; X is no kind the door writes.
    select({{"40", 'P'}, {"ZZ", 'A'}, {" 5", 'X'}, {"10", 'A'}});
    // A page longer than the list keeps page breaks out of the expected text, so the single key
    // queued below is left for the pause after the ZZ report.
    run_.line.lines_per_page = 100;
    port_.input.push_back(" ");  // for the report's pause
    show_selected();
    EXPECT_EQ(
        "\r\n"  // the cleared screen
        "\r\nAreas Selected:\r\n"
        "Area:  5 Area  5\r\n(ALL Messages)\r\n\r\n"
        "Area: 10 Area 10\r\n(ALL Messages)\r\n\r\n"
        "Area: 40 Area 40\r\n(Personal Messages Only)\r\n\r\n"
        "Area: ZZ Problem searching KZ area file, please inform your sysop!!\r\n"
        "\r\n\r\nPress a key to continue.\r\n"
        "\r\n",
        sent());
    // The sort changes the stored slots, not just the display; a space sorts before digits, and
    // digits before letters. The unknown kind X is listed as all messages but stays X in the
    // profile.
    EXPECT_EQ("[ 5X][10A][40P][ZZA]", slots());

    select({});
    show_selected();
    EXPECT_EQ("\r\n\r\nAreas Selected:\r\n(None Selected)\r\n\r\n", sent());
}

// The sysop's area list may hold any bytes in a name or description: the caller's screen gets
// none of the control bytes, in the area list and in the list of the selection.
TEST_F(AreaSelectionTest, ControlBytesOfTheAreaFileNeverReachTheLine) {
    AreaRecord odd = area(" 9");
    // The length of 33 is given because the text contains a zero byte, at which a plain literal
    // would end. What follows that byte must not be shown, the tab comes out as a space, and the
    // other control bytes vanish, leaving "[2J" as harmless text.
    odd.desc = std::string("Chat\rroom\n \x1b[2J\a\x7f\tfor all\0 hidden", 33);
    // A control byte in a name shows as a space, so "\a8" is listed as " 8" and keeps its two
    // columns.
    AreaRecord bell = area("\a8");
    bell.desc = "Bell\a\a";
    write_bytes(dir_.file("kz_area.dat"), area_file({odd, bell}));
    // The table in the run still describes the fixture's file, so it has to be loaded again after
    // the file is replaced.
    load_area_table(run_.areas, run_.paths.area_file_path, run_.line);
    select({{" 9", 'A'}});
    run_.line.lines_per_page = 100;
    show_area_list(run_.line, run_.areas, run_.paths.area_file_path, run_.caller.record.privilege,
                   run_.caller.record.keys);
    EXPECT_EQ("\r\n # Description\r\n\r\n 9 Chatroom [2J for all\r\n 8 Bell\r\n", sent());
    show_selected();
    EXPECT_EQ(
        "\r\n\r\nAreas Selected:\r\n"
        "Area:  9 Chatroom [2J for all\r\n(ALL Messages)\r\n\r\n\r\n",
        sent());
}

TEST_F(AreaSelectionTest, TypedLines) {
    const std::string help =
        "\r\nType in area names separated by spaces.\r\n"
        "eg.\r\n"
        "     2 5 10,P 23 30,P 40\r\n\r\n"
        "The above example enables packing of:\r\n"
        "     * ALL messages in areas 2, 5 and 23.\r\n"
        "     * Personal messages to you in areas 10 and 30.\r\n\r\n"
        "     * If area '40' was previously selected, then it\r\n"
        "       will now be toggled off(ie deselected).\r\n\r\n"
        ": ";
    struct Case {
        const char* typed;
        const char* after_help;
        bool changed;
    };
    // The result tells whether a line was typed, not whether a slot changed. A single space names
    // no area and still returns true, while a line rubbed out to nothing counts as empty and
    // returns false.
    const Case cases[] = {
        {"\r", "\r\n", false},
        {"x\b\r", "x\b \b\r\n", false},  // rubbed out: empty
        {" \r", " \r\nInvalid area: '  '\r\n", true},
        {"5\r", "5\r\nArea ' 5' added.\r\n", true},
    };
    for (const Case& c : cases) {
        select({});
        run_.settings_changed = false;
        port_.input.push_back(c.typed);
        run_.settings_changed =
            type_in_areas(run_.line, run_.areas.area_table, run_.caller.record, run_.profile);
        EXPECT_EQ(help + c.after_help, sent()) << c.typed;
        EXPECT_EQ(c.changed, run_.settings_changed) << c.typed;
    }
}

TEST_F(AreaSelectionTest, TheDialogueIgnoresOtherKeys) {
    // "x", "1", the bare return and "z" must leave no trace in the output. "+" opens the typed
    // line that takes "2\r", "l" lists the selection and "q" ends the dialogue.
    for (const char* key : {"x", "1", "\r", "+", "2\r", "l", "z", "q"}) port_.input.push_back(key);
    run_.line.lines_per_page = 100;
    run_.settings_changed = area_selection_dialogue(
        run_.line, run_.areas, run_.paths.area_file_path, run_.caller.record, run_.profile);
    const std::string prompt =
        "[+]Toggle area selections, [A]rea list, [L]ist selected areas, [Q]uit :";
    const std::string got = sent();
    // Finds the end of the help text, so the checks can cover what comes before and after it
    // without repeating it all. Adding 4 skips the two line ends and leaves the ": " prompt.
    const std::size_t help_end = got.find("\r\n\r\n: ");
    ASSERT_NE(std::string::npos, help_end);
    // The 45 is 4 bytes for the two line ends, 39 for the sentence and 2 for its own line end.
    EXPECT_EQ(prompt + "\r\n\r\nType in area names separated by spaces.\r\n",
              got.substr(0, prompt.size() + 45));
    EXPECT_EQ(": 2\r\nArea ' 2' added.\r\n" + prompt +
                  "\r\n"
                  "\r\n\r\nAreas Selected:\r\nArea:  2 Area  2\r\n(ALL Messages)\r\n\r\n\r\n" +
                  prompt + "\r\n",
              got.substr(help_end + 4));
    EXPECT_TRUE(run_.settings_changed);
}

}  // namespace
}  // namespace kz::door
