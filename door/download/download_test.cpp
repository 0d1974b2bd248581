// The download command against real scripts: a test CMD.EXE first on PATH records the argument
// vector and standard streams of every script it runs, and does what the test asks of pack.cmd
// (make the archive or not) and dload.cmd (its exit status, or death by a signal). The line
// and console are scripted fakes; the export pass is a fixture that writes a small bundle.
#include "door/download/download.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "door/call/door_run.h"
#include "door/line/caller_io.h"
#include "door/testing/bundle_test_fixture.h"
#include "platform/faults.h"
#include "testsupport/fake_line.h"
#include "testsupport/test_support.h"

namespace kz::door {
namespace {

using kz::testing::exists;
using kz::testing::FakeConsole;
using kz::testing::FakeSerialPort;
using kz::testing::read_bytes;
using kz::testing::ScopedFakeClock;
using kz::testing::TempDir;
using kz::testing::write_bytes;

constexpr kz::platform::TimeSeconds kStart = 1'700'000'000;
constexpr const char* kBundleBytes = "the mail of the pass\r\n";

// $1 is /c, $2 the script, then the script's arguments.
constexpr const char* kRecordingInterpreter = R"sh(#!/bin/sh
input=$(readlink /proc/$$/fd/0)
output=$(readlink /proc/$$/fd/1)
{
  echo ---
  for a in "$@"; do printf '[%s]\n' "$a"; done
  echo "in=$input"
  echo "out=$output"
} >> "$KZ_SCRIPT_LOG"
case "$2" in
  *pack.cmd) if [ -n "$KZ_PACK_MAKES" ]; then cp "$5" "$4"; fi ;;
  *dload.cmd) if [ "$KZ_DLOAD_ENDS" = signal ]; then kill -KILL $$; fi; exit "${KZ_DLOAD_ENDS:-0}" ;;
esac
exit 0
)sh";

// Puts the recording CMD.EXE first on PATH (in `bin_dir`) for the life of the object; it logs
// to `log_path`. pack.cmd makes the archive unless told otherwise.
class ScopedRecordingInterpreter {
  public:
    ScopedRecordingInterpreter(const std::string& bin_dir, const std::string& log_path) {
        kz::testing::make_dir(bin_dir);
        write_bytes(bin_dir + "/CMD.EXE", kRecordingInterpreter);
        ::chmod((bin_dir + "/CMD.EXE").c_str(), 0755);
        const char* path = std::getenv("PATH");
        saved_path_ = path != nullptr ? path : "";
        ::setenv("PATH", (bin_dir + ":" + saved_path_).c_str(), 1);
        ::setenv("KZ_SCRIPT_LOG", log_path.c_str(), 1);
        ::setenv("KZ_PACK_MAKES", "1", 1);
        ::unsetenv("KZ_DLOAD_ENDS");
    }
    ~ScopedRecordingInterpreter() {
        ::setenv("PATH", saved_path_.c_str(), 1);
        for (const char* name : {"KZ_SCRIPT_LOG", "KZ_PACK_MAKES", "KZ_DLOAD_ENDS"})
            ::unsetenv(name);
    }
    // How dload.cmd ends: an exit status, or "signal"; nullptr for status 0.
    static void dload_ends(const char* how) {
        if (how != nullptr) {
            ::setenv("KZ_DLOAD_ENDS", how, 1);
        } else {
            ::unsetenv("KZ_DLOAD_ENDS");
        }
    }

  private:
    std::string saved_path_;
};

struct ScriptCall {
    std::vector<std::string> arguments;  // after CMD.EXE
    std::string input;                   // what descriptor 0 was
    std::string output;                  // what descriptor 1 was
};

std::vector<ScriptCall> logged_calls(const std::string& log_path) {
    std::vector<ScriptCall> calls;
    std::istringstream log(read_bytes(log_path));
    for (std::string line; std::getline(log, line);) {
        if (line == "---") {
            calls.emplace_back();
        } else if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            calls.back().arguments.push_back(line.substr(1, line.size() - 2));
        } else if (line.rfind("in=", 0) == 0) {
            calls.back().input = line.substr(3);
        } else if (line.rfind("out=", 0) == 0) {
            calls.back().output = line.substr(4);
        }
    }
    return calls;
}

