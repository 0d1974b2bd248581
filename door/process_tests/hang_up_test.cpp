// Hang-ups as callers make them, on every kind of line the door runs on (a TCP socket handed
// over raw and with the telnet option, and a pseudo-terminal): behind 64 KB of typed-ahead
// bytes at each prompt of the call, and in the middle of a Zmodem download received by a plain
// rz. Every such call must end within a few seconds with exit code 0 and the carrier-loss
// line, leaving no lock, no stored pointer, no process of the call and the profile as it was.
//
// KZ_HANG_UP_ROUNDS=n runs every case n times (default 1), for the longer runs made by hand:
//   KZ_HANG_UP_ROUNDS=10 build/plain/door/door_tests --gtest_filter='HangUp*'
#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bbs/caller_record.h"
#include "door/testing/door_test_support.h"
#include "platform/program.h"
#include "testsupport/loopback_tcp.h"
#include "testsupport/pty_call.h"
#include "testsupport/telnet_client.h"
#include "testsupport/terminal_pump.h"
#include "testsupport/test_support.h"

namespace kz::door {
namespace {

using kz::testing::now_ms;
using kz::testing::ProcessOptions;
using kz::testing::ProcessResult;
using kz::testing::PtyCall;
using kz::testing::read_bytes;
using kz::testing::TelnetClient;
using kz::testing::TempDir;

enum class Line { raw_socket, telnet, pty };

const char* line_name(Line line) {
    switch (line) {
        case Line::raw_socket:
            return "raw socket";
        case Line::telnet:
            return "telnet";
        case Line::pty:
            return "pseudo-terminal";
    }
    return "?";
}

int rounds() {
    return std::max(1, kz::testing::number_setting("KZ_HANG_UP_ROUNDS", 1));
}

// The door's test build on `dir`'s board, its line of the given kind, and the caller's end.
// The door's pauses pass a hundred times faster (its 100 ms key wait takes 1 ms), so that a
// backlog read a key at a time would still keep it for a minute.
class CallerLine {
  public:
    CallerLine(Line kind, const TempDir& dir) {
        ProcessOptions options;
        options.cwd = dir.path();
        options.env = {"KZ_TEST_CLOCK_SCALE=100"};
        std::vector<std::string> args = {dir.file("kzp"), "-P3", "-B38400"};
        if (kind == Line::pty) {
            started_ = door_.start(args, options);
            // A backlog must not wait for a full line: the test reads the door's output while
            // it writes.
            ::fcntl(door_.master(), F_SETFL, ::fcntl(door_.master(), F_GETFL) | O_NONBLOCK);
            return;
        }
        const auto tcp = kz::testing::make_tcp_connection();
        client_ = std::make_unique<TelnetClient>(tcp.caller_end, TelnetClient::LineEnd::cr_nul,
                                                 kind == Line::telnet);
        if (kind == Line::telnet) args.push_back("-N");
        options.descriptors = {{tcp.door_end, 3}};
        started_ = door_.start(args, options, -1);
        ::close(tcp.door_end);  // the door holds the only copy: the caller's close is the end
    }

    bool started() const { return started_; }

    void type(const std::string& keys) {
        if (client_)
            client_->type(keys);
        else
            door_.send(keys);
    }

    bool wait_for(const std::string& text) {
        return client_ ? client_->wait_for(text, 20) : door_.wait_for(text, 20);
    }

    // Up to 64 KB on the wire, as much as the line takes within half a second: 0xFF typed
    // (a telnet client doubles each, so half as many). On a socket the test then waits until
    // all of it has reached the door's system, so that the caller's close comes behind it
    // (TCP sends the close only after the data). Returns the bytes the line took.
    std::size_t backlog() {
        constexpr std::size_t kWire = std::size_t{64} * 1024;
        if (!client_) return door_.send(std::string(kWire, '\xff'), 500);
        const std::string out(kWire, '\xff');
        const int fd = client_->socket();
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        std::size_t sent = 0;
        for (const std::int64_t end = now_ms() + 500; sent < out.size() && now_ms() < end;) {
            const ssize_t n = ::write(fd, out.data() + sent, out.size() - sent);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
            } else {
                pollfd p{fd, POLLOUT, 0};
                ::poll(&p, 1, 20);
                client_->read_once(0);
            }
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        int unsent = 0;
        for (const std::int64_t end = now_ms() + 3000; now_ms() < end; client_->read_once(10))
            if (::ioctl(fd, SIOCOUTQ, &unsent) == 0 && unsent == 0) break;
        EXPECT_EQ(unsent, 0) << "the door's system did not take the backlog";
        return sent;
    }

    // What the caller's end has received (on telnet, the data).
    const std::string& screen() const { return client_ ? client_->data() : door_.received(); }

    // The caller's end of the line, for a receiver behind it.
    int caller_end() const { return client_ ? client_->socket() : door_.master(); }

    // The caller hangs up: on a socket, what the door sent is read first, so that the
    // connection ends by the caller's orderly close (a FIN), not by a reset.
    void hang_up() {
        if (client_) {
            client_->drain(50);
            client_->hang_up();
        } else {
            door_.hang_up();
        }
    }

