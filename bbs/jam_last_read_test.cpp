#include "bbs/jam_last_read.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bbs/jam_base.h"
#include "platform/file.h"
#include "platform/record_lock.h"
#include "testsupport/crashmail_run.h"
#include "testsupport/fido_packet.h"
#include "testsupport/test_support.h"

namespace kz::door {
namespace {

using kz::testing::Crashmail;
using kz::testing::FidoAddress;
using kz::testing::PacketMessage;
using kz::testing::read_bytes;
using kz::testing::TempDir;
using kz::testing::write_bytes;

// The format's CRC of "sample caller" and of "ann other" (the names lower-cased), worked out
// apart from the code: the CRC-32 of the bytes without its final inversion.
constexpr std::uint32_t kSampleCallerCrc = 0x7824E400;
constexpr std::uint32_t kAnnOtherCrc = 0x54D03C8C;

// One .jlr record as the bytes give it, read by the test itself.
struct Pointers {
    std::uint32_t crc, user_id, last_read, high_read;
    bool operator==(const Pointers&) const = default;
};

std::uint32_t le32(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

std::string le32_bytes(std::uint32_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
            static_cast<char>(v >> 24)};
}

std::string record_bytes(const Pointers& p) {
    return le32_bytes(p.crc) + le32_bytes(p.user_id) + le32_bytes(p.last_read) +
           le32_bytes(p.high_read);
}

std::vector<Pointers> records_of(const std::string& file) {
    std::string bytes = read_bytes(file);
    EXPECT_EQ(0u, bytes.size() % 16) << file;
    std::vector<Pointers> records;
    for (std::size_t at = 0; at + 16 <= bytes.size(); at += 16)
        records.push_back(
            {le32(bytes, at), le32(bytes, at + 4), le32(bytes, at + 8), le32(bytes, at + 12)});
    return records;
}

TEST(JamLastReadMatch, TheCallersRecordByCrcAndIdOrByItsIdAlone) {
    const std::uint32_t crc = jam_name_crc("Sample Caller");
    ASSERT_EQ(kSampleCallerCrc, crc);
    const JamLastRead exact{crc, 7, 1, 1};
    const JamLastRead other_crc_same_id{0x12345678, 7, 2, 2};
    const JamLastRead same_crc_other_id{crc, 8, 3, 3};
    struct Case {
        const char* what;
        std::vector<JamLastRead> records;
        std::optional<std::size_t> found;
    };
    const Case cases[] = {
        {"none", {}, std::nullopt},
        {"CRC and id", {same_crc_other_id, exact}, 1},
        {"CRC and id before the id alone", {other_crc_same_id, exact}, 1},
        {"the one record of the id, its CRC another's", {same_crc_other_id, other_crc_same_id}, 1},
        {"two records of the id, neither with the CRC",
         {other_crc_same_id, JamLastRead{0x0BADF00D, 7, 0, 0}},
         std::nullopt},
        {"the CRC alone", {same_crc_other_id}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.found, find_jam_last_read(c.records, "Sample Caller", 7)) << c.what;
}

const FidoAddress kBoard{2, 200, 1, 0};
const FidoAddress kUplink{2, 200, 2, 0};

// A JAM base that crashmail tossed two messages into, with no last-read record yet.
class JamPointerBase : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!Crashmail::installed()) GTEST_SKIP() << "crashmail is not installed";
        Crashmail tosser(dir_.file("crashmail"), kBoard, kUplink, {{"CHAT", true, base_}});
        std::vector<PacketMessage> messages;
        for (int serial = 1; serial <= 2; ++serial) {
            PacketMessage m;
            m.area = "CHAT";
            m.from = "Bob Writer";
            m.to = "All";
            m.subject = "Number " + std::to_string(serial);
            m.body = "Text\r";
            m.msgid = "2:200/2 " + std::to_string(20000000 + serial);
            messages.push_back(m);
        }
        const kz::testing::ProcessResult run =
            tosser.toss(kz::testing::fido_packet(kUplink, kBoard, messages));
        ASSERT_EQ(0, run.exit_code) << run.out << run.err;
        ASSERT_TRUE(kz::testing::exists(base_ + ".jhr"));
        if (kz::testing::exists(jlr_)) {
            ASSERT_EQ("", read_bytes(jlr_));
        }
    }

    int store(const std::string& name, std::uint32_t id, std::uint32_t last, std::uint32_t high) {
        std::string problem;
        const int result = store_jam_last_read(base_, name, id, last, high, problem);
        EXPECT_EQ(result == kJamStored || result == kJamNothingStored, problem.empty()) << problem;
        problem_ = problem;
        return result;
    }

