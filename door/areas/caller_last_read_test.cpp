// The run's caller's last-read word: what the caller is told of a file that cannot be made, and
// the word written for the run's slot.
#include "door/areas/caller_last_read.h"

#include <gtest/gtest.h>

#include <string>

#include "bbs/last_read.h"
#include "door/call/door_run.h"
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

TEST(ReadLastread, TheRunsCallerIsToldOfAFileThatCannotBeCreated) {
    TempDir dir;
    kz::testing::FakeConsole console;
    DoorRun run;
    run.line.local_mode = true;
    run.line.console = &console;
    run.line.ansi = true;
    run.caller.record.lastread_slot = 4;
    AreaScan scan;
    EXPECT_EQ(kLastReadNotCreated, read_lastread(run.line, run.caller, dir.file("gone\\"), scan));
    EXPECT_EQ(
        "\x1b[0;1;40;31m\x1b[K\r\nCan't open " + dir.file("gone\\LASTREAD.BBS") + "\x1b[K\r\n",
        console.screen);

    console.screen.clear();
    write_bytes(dir.file("LASTREAD.BBS"), "");
    EXPECT_EQ(kLastReadRead, read_lastread(run.line, run.caller, dir.path(), scan));
    EXPECT_EQ(1, write_lastread(run.caller, dir.path(), 77));
    EXPECT_EQ(std::string(8, '\0') + word(77), read_bytes(dir.file("LASTREAD.BBS")));
    EXPECT_EQ("", console.screen);
}

}  // namespace
}  // namespace kz::door
