// Many nodes padding and writing one last-read file at once, as real processes: each node
// reads its pointer (which extends a short file up to its word) and then stores its own word.
// No node's word may be lost to another node's padding.
#include "bbs/last_read.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bbs/message_base.h"
#include "common/le_codec.h"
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

}  // namespace
}  // namespace kz::door
