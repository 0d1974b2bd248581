// The file kz_area writes, read back by the door's own area loader.
#include <gtest/gtest.h>

#include <string>

#include "door/areas/area_table.h"
#include "door/call/door_run.h"
#include "platform/file.h"
#include "testsupport/maximus_area_file.h"
#include "testsupport/test_support.h"

namespace kz::areaconv {
namespace {

// Every sample area carries kAreaAttrEchomail, which the last check of the test expects back as
// 0x20 in the record's attr.
areaconv::MaximusArea area(const std::string& name, const std::string& path,
                           const std::string& desc, std::int16_t priv, std::uint8_t lock) {
    return {name, path, "", desc, priv, lock, kAreaAttrEchomail};
}

TEST(AreaConverterProgram, TheDoorLoadsTheConvertedFile) {
    testing::TempDir dir;
    const std::string program = dir.file("kz_area");
    testing::copy_file(testing::built_program("tools/areaconv/kz_area"), program);
    // F has no path and is expected to get no record: only 10 and 7 reach the table.
    testing::write_bytes(
        dir.file("AREA.DAT"),
        testing::maximus_area_file(
            {area("10", "d:\\msg\\ten\\", "Ten", 20, 0), area("F", "", "Files only", 0, 0),
             area("7", "d:\\msg\\seven\\", "Seven", 5, 0x81)},
            980));
    testing::ProcessOptions options;
    options.cwd = dir.path();
    ASSERT_EQ(0, testing::run_process({program, "-A"}, options).exit_code);

    door::DoorRun run;
    run.paths.area_file_path = dir.file("kz_area.dat");
    // A kz_area.dat that cannot be opened ends the whole test process here with exit code 255, not
    // just this test.
    door::load_area_table(run.areas, run.paths.area_file_path, run.line);
    ASSERT_EQ(2u, run.areas.area_count());
    EXPECT_EQ(" 7", run.areas.area_table[0].name);  // sorted: the padded 7 before 10
    // Entries are sorted, but offsets keep file order: 10 stands at byte 0 and 7 at 1 * 246, so F
    // left no gap between them.
    EXPECT_EQ(246, run.areas.area_table[0].offset);
    EXPECT_EQ("10", run.areas.area_table[1].name);

    // The key needs its leading blank, since names are compared byte by byte and a bare 7 would
    // match no entry.
    const door::AreaTableEntry* seven = door::find_area(run.areas.area_table, " 7");
    ASSERT_NE(nullptr, seven);
    EXPECT_EQ(5, seven->priv);
    EXPECT_EQ(0x81, seven->lock);
    const int fd = platform::open_file(run.paths.area_file_path, platform::Access::read,
                                       platform::Create::never);
    AreaRecord record;
    // An entry holds no path, description or attribute; these can only come from the record at its
    // offset.
    EXPECT_EQ(1, door::read_area_record(fd, *seven, record));
    EXPECT_EQ(0, platform::close_file(fd));
    EXPECT_EQ("d:\\msg\\seven\\", record.path);
    EXPECT_EQ("Seven", record.desc);
    EXPECT_EQ(0x20, record.attr);
}

}  // namespace
}  // namespace kz::areaconv