    TempDir dir_;
    std::string base_ = dir_.file("chat");
    std::string jlr_ = base_ + ".jlr";
    std::string problem_;
};

TEST_F(JamPointerBase, NewCallersAreAppendedAndKnownOnesUpdatedInPlace) {
    ASSERT_EQ(kJamStored, store("Sample Caller", 7, 1, 2));
    EXPECT_EQ((std::vector<Pointers>{{kSampleCallerCrc, 7, 1, 2}}), records_of(jlr_));
    ASSERT_EQ(kJamStored, store("Ann Other", 9, 2, 2));
    ASSERT_EQ(kJamStored, store("SAMPLE CALLER", 7, 2, 2));
    EXPECT_EQ((std::vector<Pointers>{{kSampleCallerCrc, 7, 2, 2}, {kAnnOtherCrc, 9, 2, 2}}),
              records_of(jlr_));

    // The BBS's reader finds what the door stored.
    JamBase jam;
    ASSERT_EQ(kJamRead, jam.open(base_)) << jam.problem();
    std::vector<JamLastRead> records;
    ASSERT_EQ(kJamRead, jam.read_last_reads(records));
    const std::optional<std::size_t> ann = find_jam_last_read(records, "ann other", 9);
    ASSERT_TRUE(ann.has_value());
    EXPECT_EQ(2u, records[*ann].last_read);
}

// A record another program keyed by a CRC of its own keeps its key; only the pointers change.
TEST_F(JamPointerBase, ARecordWithAnotherCrcKeepsItsKey) {
    const Pointers foreign{0xCAFEBABE, 7, 1, 1};
    const Pointers neighbour{kAnnOtherCrc, 9, 1, 1};
    write_bytes(jlr_, record_bytes(neighbour) + record_bytes(foreign));
    ASSERT_EQ(kJamStored, store("Sample Caller", 7, 2, 2));
    EXPECT_EQ((std::vector<Pointers>{neighbour, {0xCAFEBABE, 7, 2, 2}}), records_of(jlr_));
}

TEST_F(JamPointerBase, NothingIsWrittenWhereItCannotBeSound) {
    // A .jlr that ends inside a record.
    const std::string damaged = record_bytes({kAnnOtherCrc, 9, 1, 1}) + "half";
    write_bytes(jlr_, damaged);
    EXPECT_EQ(kJamDamaged, store("Sample Caller", 7, 2, 2));
    EXPECT_NE(problem_.find("chat.jlr: its length (20 bytes) is no whole number of 16-byte"),
              std::string::npos)
        << problem_;
    EXPECT_EQ(damaged, read_bytes(jlr_));

    // A base with no header file: no base, and no .jlr made for it.
    std::string problem;
    EXPECT_EQ(kJamNothingStored,
              store_jam_last_read(dir_.file("none"), "Sample Caller", 7, 1, 1, problem));
    EXPECT_FALSE(kz::testing::exists(dir_.file("none.jlr")));
}

// A second process that holds the base's lock: it takes the lock, says so on a pipe, and gives
// it up (ending) after `hold_ms`, or when killed. Its exit code says whether .jlr was still
// without records when it let go.
struct LockHolder {
    pid_t pid = -1;

    LockHolder(const std::string& base, const std::string& jlr, int hold_ms) {
        int ready[2];
        if (::pipe(ready) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            const int fd = platform::open_file(base + ".jhr", platform::Access::read_write,
                                               platform::Create::never);
            if (fd < 0 || platform::lock_record(fd, 0, 1) != platform::RecordLock::held) ::_exit(2);
            if (::write(ready[1], "L", 1) != 1) ::_exit(3);
            ::usleep(static_cast<useconds_t>(hold_ms) * 1000);
            ::_exit(kz::testing::exists(jlr) && !read_bytes(jlr).empty() ? 1 : 0);
        }
        ::close(ready[1]);
        char said = 0;
        if (::read(ready[0], &said, 1) != 1) pid = -1;
        ::close(ready[0]);
    }

