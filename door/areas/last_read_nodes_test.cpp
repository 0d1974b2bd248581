// Many nodes padding and writing one last-read file at once, as real processes: each node
// reads its pointer (which extends a short file up to its word) and then stores its own word.
// No node's word may be lost to another node's padding.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bbs/message_base.h"
#include "common/le_codec.h"
#include "door/areas/caller_last_read.h"
#include "door/call/door_run.h"
#include "platform/faults.h"
#include "testsupport/fake_line.h"
#include "testsupport/test_support.h"

namespace kz::door {
namespace {

using kz::testing::read_bytes;
using kz::testing::TempDir;
using kz::testing::write_bytes;

constexpr int kNodes = 24;
constexpr int kRounds = 12;

// Node i's slot: nodes with higher slots pad across the words of nodes with lower ones.
std::uint16_t slot_of(int node) {
    return static_cast<std::uint16_t>(3 + node * 5);
}

// Forks one process per node; each waits at a gate until all are forked, then reads and
// writes its word of the area's last-read file. Returns the nodes' exit codes.
std::vector<int> run_nodes(const std::string& area) {
    kz::testing::StartGate gate;
    if (!gate.ready()) return {};
    std::vector<pid_t> children;
    for (int node = 0; node < kNodes; ++node) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            gate.wait();
            AreaScan scan;
            scan.highest = 32767;
            const int read = read_lastread(area, slot_of(node), scan);
            const int wrote =
                write_lastread(area, slot_of(node), static_cast<std::int16_t>(1000 + node));
            ::_exit(read == kLastReadRead && wrote == 1 ? 0 : 1);
        }
        children.push_back(pid);
    }
    gate.open();  // lets every node go at once
    return kz::testing::exit_codes_of(children);
}

TEST(LastReadNodes, EveryNodesWordSurvivesTheOthersPadding) {
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TempDir area;
        write_bytes(area.file("LASTREAD.BBS"), "");
        const std::vector<int> codes = run_nodes(area.path());
        ASSERT_EQ(static_cast<std::size_t>(kNodes), codes.size());
        for (int node = 0; node < kNodes; ++node) EXPECT_EQ(0, codes[node]) << "node " << node;
        const std::string bytes = read_bytes(area.file("LASTREAD.BBS"));
        ASSERT_EQ(static_cast<std::size_t>(slot_of(kNodes - 1)) * 2 + 2, bytes.size());
        for (int node = 0; node < kNodes; ++node) {
            const std::size_t at = static_cast<std::size_t>(slot_of(node)) * 2;
            const int stored = get_i16(
                ConstByteSpan(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                at);
            EXPECT_EQ(1000 + node, stored) << "node " << node;
        }
    }
}

// A local run whose caller has slot 6, and an area scan of 100 messages with a pointer of 55
// that the read replaces.
struct SlotSixRead {
    SlotSixRead() {
        run.line.local_mode = true;
        run.line.console = &console;
        run.caller.record.lastread_slot = 6;
        scan.highest = 100;
        scan.last_read = 55;
    }
    kz::testing::FakeConsole console;
    DoorRun run;
    AreaScan scan;
};

// A file that cannot be extended gives pointer 0 and stays as it was; the sysop is told on
// the console.
TEST(LastReadNodes, AFileThatCannotBeExtendedIsReported) {
    TempDir area;
    write_bytes(area.file("LASTREAD.BBS"), "ab");
    SlotSixRead read;
    {
        platform::FailCallsOn full(platform::kFaultResize, "LASTREAD.BBS", ENOSPC);
        platform::ScopedFaultPlan plan(full);
        EXPECT_EQ(kLastReadNotExtended,
                  read_lastread(read.run.line, read.run.caller, area.path(), read.scan));
    }
    EXPECT_EQ(0, read.scan.last_read);
    EXPECT_EQ("ab", read_bytes(area.file("LASTREAD.BBS")));
    EXPECT_EQ("\r\nCan't extend " + area.file("LASTREAD.BBS") + "\r\n", read.console.screen);
}

// On a file system that cannot extend a file by allocation, the zeros are written at the end;
// a write that fails there is reported as a file that cannot be extended, and the pointer is 0.
TEST(LastReadNodes, WithoutAllocationTheZerosAreWrittenOrTheFailureReported) {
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
            EXPECT_EQ(c.result,
                      read_lastread(read.run.line, read.run.caller, area.path(), read.scan));
        }
        EXPECT_EQ(0, read.scan.last_read);
        EXPECT_EQ(c.file, read_bytes(area.file("LASTREAD.BBS")));
        EXPECT_EQ(c.console, read.console.screen);
    }
}

}  // namespace
}  // namespace kz::door