bool contains(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

// A text as the console shows it: ESC [ K before every carriage return.
std::string as_shown(const std::string& text) {
    std::string shown;
    for (char ch : text) {
        if (ch == '\r') shown += "\x1b[K";
        shown += ch;
    }
    return shown;
}

class DownloadTest : public ::testing::Test {
  protected:
    DownloadTest() : clock_(kStart), interpreter_(dir_.file("bin"), dir_.file("log")) {
        kz::testing::make_dir(dir_.file("door"));
        kz::testing::make_dir(dir_.file("Export"));
        kz::testing::make_dir(dir_.file("area"));
        write_bytes(dir_.file("area/LASTREAD"), "");  // the caller's slot 0 keeps its word here
        write_bytes(dir_.file("door/pack.cmd"), "exit 0\n");
        write_bytes(dir_.file("door/dload.cmd"), "exit 0\n");
        line_fd_ = ::open(dir_.file("line").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        port_.line_fd = line_fd_;
        run_.line.port = &port_;
        run_.line.console = &console_;
        run_.line.port_handle = 7;
        for (int i = 0; i < 10; ++i) console_.keys.push_back('k');
        run_.line.end_time = kStart + 3600;
        run_.line.lines_per_page = 22;
        run_.options.baud_text = "2400";
        run_.options.baud_rate = 2400;
        // As the control file leaves it: the directory in other letters, ending in '\'.
        run_.settings.export_path = dir_.path() + "EXPORT\\";
        run_.paths.bundle_text_path = run_.settings.export_path + "KZ_MSG.TXT";
        run_.paths.pack_script_path = dir_.file("door/pack.cmd");
        run_.paths.download_script_path = dir_.file("door/dload.cmd");
        choose("Z", "ZIP");
    }
    ~DownloadTest() override { ::close(line_fd_); }

    void choose(const std::string& packer_key, const std::string& extension) {
        choice_.packer_key = packer_key;
        choice_.protocol_key = "Z";
        choice_.protocol_name = "Zmodem";
        choice_.archive_name = "KZ_MSG." + extension;
    }

    // The steps after an export pass that exported `messages` (kExportFailed: a failed pass):
    // the pass's stand-in writes the bundle and leaves one pending pointer, for the caller's
    // word of the area area/. The store is watched where it writes that word: `stores` counts
    // the writes and `stored_before_pause` tells whether the first came before the pause.
    // `faults` (when given) decides the door's file calls meanwhile.
    void deliver(int messages, platform::FaultPlan* faults = nullptr) {
        exported_messages = messages;
        PendingPointers pending;
        const int exported = export_fixture(pending);
        StoreWatch watch(*this, faults);
        platform::ScopedFaultPlan plan(watch);
        deliver_export(run_, choice_, exported, pending);
    }

    int export_fixture(PendingPointers& pending) {
        if (exported_messages >= 0) write_bytes(dir_.file("Export/KZ_MSG.TXT"), kBundleBytes);
        PendingPointer pointer;
        pointer.area_path = dir_.file("area") + "/";
        pointer.value = 5;
        pending.entries = {pointer};
        return exported_messages;
    }

    // Sees every file call of the door and leaves it to `faults` (none: it goes ahead); notes
    // the writes of the area's last-read file.
    class StoreWatch final : public platform::FaultPlan {
      public:
        StoreWatch(DownloadTest& test, platform::FaultPlan* faults)
            : test_(test), faults_(faults) {}
        int fault(platform::FaultPoint point, std::string_view name) override {
            if (point == platform::kFaultWrite && platform::last_component_is(name, "LASTREAD") &&
                test_.stores++ == 0) {
                test_.stored_before_pause = !contains(test_.console_.screen, "Pausing for approx.");
                test_.stored_at_ms = test_.clock_.clock.now_ms();
            }
            return faults_ != nullptr ? faults_->fault(point, name) : 0;
        }

      private:
        DownloadTest& test_;
        platform::FaultPlan* faults_;
    };

    int exported_messages = 0;

    std::vector<ScriptCall> script_calls() const { return logged_calls(dir_.file("log")); }

    std::string pack_script() const { return dir_.file("door/pack.cmd"); }
    std::string dload_script() const { return dir_.file("door/dload.cmd"); }
    std::string archive() const { return dir_.file("Export/KZ_MSG.ZIP"); }
    std::string bundle() const { return dir_.file("Export/KZ_MSG.TXT"); }

    TempDir dir_;
    ScopedFakeClock clock_;
    ScopedRecordingInterpreter interpreter_;
    FakeSerialPort port_;
    FakeConsole console_;
    DoorRun run_;
    DownloadChoice choice_;
    int line_fd_ = -1;
    int stores = 0;
    bool stored_before_pause = false;
    std::int64_t stored_at_ms = 0;
};

TEST_F(DownloadTest, PacksAndSendsWithTheScriptsArgumentVectors) {
    struct Case {
        int port_number;
        std::string baud_text;
        std::vector<std::string> dload_tail;  // after the archive path
    };
    const Case cases[] = {
        {0, "2400", {"1", "2400"}},  // -P0 is the first port
        {2, "38400", {"3", "38400"}},
        {0, "", {"1"}},  // no -B: three arguments
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baud_text);
        ::unlink(dir_.file("log").c_str());
        stores = 0;
        console_.screen.clear();
        run_.options.port_number = c.port_number;
        run_.options.baud_text = c.baud_text;
        deliver(3);

        const std::vector<ScriptCall> calls = script_calls();
        ASSERT_EQ(2u, calls.size());
        EXPECT_EQ((std::vector<std::string>{"/c", pack_script(), "Z", archive(), bundle()}),
                  calls[0].arguments);
        EXPECT_EQ("/dev/null", calls[0].input);
        std::vector<std::string> dload = {"/c", dload_script(), "Z", archive()};
        dload.insert(dload.end(), c.dload_tail.begin(), c.dload_tail.end());
        EXPECT_EQ(dload, calls[1].arguments);
        // The transfer program talks to the caller's line.
        EXPECT_EQ(dir_.file("line"), calls[1].input);
        EXPECT_EQ(dir_.file("line"), calls[1].output);

        EXPECT_EQ(1, stores);
        EXPECT_TRUE(stored_before_pause);
        EXPECT_EQ(kBundleBytes, read_bytes(archive()));
        EXPECT_TRUE(contains(port_.sent, "File Size    : 22 bytes\r\n"));
        EXPECT_TRUE(contains(port_.sent, "Approx. time : 1 minutes"));
        EXPECT_TRUE(contains(port_.sent, kTransferCompletedText));
        EXPECT_FALSE(contains(port_.sent, "waits for your next download"));
        EXPECT_FALSE(port_.suspended);
    }
    // The line was purged once at the end of the pause after each transfer.
    EXPECT_EQ(std::vector<int>(3, 3), port_.purges);
    // The sysop's notes are for the console alone.
    EXPECT_TRUE(contains(console_.screen, "( Sys Msg:  Pausing for approx. 15 seconds."));
    EXPECT_FALSE(contains(port_.sent, "Sys Msg"));
    // Each script had the keyboard and gave it back.
    EXPECT_EQ(6, console_.keyboard_lent);
    EXPECT_EQ(6, console_.keyboard_taken_back);
}

// The pause after the transfer reads the line for 15 seconds and throws away what came,
// answering each Zmodem ZFIN of the caller's receiver (hex or binary, split across reads or
// not) with one "OO"; then it waits for a second of quiet, 5 seconds at most, and purges.
TEST_F(DownloadTest, ThePauseAnswersEveryZfinAndWaitsForQuiet) {
    const std::string hex_zfin =
        "**\x18"
        "B0800000000022d\r\x8a";
    const std::string binary_zfin = std::string(
        "*\x18"
        "A\x08\0\0\0\0",
        8);
    struct Case {
        const char* name;
        std::vector<std::string> after_transfer;  // one entry per poll of the line
        int answers;                              // "OO" sent
        std::int64_t pause_ms;                    // from the transfer's end to the purge
    };
    std::vector<std::string> busy_then_quiet(150 + 20, "x");  // busy 2 s beyond the 15 s
    std::vector<std::string> never_quiet(150 + 100, "x");
    const Case cases[] = {
        {"nothing comes", {}, 0, 16'000},
        {"one hex ZFIN", {hex_zfin}, 1, 16'000},
        {"a ZFIN split over two reads, and another whole",
         {"ab**\x18"
          "B0",
          "800000000022d\r\x8a" + hex_zfin},
         2,
         16'000},
        {"a binary ZFIN among data", {"data" + binary_zfin + "more"}, 1, 16'000},
        {"no ZFIN but alike",
         {"**\x18"
          "B0900000000",
          "*\x18"
          "B1",
          "8"},
         0,
         16'000},
        {"busy past the pause", busy_then_quiet, 0, 18'000},
        {"never quiet", never_quiet, 0, 20'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        port_.sent.clear();
        port_.purges.clear();
        console_.screen.clear();
        console_.keys.assign(10, 'k');
        stores = 0;
        port_.input_after_resume.clear();
        for (const std::string& chunk : c.after_transfer) {
            port_.input_after_resume.push_back(chunk);
            port_.input_after_resume.push_back("");  // the next poll's bytes come later
        }
        std::int64_t purged_at_ms = 0;
        port_.on_purge = [&] { purged_at_ms = clock_.clock.now_ms(); };
        deliver(3);
        port_.on_purge = nullptr;

        const std::string before_completed = port_.sent.substr(0, port_.sent.find("File transfer"));
        std::size_t answers = 0;
        for (std::size_t at = before_completed.find("OO"); at != std::string::npos;
             at = before_completed.find("OO", at + 2))
            ++answers;
        EXPECT_EQ(static_cast<std::size_t>(c.answers), answers);
        EXPECT_FALSE(contains(console_.screen, "OO"));  // the answer is for the line alone
        EXPECT_EQ(std::vector<int>{3}, port_.purges);
        EXPECT_EQ(c.pause_ms, purged_at_ms - stored_at_ms);
        EXPECT_TRUE(port_.input.empty());
        EXPECT_TRUE(contains(port_.sent, kTransferCompletedText));
    }
}

// When the console is the caller's line (-P0, -P1 on a door run on its own terminal), the
// archiver's chatter goes nowhere.
TEST_F(DownloadTest, PackerOutputNeverReachesTheCaller) {
    port_.is_console_output = true;
    deliver(3);
    const std::vector<ScriptCall> calls = script_calls();
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ("/dev/null", calls[0].output);
    EXPECT_EQ(dir_.file("line"), calls[1].output);
}

// Which file is deleted, packed, measured and sent, decided by the archive's path and the
// archiver's key letter.
TEST_F(DownloadTest, OldArchiveAndTheArchiversChoice) {
    struct Case {
        const char* name;
        const char* packer_key;
        const char* extension;
        const char* old_file;  // left by an earlier command, or nullptr
        bool packer_makes;     // pack.cmd makes the archive
        int pack_calls;
        bool sent;              // dload.cmd ran (and the pointers were stored)
        std::string sent_file;  // its archive argument
    };
    const std::string zip = archive(), txt = bundle();
    const Case cases[] = {
        {"new archive", "Z", "ZIP", "KZ_MSG.ZIP", true, 1, true, zip},
        {"old one in other letters", "Z", "ZIP", "kz_msg.zip", true, 1, true, zip},
        {"packer made nothing", "Z", "ZIP", "KZ_MSG.ZIP", false, 1, false, ""},
        {"no archiver, the bundle itself", "N", "TXT", nullptr, false, 0, true, txt},
        {"no archiver, other extension", "N", "ARC", "KZ_MSG.ARC", false, 0, false, ""},
        {"an archiver writing the bundle's name", "Z", "TXT", nullptr, false, 1, true, txt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(dir_.file("log").c_str());
        console_.screen.clear();
        port_.sent.clear();
        console_.keys.assign(10, 'k');
        stores = 0;
        choose(c.packer_key, c.extension);
        if (c.packer_makes) {
            ::setenv("KZ_PACK_MAKES", "1", 1);
        } else {
            ::unsetenv("KZ_PACK_MAKES");
        }
        if (c.old_file != nullptr)
            write_bytes(dir_.file(std::string("Export/") + c.old_file), "OLD");

        deliver(2);

        const std::vector<ScriptCall> calls = script_calls();
        const int dload_calls = c.sent ? 1 : 0;
        ASSERT_EQ(static_cast<std::size_t>(c.pack_calls + dload_calls), calls.size());
        if (c.sent) {
            EXPECT_EQ(c.sent_file, calls.back().arguments.at(3));
        }
        EXPECT_EQ(c.sent ? 1 : 0, stores);
        EXPECT_EQ(c.old_file != nullptr,
                  contains(console_.screen, "( Sys Msg:  Deleting old bundle. )"));
        // An earlier archive is never sent: it is gone, or replaced by the new one.
        if (c.old_file != nullptr && !c.packer_makes) {
            EXPECT_FALSE(exists(dir_.file(std::string("Export/") + c.old_file)));
        }
        EXPECT_EQ(kBundleBytes, read_bytes(txt));  // the bundle itself is never deleted
        EXPECT_EQ(!c.sent, contains(port_.sent, "The mail archive was not made!"));
        EXPECT_EQ(!c.sent, contains(port_.sent, kMailWaitsText));
        EXPECT_EQ(c.pack_calls == 1,
                  contains(port_.sent, "Compressing mail bundle now. Please wait......"));
        ::unlink(zip.c_str());
        ::unlink(dir_.file("Export/kz_msg.zip").c_str());
    }
}

TEST_F(DownloadTest, AnOldArchiveThatStaysEndsTheCommand) {
    write_bytes(archive(), "a previous caller's mail");
    kz::platform::FailCallsOn stuck(kz::platform::kFaultRemove, "KZ_MSG.ZIP", EACCES);
    deliver(2, &stuck);
    EXPECT_TRUE(script_calls().empty());
    EXPECT_EQ(0, stores);
    EXPECT_TRUE(contains(port_.sent, "The old mail archive could not be removed!"));
    EXPECT_TRUE(contains(port_.sent, kMailWaitsText));
    EXPECT_FALSE(contains(port_.sent, "File Name"));
}

TEST_F(DownloadTest, EstimateAndTimeCheck) {
    struct Case {
        bool local_mode;
        std::uint32_t rate;
        const char* protocol_key;
        std::int64_t size;
        std::int64_t remaining;  // seconds the caller has left
        int minutes;
        bool offered;
    };
    const Case cases[] = {
        // 2400 bit/s is 240 bytes a second: 200 seconds, with Zmodem's 104 % 208 seconds.
        {false, 2400, "Z", 200L * 240, 209, 4, true},
        {false, 2400, "Z", 200L * 240, 208, 4, false},  // equal time is not enough
        {false, 2400, "Z", 100, 1, 1, true},            // 0 seconds, shown as 1 minute
        {false, 2400, "X", 100L * 240, 139, 3, true},   // 138 %
        {false, 2400, "Y", 100L * 240, 112, 2, false},  // any other protocol: 112 %
        {true, 38400, "Z", 200L * 240, 208, 4, false},  // local mode estimates at 2400
        {true, 0, "Z", 200L * 240, 209, 4, true},
        // No rate from the BBS: unknown, so never a reason to refuse.
        {false, 0, "Z", 50'000'000, 1, 1, true},
        {false, 9, "Z", 50'000'000, 1, 1, true},
        // The rate's tenth is taken in 32 bits: 100 000 bytes a second.
        {false, 1'000'000, "Z", 120L * 100'000, 125, 3, true},
        // An archive past 2 GB at 2400 bit/s.
        {false, 2400, "Z", 3'000'000'000, 3600, 216'667, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rate << " " << c.size << " " << c.remaining);
        console_.screen.clear();
        run_.line.local_mode = c.local_mode;
        run_.options.baud_rate = c.rate;
        choice_.protocol_key = c.protocol_key;
        run_.line.end_time = kz::platform::now_seconds() + c.remaining;
        EXPECT_EQ(c.offered, show_bundle_info(run_.line, run_.options.baud_rate, choice_, c.size));
        const std::string shown =
            "\r\nFile Name    : KZ_MSG.ZIP\x1b[K\r\nFile Size    : " + std::to_string(c.size) +
            " bytes\x1b[K\r\nProtocol     : Zmodem\x1b[K\r\nApprox. time : " +
            std::to_string(c.minutes) + " minutes\x1b[K\r\n";
        EXPECT_TRUE(contains(console_.screen, shown)) << console_.screen;
    }
}

// Whether the pass's pointers are stored, against how the command ended.
TEST_F(DownloadTest, PointersAreStoredOnlyWhenTheMailReachedTheCaller) {
    struct Case {
        const char* name;
        bool local_mode;
        std::int64_t remaining;  // the 22-byte bundle takes 22 seconds at 10 bit/s
        const char* dload_ends;  // dload.cmd's exit status, "signal", or nullptr for 0
        bool carrier_after;
        bool stored;
        const char* shown;
    };
    const Case cases[] = {
        {"status 0", false, 3600, nullptr, true, true, kTransferCompletedText},
        {"status 0, then a hang-up", false, 3600, nullptr, false, true, kTransferCompletedText},
        {"status 1", false, 3600, "1", true, false, kMailWaitsText},
        {"killed by a signal", false, 3600, "signal", true, false, kMailWaitsText},
        {"hang-up in the transfer", false, 3600, "1", false, false, kMailWaitsText},
        {"not enough time", false, 22, nullptr, true, false,
         "You don't have enough time to download this bundle.\r\n"},
        {"local mode", true, 3600, nullptr, true, true, kLocalModeText},
        {"local mode, not enough time", true, 0, nullptr, true, false, kMailWaitsText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stores = 0;
        port_.sent.clear();
        console_.screen.clear();
        run_.line.local_mode = c.local_mode;
        run_.options.baud_rate = 10;
        run_.line.end_time = kz::platform::now_seconds() + c.remaining;
        ScopedRecordingInterpreter::dload_ends(c.dload_ends);
        port_.carrier = true;
        port_.hang_up_while_suspended = !c.carrier_after;
        console_.keys.assign(10, 'k');
        deliver(4);

        EXPECT_EQ(c.stored ? 1 : 0, stores);
        // The caller's view (the console shows it too, also in local mode).
        EXPECT_TRUE(contains(console_.screen, as_shown(c.shown))) << console_.screen;
        EXPECT_EQ(c.stored, !contains(console_.screen, as_shown(kMailWaitsText)));
        EXPECT_EQ(c.local_mode && c.stored, contains(console_.screen, as_shown(kLocalModeText)));
        EXPECT_FALSE(!c.stored && contains(console_.screen, as_shown(kTransferCompletedText)));
    }
}

TEST_F(DownloadTest, AScriptThatCannotStartIsReportedWithItsErrno) {
    // An interpreter whose own interpreter is missing: the start fails with ENOENT.
    write_bytes(dir_.file("bin/CMD.EXE"), "#!/no/such/shell\n");
    deliver(2);
    EXPECT_TRUE(contains(port_.sent, "Error spawning packer. Error Code: 2!"));
    EXPECT_FALSE(contains(port_.sent, "The mail archive was not made"));  // said once is enough
    EXPECT_TRUE(contains(port_.sent, kMailWaitsText));
    EXPECT_EQ(0, stores);

    // With the bundle itself to send, the transfer's start fails after the pause.
    port_.sent.clear();
    console_.screen.clear();
    choose("N", "TXT");
    deliver(2);
    const std::size_t pause = console_.screen.find("Pausing for approx. 15 seconds");
    const std::size_t report =
        console_.screen.find("Error spawning download batch file. Error Code: 2!");
    ASSERT_NE(std::string::npos, pause);
    ASSERT_NE(std::string::npos, report);
    EXPECT_LT(pause, report);
    EXPECT_FALSE(contains(port_.sent, kTransferCompletedText));
    EXPECT_TRUE(contains(port_.sent, kMailWaitsText));
    EXPECT_EQ(0, stores);
}

TEST_F(DownloadTest, NothingExportedOrAFailedPassRunsNoScript) {
    // A pass that exported nothing has its pointers stored at once; a failed pass none.
    deliver(0);
    EXPECT_EQ(1, stores);
    deliver(kExportFailed);
    EXPECT_EQ(1, stores);
    EXPECT_TRUE(script_calls().empty());
    EXPECT_FALSE(contains(port_.sent, "File Name"));
    EXPECT_FALSE(contains(console_.screen, "Deleting old bundle"));
}

// For a download with the real export pass: area 1 with three messages, the caller's pointer at
// the first, selected for all mail; the bundle goes to out/, the scripts are the fixture's
// pack.cmd and dload.cmd, and Zip with Zmodem are chosen.
DownloadChoice add_three_messages_for_zmodem(testing::BundleFixture& base) {
    using namespace std::string_literals;
    base.add_area("1", "One", 0, "1");
    base.set_lastread("1", 1);
    for (int number = 1; number <= 3; ++number)
        base.add_message("1", {number, "Joe Writer", "All", "Note", 0, 0, "Text\r\0"s});
    base.select("1", kSelectAll);
    base.install_areas();
    base.run.settings.export_path = base.dir.file("out/");
    base.run.paths.pack_script_path = base.dir.file("pack.cmd");
    base.run.paths.download_script_path = base.dir.file("dload.cmd");
    return DownloadChoice{"Z", "Z", "Zmodem", "KZ_MSG.ZIP"};
}

// With the real export pass: a transfer that fails leaves the pointers where they were, so the
// next D bundles the same messages; one that ends with status 0 moves them, and the D after
// that finds nothing new.
TEST(DownloadWithTheExport, TheMailIsBundledAgainUntilATransferSucceeds) {
    testing::BundleFixture base;
    ScopedRecordingInterpreter interpreter(base.dir.file("bin"), base.dir.file("log"));
    const DownloadChoice choice = add_three_messages_for_zmodem(base);
    base.run.options.baud_text = "2400";
    base.run.options.baud_rate = 2400;

    std::string first_bundle;
    for (const char* failure : {"1", "signal"}) {
        SCOPED_TRACE(failure);
        ScopedRecordingInterpreter::dload_ends(failure);
        base.console.keys.assign(10, 'k');
        process_mail(base.run, choice);
        EXPECT_EQ(1, base.lastread("1"));
        if (first_bundle.empty()) first_bundle = base.bundle();
        EXPECT_EQ(first_bundle, base.bundle());
    }
    EXPECT_TRUE(contains(first_bundle, "AREA:"));
    EXPECT_EQ(4u, logged_calls(base.dir.file("log")).size());

    ScopedRecordingInterpreter::dload_ends(nullptr);
    base.console.keys.assign(10, 'k');
    process_mail(base.run, choice);
    EXPECT_EQ(first_bundle, base.bundle());
    EXPECT_EQ(3, base.lastread("1"));

    base.console.keys.assign(10, 'k');
    process_mail(base.run, choice);
    EXPECT_FALSE(contains(base.bundle(), "AREA:"));
    EXPECT_EQ(6u, logged_calls(base.dir.file("log")).size());  // no script for nothing new
}

// A pointer that cannot be stored after the mail reached the caller (its write fails, or the
// close after the write reports the write lost) brings those messages again next time: the
// caller is told so, not that the transfer completed.
TEST(DownloadWithTheExport, APointerNotStoredIsNotCalledACompletedTransfer) {
    struct Case {
        const char* name;
        platform::FaultPoint fails;
        bool local_mode;
    };
    const Case cases[] = {
        {"the write fails", platform::kFaultWrite, false},
        {"the close fails", platform::kFaultClose, false},
        {"the write fails in local mode", platform::kFaultWrite, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::BundleFixture base;
        ScopedRecordingInterpreter interpreter(base.dir.file("bin"), base.dir.file("log"));
        const DownloadChoice choice = add_three_messages_for_zmodem(base);
        base.run.line.local_mode = c.local_mode;
        base.console.keys.assign(10, 'k');
        {
            platform::FailCallsOn refused(c.fails, "LASTREAD.BBS", EIO);
            platform::ScopedFaultPlan plan(refused);
            process_mail(base.run, choice);
        }
        EXPECT_TRUE(contains(base.bundle(), "AREA:"));
        EXPECT_TRUE(contains(test::shown_text(base.console), kPointersNotStoredText))
            << base.console.screen;
        EXPECT_FALSE(contains(test::shown_text(base.console), kTransferCompletedText));
        if (c.fails == platform::kFaultWrite) {
            EXPECT_EQ(1, base.lastread("1"));
        }
    }
}

}  // namespace
}  // namespace kz::door
