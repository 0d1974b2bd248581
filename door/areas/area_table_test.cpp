#include "door/areas/area_table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "door/call/door_run.h"
#include "door/testing/door_test_support.h"
#include "platform/console.h"
#include "platform/faults.h"
#include "platform/file.h"
#include "testsupport/fake_line.h"
#include "testsupport/test_support.h"

namespace kz::door {
namespace {

using kz::testing::TempDir;
using kz::testing::write_bytes;
using test::area;
using test::area_file;
using test::shown_text;
using AreaListRun = test::LocalRun;

std::vector<std::string> names(const std::vector<AreaTableEntry>& table) {
    std::vector<std::string> out;
    for (const AreaTableEntry& e : table) out.push_back(e.name);
    return out;
}

TEST(AreaNames, PadToTwoColumns) {
    EXPECT_EQ(" 7", padded_area_name("7"));
    EXPECT_EQ("10", padded_area_name("10"));
    EXPECT_EQ("ABC", padded_area_name("ABC"));
    EXPECT_EQ("  ", padded_area_name(""));
}

TEST(AreaNames, CompareOverTheFirstNamesLength) {
    EXPECT_EQ(0, compare_area_names(" 7", " 7"));
    EXPECT_EQ(0, compare_area_names("AB", "ABC"));  // a name equals its extensions
    EXPECT_GT(compare_area_names("ABC", "AB"), 0);  // ... but not the other way round
    EXPECT_LT(compare_area_names(" 7", "10"), 0);
    EXPECT_LT(compare_area_names("Z", "a"), 0);
    EXPECT_GT(compare_area_names("\xC4", "z"), 0);  // unsigned bytes
    EXPECT_EQ(0, compare_area_names("", "anything"));
}

TEST(LoadAreaEntries, SortsWholeRecordsByPaddedName) {
    TempDir dir;
    // File order is the BBS's order; the last piece is shorter than a record.
    const std::vector<AreaRecord> records = {area("b "),
                                             area("10"),
                                             area(" 7"),
                                             area("A "),
                                             area(" a"),
                                             area(" 1"),
                                             area("LONGNAME", 3, 5),
                                             area(" Z")};
    write_bytes(dir.file("kz_area.dat"), area_file(records) + std::string(245, 'x'));
    std::vector<AreaTableEntry> table;
    int errors = -1;
    ASSERT_EQ(kAreaFileRead, load_area_entries(dir.file("KZ_AREA.DAT"), table, errors));
    EXPECT_EQ(0, errors);
    EXPECT_EQ((std::vector<std::string>{" 1", " 7", " Z", " a", "10", "A ", "LON", "b "}),
              names(table));
    const AreaTableEntry* longname = find_area(table, "LO");
    ASSERT_NE(nullptr, longname);
    EXPECT_EQ(3, longname->priv);
    EXPECT_EQ(5, longname->lock);
    EXPECT_EQ(6 * 246, longname->offset);

    // The full record comes back by its offset.
    const int fd = platform::open_file(dir.file("kz_area.dat"), platform::Access::read,
                                       platform::Create::never);
    ASSERT_GE(fd, 0);
    AreaRecord record;
    ASSERT_EQ(1, read_area_record(fd, *longname, record));
    EXPECT_EQ("LONGNAME", record.name);
    EXPECT_EQ("Area LONGNAME", record.desc);
    AreaTableEntry beyond = *longname;
    beyond.offset = 8 * 246;  // the short trailing piece
    record.desc = "kept";
    EXPECT_EQ(0, read_area_record(fd, beyond, record));
    EXPECT_EQ("kept", record.desc);
    EXPECT_EQ(0, platform::close_file(fd));
}

TEST(LoadAreaEntries, KeepsMoreThan1296Records) {
    TempDir dir;
    std::vector<AreaRecord> records;
    for (int i = 0; i < 1400; ++i) records.push_back(area("N" + std::to_string(i)));
    write_bytes(dir.file("kz_area.dat"), area_file(records));
    std::vector<AreaTableEntry> table;
    int errors = 0;
    ASSERT_EQ(kAreaFileRead, load_area_entries(dir.file("kz_area.dat"), table, errors));
    ASSERT_EQ(1400u, table.size());
    std::vector<bool> seen(1400, false);
    for (const AreaTableEntry& e : table) {
        ASSERT_EQ(0, e.offset % 246);
        seen.at(static_cast<std::size_t>(e.offset / 246)) = true;
    }
    EXPECT_EQ(std::vector<bool>(1400, true), seen);
}

// Records are read many at a time; where such a read fails they are read again one by one, and
// only a record whose own read fails is missing.
TEST(LoadAreaEntries, AFailedReadIsTriedAgainRecordByRecord) {
    TempDir dir;
    std::vector<AreaRecord> records;
    for (int i = 0; i < 70; ++i) records.push_back(area("A" + std::to_string(i)));
    write_bytes(dir.file("kz_area.dat"), area_file(records));
    // Fails the reads of kz_area.dat whose numbers (counted from 1) it holds.
    class FailReads final : public kz::platform::FaultPlan {
      public:
        explicit FailReads(std::vector<long> numbers) : numbers_(std::move(numbers)) {}
        int fault(kz::platform::FaultPoint point, std::string_view) override {
            if (point != kz::platform::kFaultRead) return 0;
            ++count_;
            return std::find(numbers_.begin(), numbers_.end(), count_) != numbers_.end() ? EIO : 0;
        }

      private:
        std::vector<long> numbers_;
        long count_ = 0;
    };
    struct Case {
        std::vector<long> failing_reads;
        std::size_t entries;
        int errors;
        std::int32_t missing_offset;  // -1: none
    };
    const Case cases[] = {
        {{1}, 70, 0, -1},               // the first 64 records: all read again
        {{1, 2}, 69, 1, 0},             // ... and the first of them fails again
        {{1, 5}, 69, 1, 3 * 246},       // ... or the fourth
        {{2}, 70, 0, -1},               // the last 6 records, read again
        {{2, 3}, 69, 1, 64 * 246},      // ... the first of them failing again
        {{1, 2, 65}, 68, 2, 63 * 246},  // the first and the last of the first 64 fail again
    };
    for (const Case& c : cases) {
        FailReads fail(c.failing_reads);
        kz::platform::set_fault_plan(&fail);
        std::vector<AreaTableEntry> table;
        int errors = 0;
        const int result = load_area_entries(dir.file("kz_area.dat"), table, errors);
        kz::platform::set_fault_plan(nullptr);
        ASSERT_EQ(kAreaFileRead, result);
        EXPECT_EQ(c.entries, table.size()) << c.failing_reads.back();
        EXPECT_EQ(c.errors, errors) << c.failing_reads.back();
        for (const AreaTableEntry& e : table) EXPECT_NE(c.missing_offset, e.offset);
    }
}

TEST(LoadAreaEntries, EmptyAndMissingFiles) {
    TempDir dir;
    std::vector<AreaTableEntry> table = {AreaTableEntry{}};
    int errors = 0;
    write_bytes(dir.file("kz_area.dat"), "");
    EXPECT_EQ(kAreaFileRead, load_area_entries(dir.file("kz_area.dat"), table, errors));
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(nullptr, find_area(table, " 1"));
    EXPECT_EQ(kAreaFileUnopened, load_area_entries(dir.file("none.dat"), table, errors));
}

TEST(FindArea, FindsPaddedKeysAndPrefixes) {
    std::vector<AreaTableEntry> table;
    for (const char* n : {" 1", " 7", "10", "99", "AB", "ABC", "Ab"})
        table.push_back(AreaTableEntry{n, 0, 0, 0});
    for (const char* key : {" 1", " 7", "10", "99", "Ab"}) {
        const AreaTableEntry* e = find_area(table, key);
        ASSERT_NE(nullptr, e) << key;
        EXPECT_EQ(key, e->name);
    }
    EXPECT_EQ(nullptr, find_area(table, "7"));  // an unpadded key is another name
    EXPECT_EQ(nullptr, find_area(table, " 2"));
    EXPECT_EQ(nullptr, find_area(table, "ZZ"));
    EXPECT_EQ(nullptr, find_area(table, "100"));
}

// An exact name wins over the names it begins; without one, the first name in name order that
// begins with the key is taken, wherever the binary search would land.
TEST(FindArea, AnExactNameWinsElseTheFirstInNameOrder) {
    struct Case {
        std::vector<std::string> names;  // sorted
        std::string key;
        std::string found;  // empty: none
    };
    const Case cases[] = {
        {{"10", "100", "101", "102", "103"}, "10", "10"},
        {{" 1", " 9", "10", "100", "11", "12", "13", "14"}, "10", "10"},
        {{"100", "101", "102", "103", "104"}, "10", "100"},
        {{" 1", "AB", "ABA", "ABB", "ABC", "ABD", "AC"}, "AB", "AB"},
        {{" 1", "ABA", "ABB", "ABC", "ABD", "AC"}, "AB", "ABA"},
        {{"A", "AB", "ABC", "B"}, "A", "A"},
        {{"AB", "ABC", "AC", "B"}, "A", "AB"},
        {{"100", "101"}, "1", "100"},
        {{"100", "101"}, "11", ""},
        {{}, " 1", ""},
    };
    for (const Case& c : cases) {
        std::vector<AreaTableEntry> table;
        for (const std::string& n : c.names) table.push_back(AreaTableEntry{n, 0, 0, 0});
        const AreaTableEntry* e = find_area(table, c.key);
        EXPECT_EQ(c.found, e ? e->name : std::string()) << c.key;
    }
}

TEST(AreaAllowed, PrivilegeAndLockBits) {
    struct Case {
        std::int16_t privilege;
        std::uint8_t keys;
        std::int16_t priv;
        std::uint8_t lock;
        bool allowed;
    };
    const Case cases[] = {
        {5, 0, 6, 0, false},         // privilege below
        {6, 0, 6, 0, true},          // equal
        {7, 0, 6, 0, true},          // above
        {-2, 0, -1, 0, false},       // negative caller, higher area
        {-2, 0, -2, 0, true},        // negative, equal
        {-1, 0, -3, 0, true},        // negative, area lower still
        {0, 0, -32768, 0, true},     // lowest possible area
        {10, 0x05, 0, 0x05, true},   // every lock bit held
        {10, 0xFF, 0, 0x81, true},   // more keys than needed
        {10, 0x04, 0, 0x05, false},  // one lock bit missing
        {10, 0x00, 0, 0x80, false},  // top bit missing
        {0, 0x00, 0, 0x00, true},    // no lock demands nothing
        {5, 0x01, 6, 0x01, false},   // keys do not make up for privilege
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.allowed, area_allowed(c.privilege, c.keys, c.priv, c.lock))
            << c.privilege << " " << int(c.keys) << " " << c.priv << " " << int(c.lock);
}

TEST(LoadAreaTable, FillsTheRunsTable) {
    TempDir dir;
    write_bytes(dir.file("kz_area.dat"), area_file({area("10"), area(" 7")}));
    AreaListRun list(dir, "", 22);
    load_area_table(list.run.areas, list.run.paths.area_file_path, list.run.line);
    ASSERT_EQ(2u, list.run.areas.area_count());
    EXPECT_EQ(" 7", list.run.areas.area_table[0].name);
    EXPECT_EQ(246, list.run.areas.area_table[0].offset);
    EXPECT_EQ("", shown_text(list.console));
}

TEST(LoadAreaTable, RecordsThatCannotBeReadAreReportedAndLeftOut) {
    // Three records, of which every read fails: three reports, no entry.
    TempDir dir;
    write_bytes(dir.file("kz_area.dat"), area_file({area("10"), area(" 7"), area(" 1")}));
    platform::FailCallsOn unreadable(platform::kFaultRead, "kz_area.dat", EIO);
    platform::ScopedFaultPlan plan(unreadable);
    std::vector<AreaTableEntry> table;
    int errors = 0;
    ASSERT_EQ(kAreaFileRead, load_area_entries(dir.file("kz_area.dat"), table, errors));
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(3, errors);

    AreaListRun list(dir, "", 22);
    load_area_table(list.run.areas, list.run.paths.area_file_path, list.run.line);
    EXPECT_EQ(0u, list.run.areas.area_count());
    std::string reports;
    for (int i = 0; i < 3; ++i)
        reports += "Trouble reading KZ's area file.!\r\n\r\n\r\nPress a key to continue.\r\n";
    EXPECT_EQ(reports, shown_text(list.console));
}

TEST(LoadAreaTableDeathTest, AFileThatCannotBeOpenedIsFatal) {
    TempDir dir;
    AreaListRun list(dir, "", 22);
    list.run.line.console = nullptr;  // the fatal report then goes to standard output
    EXPECT_EXIT(
        {
            kz::testing::stdout_to_stderr();
            load_area_table(list.run.areas, list.run.paths.area_file_path, list.run.line);
        },
        ::testing::ExitedWithCode(255),
        "Error: Trouble openning KZ's area file for reading, .*kz_area.dat");
}

}  // namespace
}  // namespace kz::door
