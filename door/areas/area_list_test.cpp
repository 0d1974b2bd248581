// The caller's list of areas over a real area file.
#include "door/areas/area_list.h"

#include <gtest/gtest.h>

#include "door/testing/door_test_support.h"

namespace kz::door {
namespace {

using kz::testing::TempDir;
using kz::testing::write_bytes;
using test::area;
using test::area_file;
using test::kErase11;
using test::shown_text;
using AreaListRun = test::LocalRun;

// With a page of 2, areas 10 and 7 (hidden by privilege 9) fill the count, and 2 (hidden by lock
// 0x02) brings the prompt. That record does not count for the next page: AB and 1 fit in it, so
// the single "y" is enough.
TEST(ShowAreaList, ListsVisibleAreasInFileOrderCountingHiddenOnes) {
    TempDir dir;
    write_bytes(dir.file("kz_area.dat"), area_file({area("10"), area(" 7", 9), area(" 2", 0, 0x02),
                                                    area("AB"), area(" 1")}));
    AreaListRun list(dir, "y", 2);
    show_area_list(list.run.line, list.run.areas, list.run.paths.area_file_path,
                   list.run.caller.record.privilege, list.run.caller.record.keys);
    // Two records only count; the third read (hidden or not) brings the prompt.
    EXPECT_EQ(
        "\r\n # Description\r\n\r\n"
        "10 Area 10\r\n"
        "More [Y/n]?" +
            kErase11 +
            "AB Area AB\r\n"
            " 1 Area  1\r\n",
        shown_text(list.console));
    // Area 1 is last in the file though it would sort first by name, so this also shows that the
    // list follows the file.
    EXPECT_EQ(" 1", list.run.areas.current_area.name);
}

// With a page of 1 the second record brings the prompt. Area 11 has been read by then but is not
// printed, and the pass stops before it gets to the trailing piece "short".
TEST(ShowAreaList, NAtThePromptEndsTheList) {
    TempDir dir;
    write_bytes(dir.file("kz_area.dat"),
                area_file({area("10"), area("11"), area("12"), area("13")}) + "short");
    AreaListRun list(dir, "n", 1);
    show_area_list(list.run.line, list.run.areas, list.run.paths.area_file_path,
                   list.run.caller.record.privilege, list.run.caller.record.keys);
    EXPECT_EQ(
        "\r\n # Description\r\n\r\n"
        "10 Area 10\r\n"
        "More [Y/n]?" +
            kErase11,
        shown_text(list.console));
    // The flag is still set after the list returns, so a caller of show_area_list can tell that N
    // ended it.
    EXPECT_TRUE(list.run.line.more_stopped);
}

// Without records the callback never runs, so no prompt comes and the run needs no key.
TEST(ShowAreaList, AnEmptyFileShowsTheHeadingOnly) {
    TempDir dir;
    write_bytes(dir.file("kz_area.dat"), "");
    AreaListRun list(dir, "", 22);
    show_area_list(list.run.line, list.run.areas, list.run.paths.area_file_path,
                   list.run.caller.record.privilege, list.run.caller.record.keys);
    EXPECT_EQ("\r\n # Description\r\n\r\n", shown_text(list.console));
}

// No area file is written to the directory, so the open fails. The report is the whole output: the
// function returns before it clears the screen or prints the heading. The "!" and the key prompt
// come from report_problem, not from kAreaFileOpenText.
TEST(ShowAreaList, AFileThatCannotBeOpenedIsReportedAndTheCallGoesOn) {
    TempDir dir;
    AreaListRun list(dir, "x", 22);
    show_area_list(list.run.line, list.run.areas, list.run.paths.area_file_path,
                   list.run.caller.record.privilege, list.run.caller.record.keys);
    EXPECT_EQ("Trouble openning KZ's area file for reading, " + dir.file("kz_area.dat") +
                  "!\r\n\r\n\r\nPress a key to continue.\r\n",
              shown_text(list.console));
}

}  // namespace
}  // namespace kz::door
