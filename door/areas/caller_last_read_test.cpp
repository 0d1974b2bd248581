// The caller's last-read word: what the caller is told of a file that cannot be made, what
// the sysop of one that cannot be extended, and the word written for the caller's slot.
#include "door/areas/caller_last_read.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "bbs/last_read.h"
#include "platform/faults.h"
#include "testsupport/fake_line.h"
#include "testsupport/test_support.h"

namespace kz::door {
namespace {

using kz::testing::read_bytes;
using kz::testing::TempDir;
using kz::testing::write_bytes;

std::string word(std::int16_t value) {
    return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

TEST(ReadLastread, TheCallerIsToldOfAFileThatCannotBeCreated) {
    TempDir dir;
    kz::testing::FakeConsole console;
    CallerLine line;
    line.local_mode = true;
    line.console = &console;
    line.ansi = true;
    CallerInfo caller;
    caller.record.lastread_slot = 4;
    AreaScan scan;
    EXPECT_EQ(kLastReadNotCreated, read_lastread(line, caller, dir.file("gone\\"), scan));
    EXPECT_EQ(
        "\x1b[0;1;40;31m\x1b[K\r\nCan't open " + dir.file("gone\\LASTREAD.BBS") + "\x1b[K\r\n",
        console.screen);

    console.screen.clear();
    write_bytes(dir.file("LASTREAD.BBS"), "");
    EXPECT_EQ(kLastReadRead, read_lastread(line, caller, dir.path(), scan));
    EXPECT_EQ(1, write_lastread(caller, dir.path(), 77));
    EXPECT_EQ(std::string(8, '\0') + word(77), read_bytes(dir.file("LASTREAD.BBS")));
    EXPECT_EQ("", console.screen);
}

// A local run whose caller has slot 6, and an area scan of 100 messages with a pointer of 55
// that the read replaces.
struct SlotSixRead {
    SlotSixRead() {
        line.local_mode = true;
        line.console = &console;
        caller.record.lastread_slot = 6;
        scan.highest = 100;
        scan.last_read = 55;
    }
    kz::testing::FakeConsole console;
    CallerLine line;
    CallerInfo caller;
    AreaScan scan;
};

// A file that cannot be extended gives pointer 0 and stays as it was; the sysop is told on
// the console.
TEST(ReadLastread, AFileThatCannotBeExtendedIsReported) {
    TempDir area;
    write_bytes(area.file("LASTREAD.BBS"), "ab");
    SlotSixRead read;
    {
        platform::FailCallsOn full(platform::kFaultResize, "LASTREAD.BBS", ENOSPC);
        platform::ScopedFaultPlan plan(full);
        EXPECT_EQ(kLastReadNotExtended,
                  read_lastread(read.line, read.caller, area.path(), read.scan));
    }
    EXPECT_EQ(0, read.scan.last_read);
    EXPECT_EQ("ab", read_bytes(area.file("LASTREAD.BBS")));
    EXPECT_EQ("\r\nCan't extend " + area.file("LASTREAD.BBS") + "\r\n", read.console.screen);
}

// On a file system that cannot extend a file by allocation, the zeros are written at the end;
// a write that fails there is reported as a file that cannot be extended, and the pointer is 0.
TEST(ReadLastread, WithoutAllocationTheZerosAreWrittenOrTheFailureReported) {
    // Extension by allocation is unsupported on LASTREAD.BBS; its writes fail with
    // `write_error` (0: they work).
    class NoAllocation final : public platform::FaultPlan {
      public:
        explicit NoAllocation(int write_error) : write_error_(write_error) {}
        int fault(platform::FaultPoint point, std::string_view name) override {
            if (!platform::last_component_is(name, "LASTREAD.BBS")) return 0;
            if (point == platform::kFaultResize) return EOPNOTSUPP;
            return point == platform::kFaultWrite ? write_error_ : 0;
        }

      private:
        int write_error_;
    };
    struct Case {
        int write_error;
        int result;
        std::string file;     // LASTREAD.BBS afterwards
        std::string console;  // the sysop's screen
    };
    const std::string padded = "ab" + std::string(10, '\0');  // up to slot 6's word
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "the zeros cannot be written" : "the zeros are written");
        TempDir area;
        write_bytes(area.file("LASTREAD.BBS"), "ab");
        const Case c = full ? Case{ENOSPC, kLastReadNotExtended, "ab",
                                   "\r\nCan't extend " + area.file("LASTREAD.BBS") + "\r\n"}
                            : Case{0, kLastReadRead, padded, ""};
        SlotSixRead read;
        {
            NoAllocation no_allocation(c.write_error);
            platform::ScopedFaultPlan plan(no_allocation);
            EXPECT_EQ(c.result, read_lastread(read.line, read.caller, area.path(), read.scan));
        }
        EXPECT_EQ(0, read.scan.last_read);
        EXPECT_EQ(c.file, read_bytes(area.file("LASTREAD.BBS")));
        EXPECT_EQ(c.console, read.console.screen);
    }
}

}  // namespace
}  // namespace kz::door