    ProcessResult wait(int timeout_seconds) { return door_.wait(timeout_seconds); }

  private:
    PtyCall door_;
    std::unique_ptr<TelnetClient> client_;
    bool started_ = false;
};

// One step towards a prompt: the keys, then the text that opens the prompt's screen and the
// prompt's last text.
struct Step {
    const char* keys;
    const char* marker;
    const char* last;
};

const Step kToConfiguration = {"c", "-= Configuration Menu =-", " Select: "};
const Step kToDialogue = {"a", "[+]Toggle area selections", "[Q]uit :"};
const Step kToAreaLine = {"+", "toggled off(ie deselected).", ": "};

struct PromptPath {
    const char* prompt;
    std::vector<Step> steps;
};

const std::vector<PromptPath>& prompt_paths() {
    static const std::vector<PromptPath> paths = {
        {"main menu", {}},
        {"configuration menu", {kToConfiguration}},
        {"area dialogue", {kToConfiguration, kToDialogue}},
        {"area line", {kToConfiguration, kToDialogue, kToAreaLine}},
        {"archiver choice", {kToConfiguration, {"c", "Please select an archiver", " Select: "}}},
        {"protocol choice", {kToConfiguration, {"p", "Please select a protocol", " Select: "}}},
        // No area selected yet: the download ends at the pause.
        {"press a key", {{"d", "Configuration section and select", "Press a key to continue."}}},
        {"more", {kToConfiguration, kToDialogue, {"a", " # Description", "More [Y/n]?"}}},
        {"start download",
         {kToConfiguration,
          kToDialogue,
          kToAreaLine,
          {"1\r", "Area ' 1' added.", "[Q]uit :"},
          {"q", "-= Configuration Menu =-", " Select: "},
          {"q", "-= Main Menu =-", " Select: "},
          {"d", "Processing Mail", "( Press any key to start downloading this bundle. ) "}}},
    };
    return paths;
}

// The bytes of every last-read file under `dir`, by path.
std::map<std::string, std::string> last_read_files(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        std::transform(name.begin(), name.end(), name.begin(), ::toupper);
        if (entry.is_regular_file() && name.rfind("LASTREAD", 0) == 0)
            files[entry.path().string()] = read_bytes(entry.path().string());
    }
    return files;
}

// Every last-read file as it was, or new and holding no pointer.
void expect_no_pointer_stored(const std::map<std::string, std::string>& before,
                              const std::string& dir) {
    for (const auto& [path, bytes] : last_read_files(dir)) {
        const auto was = before.find(path);
        if (was != before.end())
            EXPECT_TRUE(was->second == bytes) << path;
        else
            EXPECT_EQ(bytes.find_first_not_of('\0'), std::string::npos) << path;
    }
}

// The processes that still work in `dir` (the door's directory, where its scripts and the
// transfer program run).
std::vector<std::string> processes_in(const std::string& dir) {
    std::vector<std::string> left;
    std::error_code error;
    const std::filesystem::path wanted = std::filesystem::canonical(dir, error);
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code link_error;
        const auto cwd = std::filesystem::read_symlink(entry.path() / "cwd", link_error);
        if (link_error || cwd != wanted) continue;
        const std::string command = read_bytes(entry.path().string() + "/cmdline");
        left.push_back(pid + " " + command.substr(0, command.find('\0')));
    }
    return left;
}

// The sample board, the caller with time to spare and a screen of five lines (so that the
// area list stops at the More prompt); zip packs the bundle with 256 KB of random bytes
// beside it, so that a transfer lasts, and sz sends it.
class HangUpTest : public ::testing::Test {
  protected:
    HangUpTest() {
        test::make_sample_board(dir_, "door/kzp_test");
        CallerRecord caller = kz::testing::read_caller_record(dir_.file("lastuser.bbs"));
        caller.minutes_left = 65535;
        caller.screen_lines = 5;
        kz::testing::write_bytes(dir_.file("lastuser.bbs"),
                                 kz::testing::caller_record_bytes(caller));
        kz::testing::write_bytes(dir_.file("pack.cmd"), "exec zip -q -j \"$2\" \"$3\" noise.bin\n");
        kz::testing::write_bytes(dir_.file("dload.cmd"), "exec sz -q \"$2\"\n");
        std::string noise(std::size_t{256} * 1024, '\0');
        unsigned state = 17;
        for (char& byte : noise) {
            state = state * 1103515245u + 12345u;
            byte = static_cast<char>(state >> 23);
        }
        kz::testing::write_bytes(dir_.file("noise.bin"), noise);
    }

    // A caller new to the door: no profile yet.
    void forget_the_caller() {
        std::filesystem::remove(dir_.file("kz_user.dat"));
        std::filesystem::remove(dir_.file("kz_user.idx"));
    }