    int wait() const {
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

TEST_F(JamPointerBase, AWriterWaitsForTheLockAndGivesUpAtTheBound) {
    {
        // Held for a while: the pointers are stored once the holder let go, not before.
        const LockHolder holder(base_, jlr_, 400);
        ASSERT_GT(holder.pid, 0);
        EXPECT_EQ(kJamStored, store("Sample Caller", 7, 2, 2));
        EXPECT_EQ(0, holder.wait()) << "stored while the lock was held";
        EXPECT_EQ((std::vector<Pointers>{{kSampleCallerCrc, 7, 2, 2}}), records_of(jlr_));
    }
    {
        // Held past the bound (its seconds passing a hundred times faster): nothing stored.
        const LockHolder holder(base_, jlr_, 60'000);
        ASSERT_GT(holder.pid, 0);
        {
            const kz::testing::ScopedScaledClock fast(100);
            EXPECT_EQ(kJamLockBusy, store("Sample Caller", 7, 3, 3));
        }
        EXPECT_NE(problem_.find("chat.jhr stayed locked by another program for 5 seconds"),
                  std::string::npos)
            << problem_;
        ::kill(holder.pid, SIGKILL);
        EXPECT_EQ(128 + SIGKILL, holder.wait());
        EXPECT_EQ((std::vector<Pointers>{{kSampleCallerCrc, 7, 2, 2}}), records_of(jlr_));
    }
}

// The lock is the one the tosser takes: crashmail tossing into the base waits while a door
// holds it.
TEST_F(JamPointerBase, TheTosserWaitsForTheSameLock) {
    const std::string index = base_ + ".jdx";
    const std::size_t before = read_bytes(index).size();
    // The holder ends with 0 when the index had not grown by the time it let go.
    int ready[2];
    ASSERT_EQ(0, ::pipe(ready));
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::close(ready[0]);
        const int fd = platform::open_file(base_ + ".jhr", platform::Access::read_write,
                                           platform::Create::never);
        if (fd < 0 || platform::lock_record(fd, 0, 1) != platform::RecordLock::held) ::_exit(2);
        if (::write(ready[1], "L", 1) != 1) ::_exit(3);
        ::usleep(1'500'000);
        ::_exit(read_bytes(index).size() == before ? 0 : 1);
    }
    ::close(ready[1]);
    char said = 0;
    ASSERT_EQ(1, ::read(ready[0], &said, 1));
    ::close(ready[0]);
    Crashmail tosser(dir_.file("crashmail"), kBoard, kUplink, {{"CHAT", true, base_}});
    PacketMessage m;
    m.area = "CHAT";
    m.from = "Carl Late";
    m.to = "All";
    m.subject = "Third";
    m.body = "Text\r";
    m.msgid = "2:200/2 20000003";
    const kz::testing::ProcessResult run =
        tosser.toss(kz::testing::fido_packet(kUplink, kBoard, {m}));
    EXPECT_EQ(0, run.exit_code) << run.out << run.err;
    const std::vector<int> codes = kz::testing::exit_codes_of({holder});
    EXPECT_EQ(0, codes[0]) << "the tosser wrote while the lock was held";
    EXPECT_EQ(before + 8, read_bytes(index).size());
}

// Nodes storing pointers at once, each for many callers of its own (each a new record, then
// an update of it), lose none of them.
TEST_F(JamPointerBase, NodesStoringAtOnceLoseNoPointer) {
    constexpr std::uint32_t kNodes = 6;
    constexpr std::uint32_t kCallers = 60;
    const auto name_of = [](std::uint32_t node, std::uint32_t caller) {
        return "Caller " + std::to_string(node) + "-" + std::to_string(caller);
    };
    kz::testing::StartGate gate;
    ASSERT_TRUE(gate.ready());
    std::vector<pid_t> nodes;
    for (std::uint32_t node = 0; node < kNodes; ++node) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            gate.wait();
            std::string problem;
            for (std::uint32_t round = 1; round <= 2; ++round)
                for (std::uint32_t caller = 0; caller < kCallers; ++caller)
                    if (store_jam_last_read(base_, name_of(node, caller), node * 1000 + caller,
                                            round, caller, problem) != kJamStored)
                        ::_exit(1);
            ::_exit(0);
        }
        ASSERT_GT(pid, 0);
        nodes.push_back(pid);
    }
    gate.open();
    EXPECT_EQ(std::vector<int>(kNodes, 0), kz::testing::exit_codes_of(nodes));
    std::vector<Pointers> records = records_of(jlr_);
    std::sort(records.begin(), records.end(),
              [](const Pointers& a, const Pointers& b) { return a.user_id < b.user_id; });
    std::vector<Pointers> expected;
    for (std::uint32_t node = 0; node < kNodes; ++node)
        for (std::uint32_t caller = 0; caller < kCallers; ++caller)
            expected.push_back(
                {jam_name_crc(name_of(node, caller)), node * 1000 + caller, 2, caller});
    EXPECT_EQ(expected.size(), records.size());
    EXPECT_TRUE(expected == records);
}

}  // namespace
}  // namespace kz::door