    // Starts the call and walks `path` to its prompt. False (with a failure) when the door
    // did not get there.
    bool reach(CallerLine& line, const PromptPath& path) {
        if (!line.started()) {
            ADD_FAILURE() << "the door did not start";
            return false;
        }
        if (!line.wait_for("-= Main Menu =-") || !line.wait_for(" Select: ")) {
            ADD_FAILURE() << "no main menu";
            return false;
        }
        for (const Step& step : path.steps) {
            line.type(step.keys);
            if (!line.wait_for(step.marker) || !line.wait_for(step.last)) {
                const std::string& seen = line.screen();
                ADD_FAILURE() << "no '" << step.last << "' after '" << step.keys
                              << "'; the screen ends:\n"
                              << seen.substr(seen.size() > 600 ? seen.size() - 600 : 0);
                return false;
            }
        }
        return true;
    }

    // The end every hang-up must have: exit code 0 with the carrier-loss line, within the
    // wait's bound, no lock and no process of the call left.
    void expect_carrier_loss_end(CallerLine& line, std::int64_t& longest_ms) {
        const std::int64_t hung_up_at = now_ms();
        const ProcessResult end = line.wait(10);
        longest_ms = std::max(longest_ms, now_ms() - hung_up_at);
        EXPECT_EQ(end.exit_code, 0) << end.err;
        EXPECT_NE(end.out.find(test::kCarrierLost), std::string::npos);
        EXPECT_FALSE(kz::testing::exists(dir_.file("kz.sem")));
        const std::vector<std::string> left = processes_in(dir_.path());
        EXPECT_TRUE(left.empty()) << left.size() << " left, first: " << left.front();
    }

    TempDir dir_;
};

TEST_F(HangUpTest, BehindTypedAheadBytesAtEveryPromptOnEveryLine) {
    int calls = 0;
    std::size_t least_taken = std::size_t{64} * 1024;
    std::int64_t longest_ms = 0;
    for (int round = 0; round < rounds(); ++round)
        for (const Line kind : {Line::raw_socket, Line::telnet, Line::pty}) {
            for (const PromptPath& path : prompt_paths()) {
                SCOPED_TRACE(std::string(line_name(kind)) + ", " + path.prompt);
                forget_the_caller();
                CallerLine line(kind, dir_);
                if (!reach(line, path)) return;
                const std::string profile = read_bytes(dir_.file("kz_user.dat"));
                least_taken = std::min(least_taken, line.backlog());
                line.hang_up();
                expect_carrier_loss_end(line, longest_ms);
                EXPECT_TRUE(read_bytes(dir_.file("kz_user.dat")) == profile);
                ++calls;
            }
        }
    std::printf(
        "backlog hang-ups: %d calls, the line took at least %zu bytes, longest end %lld ms\n",
        calls, least_taken, static_cast<long long>(longest_ms));
    RecordProperty("calls", calls);
    RecordProperty("longest_end_ms", static_cast<int>(longest_ms));
}

// The caller presses the key, the transfer starts, and the caller hangs up in it: with rz
// receiving part of the archive (then a few keys typed), or with no receiver at all, only a
// few keys typed at sz's opening (sz, given bytes that make no sense and then a line that
// reads as ended, does not end by itself).
TEST_F(HangUpTest, DuringADownloadOnEveryLine) {
    for (const char* tool : {"zip", "sz", "rz"})
        if (platform::find_on_path(tool).empty())
            GTEST_SKIP() << tool << " is needed (Debian packages zip, lrzsz)";
    const std::string zmodem_opening = std::string("**\x18") + "B00";
    std::int64_t longest_ms = 0;
    int calls = 0;
    for (int round = 0; round < rounds(); ++round)
        for (const Line kind : {Line::raw_socket, Line::telnet, Line::pty}) {
            for (const bool with_rz : {true, false}) {
                SCOPED_TRACE(std::string(line_name(kind)) + (with_rz ? ", rz" : ", no receiver"));
                forget_the_caller();
                CallerLine line(kind, dir_);
                if (!reach(line, prompt_paths().back())) return;
                const auto pointers = last_read_files(dir_.file("msg"));
                TempDir received;
                line.type(" ");
                if (with_rz) {
                    // A plain rz on the caller's own terminal, stopped once it has taken part
                    // of the archive; then a few keys typed.
                    kz::testing::OwnTerminal receiver;
                    receiver.cwd = received.path();
                    receiver.timeout_seconds = 30;
                    receiver.telnet = kind == Line::telnet;
                    receiver.stop_after = std::size_t{16} * 1024;
                    const kz::testing::OwnTerminalResult got = kz::testing::run_on_own_terminal(
                        {platform::find_on_path("rz"), "-y"}, line.caller_end(), receiver);
                    // rz has answered and taken part of the archive: the transfer is under way.
                    EXPECT_GE(got.from_line, receiver.stop_after) << got.err;
                    line.type("abc\r");
                } else {
                    ASSERT_TRUE(line.wait_for(zmodem_opening));
                    line.type("abc\r");
                    ::usleep(300'000);  // sz reads them
                }
                line.hang_up();
                expect_carrier_loss_end(line, longest_ms);
                expect_no_pointer_stored(pointers, dir_.file("msg"));
                ++calls;
            }
        }
    std::printf("transfer hang-ups: %d calls, longest end %lld ms\n", calls,
                static_cast<long long>(longest_ms));
    RecordProperty("calls", calls);
}

}  // namespace
}  // namespace kz::door
