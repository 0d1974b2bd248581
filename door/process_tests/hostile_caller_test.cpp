// Hostile callers: whole calls of the door on the sample BBS over a real pseudo-terminal, where
// at every prompt the caller either presses a key the prompt takes or throws a burst of line
// noise at it: random bytes, escape sequences whole and cut off, runs of NUL, of 0xFF and of
// backspaces, lines of thousands of bytes, 64 KB as fast as the line takes it. After every
// burst the caller presses keys that lead back to a prompt it knows; a transfer the door starts
// gets noise now and then and is cancelled. The door must never die by a signal, must always
// come back to a prompt, and must end with exit code 0 on Q at the main menu or on a hang-up,
// leaving no lock, its index sound and exactly one profile, the caller's, with choices the
// door offers.
//
// A call's plan is fixed by its seed: the screen length, the number of steps, how the call
// ends, and at each step the key or the burst chosen for the prompt reached. How much of a
// burst the door reads before the line drops the rest depends on timing, so the prompts
// reached, and the path after them, may differ from run to run of one seed.
//
// KZ_HOSTILE_CALLS=n runs n calls (default 3, a few seconds) and KZ_HOSTILE_SEED=s starts the
// seeds at s (default 1), so that many more run by hand:
//   KZ_HOSTILE_CALLS=300 build/plain/door/door_tests --gtest_filter='HostileCaller*'
// KZ_HOSTILE_TRACE=1 writes each step to standard error. The counts (calls and how they ended,
// steps by prompt, bursts, bytes the line took) are printed and recorded.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bbs/caller_record.h"
#include "common/area_file.h"
#include "common/user_profile.h"
#include "door/areas/area_table.h"
#include "door/testing/door_test_support.h"
#include "index/index_check.h"
#include "testsupport/pty_call.h"
#include "testsupport/test_support.h"

namespace kz::door {
namespace {

using kz::testing::now_ms;
using kz::testing::ProcessOptions;
using kz::testing::ProcessResult;
using kz::testing::PtyCall;
using kz::testing::read_bytes;
using kz::testing::TempDir;

// Where the door waits for the caller. `marker` opens the prompt's screen or line, `wait` is
// its last text; the door waits there while nothing that ends a line has come after `wait`
// (colour changes and the echo of a typed line have no CR).
enum class Prompt {
    kNone,
    kMainMenu,
    kConfigurationMenu,
    kDialogue,
    kAreaLine,
    kArchiver,
    kProtocol,
    kPressAKey,
    kMore,
    kStartDownload,
};

struct PromptText {
    Prompt prompt;
    const char* marker;
    const char* wait;
};

const PromptText kPrompts[] = {
    {Prompt::kMainMenu, "-= Main Menu =-", " Select: "},
    {Prompt::kConfigurationMenu, "-= Configuration Menu =-", " Select: "},
    {Prompt::kDialogue, "[+]Toggle area selections", "[Q]uit :"},
    {Prompt::kAreaLine, "toggled off(ie deselected).", ": "},
    {Prompt::kArchiver, "Please select an archiver", " Select: "},
    {Prompt::kProtocol, "Please select a protocol", " Select: "},
    {Prompt::kPressAKey, "Press a key to continue.", "."},
    {Prompt::kMore, "More [Y/n]", "?"},
    {Prompt::kStartDownload, "( Press any key to start downloading this bundle. )", ")"},
};

const char* prompt_name(Prompt p) {
    switch (p) {
        case Prompt::kNone:
            return "none";
        case Prompt::kMainMenu:
            return "main menu";
        case Prompt::kConfigurationMenu:
            return "configuration menu";
        case Prompt::kDialogue:
            return "area dialogue";
        case Prompt::kAreaLine:
            return "area line";
        case Prompt::kArchiver:
            return "archiver choice";
        case Prompt::kProtocol:
            return "protocol choice";
        case Prompt::kPressAKey:
            return "press a key";
        case Prompt::kMore:
            return "more";
        case Prompt::kStartDownload:
            return "start download";
    }
    return "?";
}

// The prompt the door waits at, judged from what the caller received: the last prompt shown
// (its marker at `from` or later) after which nothing ended a line. Keys a prompt ignores
// leave it so.
Prompt live_prompt(const std::string& seen, std::size_t from = 0) {
    Prompt best = Prompt::kNone;
    std::size_t best_at = 0;
    for (const PromptText& p : kPrompts) {
        const std::size_t at = seen.rfind(p.marker);
        if (at == std::string::npos || at < from || (best != Prompt::kNone && at < best_at))
            continue;
        const std::size_t wait = seen.find(p.wait, at + std::string(p.marker).size() - 1);
        if (wait == std::string::npos) continue;
        const std::size_t after = wait + std::string(p.wait).size();
        if (seen.find('\r', after) != std::string::npos) continue;
        // A More prompt answered is rubbed out with backspaces.
        if (p.prompt == Prompt::kMore && seen.find('\b', after) != std::string::npos) continue;
        best = p.prompt;
        best_at = at;
    }
    return best;
}

struct Counters {
    int calls = 0;
    int steps = 0;
    int keys = 0;
    int bursts = 0;
    long long bytes_sent = 0;  // burst bytes the line took
    long long bytes_offered = 0;
    int big_bursts = 0;
    int transfers_started = 0;  // keys pressed at the start-download prompt
    int transfers_met = 0;      // transfers seen starting on the line
    int bursts_in_transfers = 0;
    int quits = 0;
    int hang_ups_at_prompt = 0;
    int hang_ups_in_burst = 0;
    int quits_in_bursts = 0;
    std::int64_t longest_settle_ms = 0;  // the longest wait for a prompt
    std::vector<int> prompts_hit = std::vector<int>(10, 0);
};

// Burst makers. Q and q are taken out unless `may_quit`: a Q reaching the main menu ends the
// call, and most bursts should leave the door on the line for the next step.
class Noise {
  public:
    explicit Noise(std::mt19937& random) : random_(random) {}

    int below(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }
    int between(int low, int high) { return low + below(high - low + 1); }

    std::string random_bytes(std::size_t n) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i) s += static_cast<char>(below(256));
        return s;
    }
    std::string escape_sequences() {
        std::string s;
        const int count = between(1, 40);
        for (int i = 0; i < count; ++i) {
            std::string seq;
            switch (below(7)) {
                case 0: {  // CSI with parameters
                    seq = "\x1b[";
                    const int params = below(6);
                    for (int p = 0; p < params; ++p) {
                        if (p > 0) seq += ';';
                        seq += std::to_string(below(1000));
                    }
                    seq += "ABCDHJKmhlnsu?"[below(14)];
                    break;
                }
                case 1:  // OSC title
                    seq = "\x1b]0;" + printable(below(60)) + "\a";
                    break;
                case 2:  // DCS
                    seq = "\x1bP" + printable(below(40)) + "\x1b\\";
                    break;
                case 3:  // SS3 keys
                    seq = std::string("\x1bO") + "ABCDPQRS"[below(8)];
                    break;
                case 4:  // F keys
                    seq = "\x1b[" + std::to_string(below(30)) + "~";
                    break;
                case 5:  // lone ESC
                    seq = "\x1b";
                    break;
                default:  // 8-bit CSI
                    seq = "\x9b" + std::to_string(below(100)) + "m";
                    break;
            }
            // Cut off now and then.
            if (below(3) == 0 && seq.size() > 1)
                seq.resize(static_cast<std::size_t>(between(1, static_cast<int>(seq.size()) - 1)));
            s += seq;
        }
        return s;
    }
    std::string printable(int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += static_cast<char>(between(0x20, 0x7E));
        return s;
    }
    // One burst; `kind` names it in failure messages.
    std::string burst(bool may_quit, std::string& kind, bool& big, bool nested = false) {
        std::string s;
        big = false;
        switch (below(nested ? 6 : 8)) {
            case 0:
                kind = "random bytes";
                s = random_bytes(static_cast<std::size_t>(between(1, 600)));
                break;
            case 1:
                kind = "escape sequences";
                s = escape_sequences();
                break;
            case 2:
                kind = "NUL run";
                s.assign(static_cast<std::size_t>(between(1, 3000)), '\0');
                break;
            case 3:
                kind = "0xFF run";
                s.assign(static_cast<std::size_t>(between(1, 3000)), '\xff');
                break;
            case 4:
                if (below(3) == 0) {
                    kind = "a lone backspace";
                    s = "\b";
                    break;
                }
                kind = "backspaces and DEL";
                for (int i = between(1, 500); i > 0; --i) s += below(2) ? '\b' : '\x7f';
                break;
            case 5:
                kind = "long line";
                s = printable(between(2000, 10000));
                if (below(2)) s += '\r';
                break;
            case 6:
                kind = "mixed";
                for (int i = between(2, 8); i > 0; --i) {
                    std::string part_kind;
                    bool part_big = false;
                    s += burst(true, part_kind, part_big, true);
                }
                break;
            default:
                kind = "64 KB";
                big = true;
                s = random_bytes(std::size_t{64} * 1024);
                break;
        }
        if (!may_quit)
            for (char& c : s)
                if (c == 'q' || c == 'Q') c = '.';
        return s;
    }

  private:
    std::mt19937& random_;
};

bool has_ended(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid != 0;
}

std::string tail_of(const std::string& seen) {
    std::string t = seen.substr(seen.size() > 1500 ? seen.size() - 1500 : 0);
    std::string shown;
    for (const char c : t) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b == '\n' || (b >= 0x20 && b < 0x7F)) {
            shown += c;
        } else {
            char hex[8];
            (void)std::snprintf(hex, sizeof hex, "\\x%02x", b);  // the buffer holds the whole text
            shown += hex;
        }
    }
    return shown;
}

// How a process ended, for failure messages.
std::string end_text(const ProcessResult& end) {
    if (end.exit_code > 128)
        return "killed by signal " + std::to_string(end.exit_code - 128) + " (" +
               strsignal(end.exit_code - 128) + ")";
    return "exit code " + std::to_string(end.exit_code);
}

// The number of lines in `text` that start with `word`.
int lines_starting(const std::string& text, const std::string& word) {
    int n = 0;
    for (std::size_t at = 0; at < text.size();) {
        if (text.compare(at, word.size(), word) == 0) ++n;
        const std::size_t nl = text.find('\n', at);
        if (nl == std::string::npos) break;
        at = nl + 1;
    }
    return n;
}

// The sample board with the caller given time enough for the fast clock, and the door's test
// build, which takes it.
class HostileCaller : public ::testing::Test {
  protected:
    HostileCaller() {
        test::make_sample_board(dir_, "door/kzp_test");
        caller_ = kz::testing::read_caller_record(dir_.file("lastuser.bbs"));
        // Each key wait moves the clock by 100 ms however fast it passes: the most minutes a
        // record holds last for hours of these calls.
        caller_.minutes_left = 65535;
        // The door waits for its transfer program as long as that runs. The caller runs no
        // receiver, and sz waits a minute or more for one that makes sense: the caller's CANs
        // cancel it, and in any case it stops after ten seconds (the least it takes). The same
        // for sb and sx, which the script runs for the other protocols.
        std::string script = read_bytes(dir_.file("dload.cmd"));
        for (const char* sender : {"exec sz -q ", "exec sb -q ", "exec sx -q "}) {
            const std::size_t at = script.find(sender);
            EXPECT_NE(at, std::string::npos) << script;
            if (at != std::string::npos)
                script.insert(at + std::string_view(sender).size(), "--stop-at +10 ");
        }
        kz::testing::write_bytes(dir_.file("dload.cmd"), script);
        const std::string control = read_bytes(dir_.file("kzp.ctl"));
        packers_ = lines_starting(control, "packer ");
        protocols_ = lines_starting(control, "protocol ");
        // The areas a selection may name: those of the door's area file the caller may read.
        const int fd = open_area_file(dir_.file("kz_area.dat"));
        EXPECT_GE(fd, 0);
        if (fd >= 0)
            for_each_area_record(
                fd,
                [&](const AreaRecord& area, std::int32_t) {
                    if (area_allowed(caller_.privilege, caller_.keys, area.priv, area.lock))
                        readable_areas_.push_back(padded_area_name(area.name));
                    return true;
                },
                [] { ADD_FAILURE() << "the sample's area file cannot be read"; });
    }

    // One call. Fails the test (with the tail of the screen) on a fault.
    void run_call(unsigned seed, Counters& counters);

    // Reads until the door waits at a prompt it names, pressing keys that end a typed line or
    // a transfer meanwhile. kNone when the door ended; a hang fails the test.
    // A transfer program that starts on the line meanwhile is sent line noise now and then
    // (drawn from `noise`), then cancelled.
    // After a key the prompt answers, `screen_before` is the length of the screen before it:
    // the answer is awaited first, as until it begins the screen still shows the prompt the
    // key answered.
    Prompt settle(PtyCall& call, const std::string& context, Noise& noise, Counters& counters,
                  std::size_t screen_before = std::string::npos);

    // The caller record for the next call, with `screen_lines` lines on the caller's screen.
    void write_caller_record(std::uint8_t screen_lines) {
        CallerRecord caller = caller_;
        caller.screen_lines = screen_lines;
        kz::testing::write_bytes(dir_.file("lastuser.bbs"),
                                 kz::testing::caller_record_bytes(caller));
    }

    // After a call: no lock left, the index sound and in step with the profile file, and in it
    // exactly one profile, the caller's, whose choices are ones the door offers.
    void check_profile() {
        EXPECT_FALSE(kz::testing::exists(dir_.file("kz.sem")));
        const std::string data = read_bytes(dir_.file("kz_user.dat"));
        ASSERT_EQ(data.size(), kUserProfileSize);
        const IndexCheck check = check_index_file(dir_.file("kz_user.idx"));
        ASSERT_TRUE(check.ok) << check.problem;
        ASSERT_EQ(check.entries.size(), 1u);
        EXPECT_EQ(check.entries[0].first, caller_.user_name);
        EXPECT_EQ(check.entries[0].second, 0);
        const UserProfile profile = decode_user_profile(
            ConstByteSpan(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
        EXPECT_EQ(profile.caller_name, caller_.user_name);
        EXPECT_LT(profile.packer_index, packers_);
        EXPECT_LT(profile.protocol_index, protocols_);
        // The slots in use packed at the front, each a distinct area the caller may read.
        std::vector<std::string> names;
        bool ended = false;
        for (const AreaSelection& slot : profile.selections) {
            if (slot.kind == kSelectEmpty) {
                ended = true;
                continue;
            }
            EXPECT_FALSE(ended) << "a slot in use after an empty one";
            EXPECT_TRUE(slot.kind == kSelectAll || slot.kind == kSelectPersonal) << slot.kind;
            EXPECT_NE(std::find(readable_areas_.begin(), readable_areas_.end(), slot.area_name),
                      readable_areas_.end())
                << "'" << slot.area_name << "'";
            EXPECT_EQ(std::find(names.begin(), names.end(), slot.area_name), names.end())
                << "'" << slot.area_name << "' twice";
            names.push_back(slot.area_name);
        }
    }

    TempDir dir_;
    CallerRecord caller_;
    int packers_ = 0;
    int protocols_ = 0;
    std::vector<std::string> readable_areas_;
};

Prompt HostileCaller::settle(PtyCall& call, const std::string& context, Noise& noise,
                             Counters& counters, std::size_t screen_before) {
    // A hang: no prompt within this long while the door lives, keys to end a line or a
    // transfer pressed now and then meanwhile. The door's own pauses pass a thousand times
    // faster; a transfer stops within ten seconds even when nothing cancels it.
    constexpr int kPatienceMs = 30'000;
    // How long one look at the line waits for bytes; the judgement is the screen's text.
    constexpr int kLookMs = 20;
    constexpr int kNudgeEveryMs = 500;
    // What sz sends first: the start of a Zmodem header.
    const std::string kZmodemHeader = std::string("**\x18") + "B";
    // What cancels a send: XON, for a transfer program that takes XON/XOFF and had an XOFF
    // among the noise, then CANs (two in a row end an Xmodem send, five a Zmodem one).
    const std::string kCancel = "\x11" + std::string(10, '\x18');
    const std::size_t seen_before = call.received().size();
    bool transfer_met = false;
    const std::int64_t start = now_ms();
    std::int64_t last_nudge = start;
    int nudges = 0;
    // A key the prompt answers is answered by a prompt drawn after it: until that has come,
    // the screen still shows the prompt the key answered. A key that met no answer within
    // this long (the door had moved on to a prompt that ignores it) leaves the screen's last
    // prompt as the judgement.
    constexpr int kAnswerMs = 10'000;
    // Bytes of a burst still on the line are the door's to read before it can wait again.
    int queued = 0;
    while (screen_before == std::string::npos && ::ioctl(call.slave(), FIONREAD, &queued) == 0 &&
           queued > 0 && now_ms() - start < kPatienceMs && !has_ended(call.pid()))
        call.read_for(kLookMs);
    while (now_ms() - start < kPatienceMs) {
        call.read_for(kLookMs);
        const bool waited_out = now_ms() - start >= kAnswerMs;
        const bool answer_began =
            screen_before == std::string::npos || call.received().size() > screen_before;
        const Prompt p = live_prompt(
            call.received(), screen_before == std::string::npos || waited_out ? 0 : screen_before);
        if (p != Prompt::kNone) {
            counters.longest_settle_ms = std::max(counters.longest_settle_ms, now_ms() - start);
            return p;
        }
        if (has_ended(call.pid())) return Prompt::kNone;
        if (!transfer_met &&
            call.received().find(kZmodemHeader, seen_before) != std::string::npos) {
            // The caller's terminal has no receiver: line noise first, now and then, then
            // what cancels the send.
            transfer_met = true;
            ++counters.transfers_met;
            if (noise.below(2) == 0) {
                std::string kind;
                bool big = false;
                const std::string bytes = noise.burst(false, kind, big);
                ++counters.bursts;
                ++counters.bursts_in_transfers;
                counters.big_bursts += big ? 1 : 0;
                counters.bytes_offered += static_cast<long long>(bytes.size());
                counters.bytes_sent += static_cast<long long>(call.send(bytes, big ? 300 : 3000));
            }
            call.send(kCancel, 1000);
            last_nudge = now_ms();
            continue;
        }
        // Nudges only once the key's answer has begun (or never came): a nudge must not
        // overtake the key it follows.
        if ((answer_began || waited_out) && now_ms() - last_nudge >= kNudgeEveryMs) {
            // In turn: cancels a send, takes an Xmodem sender's blocks and its end of file
            // (ACK each), ends a typed line.
            const std::string nudges_in_turn[] = {kCancel, std::string(64, '\x06'), "\r"};
            call.send(nudges_in_turn[nudges++ % 3], 1000);
            last_nudge = now_ms();
        }
    }
    ADD_FAILURE() << "no prompt within " << kPatienceMs / 1000 << " s after " << context
                  << "; the screen ends:\n"
                  << tail_of(call.received());
    return Prompt::kNone;
}

void HostileCaller::run_call(unsigned seed, Counters& counters) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    Noise noise(random);
    // A short screen now and then, so that the area lists stop at the More prompt.
    const int screen_lines = noise.below(2) ? noise.between(3, 8) : 24;
    write_caller_record(static_cast<std::uint8_t>(screen_lines));
    PtyCall call;
    ProcessOptions options;
    options.cwd = dir_.path();
    options.env = {"KZ_TEST_CLOCK_SCALE=1000"};
    ASSERT_TRUE(call.start({dir_.file("kzp"), "-P3", "-B38400"}, options));
    ++counters.calls;
    // Bursts must not wait for a full line: the test reads the door's output while it writes.
    ::fcntl(call.master(), F_SETFL, ::fcntl(call.master(), F_GETFL) | O_NONBLOCK);
    const bool trace = std::getenv("KZ_HOSTILE_TRACE") != nullptr;

    const int steps = noise.between(6, 24);
    if (trace)
        // A diagnostic: nowhere to report its own failure.
        (void)std::fprintf(stderr, "seed %u: %d steps, %d screen lines\n", seed, steps,
                           screen_lines);
    // How the call ends, in turn by seed: Q at the main menu, a hang-up at a prompt, a hang-up
    // while the door still reads a burst.
    const int ending = static_cast<int>(seed % 3);
    Prompt at = settle(call, "the start", noise, counters);
    ASSERT_EQ(at, Prompt::kMainMenu) << tail_of(call.received());
    std::string last_step = "the start";
    // Bytes of a burst the door has read but not yet acted on may still hold a Q: once a
    // burst could quit, the call may end at any later step.
    bool may_have_quit = false;
    for (int step = 0; step < steps && at != Prompt::kNone; ++step) {
        ++counters.steps;
        ++counters.prompts_hit[static_cast<std::size_t>(at)];
        const bool last = step == steps - 1;
        std::size_t screen_before = std::string::npos;
        if (noise.below(5) < 2 || (last && ending == 2)) {
            std::string kind;
            bool big = false;
            // Never in the burst the hang-up follows, which is to end the call.
            const bool may_quit = noise.below(20) == 0 && !(last && ending == 2);
            may_have_quit |= may_quit;
            const std::string bytes = noise.burst(may_quit, kind, big);
            ++counters.bursts;
            counters.big_bursts += big ? 1 : 0;
            counters.bytes_offered += static_cast<long long>(bytes.size());
            // As fast as the line takes it; what it has not taken after a while is lost, as
            // noise beyond a modem's buffer would be.
            const std::size_t sent = call.send(bytes, big ? 300 : 3000);
            counters.bytes_sent += static_cast<long long>(sent);
            last_step = std::string("a burst (") + kind + ", " + std::to_string(sent) + " of " +
                        std::to_string(bytes.size()) + " bytes) at the " + prompt_name(at);
            if (trace)
                // A diagnostic: nowhere to report its own failure.
                (void)std::fprintf(stderr, "%lld seed %u: %s\n",
                                   static_cast<long long>(now_ms() % 100000), seed,
                                   last_step.c_str());
            if (last && ending == 2) break;  // the hang-up follows at once
            // What the door has not read a moment later is dropped from the line, so that the
            // keys after it reach the door in bounded time (the door takes a menu key per
            // pass, and holds up to 4 KB it has read).
            call.read_for(noise.between(0, 100));
            ::tcflush(call.slave(), TCIFLUSH);
        } else {
            std::string key;
            switch (at) {
                case Prompt::kMainMenu:
                    key = std::string("ccddx")[static_cast<std::size_t>(noise.below(5))];
                    break;
                case Prompt::kConfigurationMenu:
                    key = std::string("acpq")[static_cast<std::size_t>(noise.below(4))];
                    break;
                case Prompt::kDialogue:
                    key = std::string("+alq")[static_cast<std::size_t>(noise.below(4))];
                    break;
                case Prompt::kAreaLine: {
                    const char* lines[] = {"1 20\r", "10,P 2\r", "\r", "99 zz 3\r", "1\r"};
                    key = lines[noise.below(5)];
                    break;
                }
                case Prompt::kArchiver:
                    key = noise.below(2) ? "z" : "n";
                    break;
                case Prompt::kProtocol:
                    key = noise.below(2) ? "z" : "x";
                    break;
                case Prompt::kMore:
                    key = noise.below(2) ? " " : "n";
                    break;
                case Prompt::kStartDownload:
                    ++counters.transfers_started;
                    key = " ";
                    break;
                default:
                    key = " ";
                    break;
            }
            ++counters.keys;
            // Every key here but X at the main menu is one its prompt answers.
            if (!(at == Prompt::kMainMenu && key == "x")) screen_before = call.received().size();
            call.send(key);
            last_step = "key '" + key + "' at the " + prompt_name(at);
            if (trace)
                // A diagnostic: nowhere to report its own failure.
                (void)std::fprintf(stderr, "%lld seed %u: %s\n",
                                   static_cast<long long>(now_ms() % 100000), seed,
                                   last_step.c_str());
        }
        at = settle(call, last_step, noise, counters, screen_before);
        if (::testing::Test::HasFailure()) return;
    }

    if (at == Prompt::kNone) {
        // Only a Q reaching the main menu ends the call from the caller's side.
        const ProcessResult end = call.wait(10);
        EXPECT_TRUE(may_have_quit) << "the door ended after " << last_step << " with "
                                   << end_text(end) << "; the screen ends:\n"
                                   << tail_of(call.received());
        EXPECT_EQ(end.exit_code, 0) << end_text(end) << "\n" << end.err;
        EXPECT_EQ(end.out.find("Carrier Lost"), std::string::npos);
        ++counters.quits_in_bursts;
        return;
    }
    if (ending >= 1) {
        call.hang_up();
        const ProcessResult end = call.wait(30);
        EXPECT_EQ(end.exit_code, 0)
            << "hang-up after " << last_step << ": " << end_text(end) << "\n"
            << end.err;
        // A Q the door still held may have ended the call before the hang-up.
        EXPECT_TRUE(end.out.find("Carrier Lost") != std::string::npos || may_have_quit)
            << last_step;
        ++(ending == 2 ? counters.hang_ups_in_burst : counters.hang_ups_at_prompt);
        return;
    }
    // Back to the main menu, then Q. Keys the door still held may move it on first: then once
    // more.
    for (int attempt = 0; attempt < 20 && at != Prompt::kNone; ++attempt) {
        const std::size_t screen_before = call.received().size();
        switch (at) {
            case Prompt::kMainMenu:
            case Prompt::kConfigurationMenu:
            case Prompt::kDialogue:
                call.send("q");
                break;
            case Prompt::kAreaLine:
                call.send("\r");
                break;
            case Prompt::kArchiver:
            case Prompt::kProtocol:
                call.send("z");
                break;
            default:
                call.send(" ");
                break;
        }
        at = settle(call, "leaving the call", noise, counters, screen_before);
        if (::testing::Test::HasFailure()) return;
    }
    EXPECT_EQ(at, Prompt::kNone) << "Q did not end the call";
    const ProcessResult end = call.wait(10);
    EXPECT_EQ(end.exit_code, 0) << end_text(end) << "\n"
                                << end.err << "\n"
                                << tail_of(call.received());
    EXPECT_EQ(end.out.find("Carrier Lost"), std::string::npos);
    ++counters.quits;
}

TEST_F(HostileCaller, EveryCallComesBackToAPromptAndEndsNormally) {
    const int calls = kz::testing::number_setting("KZ_HOSTILE_CALLS", 3);
    const int first_seed = kz::testing::number_setting("KZ_HOSTILE_SEED", 1);
    Counters counters;
    for (int i = 0; i < calls && !HasFailure(); ++i) {
        run_call(static_cast<unsigned>(first_seed + i), counters);
        check_profile();
    }
    std::printf(
        "hostile callers: %d calls (%d ended by Q, %d by a Q in a burst, %d by hang-up at a "
        "prompt, %d by hang-up in a burst), %d steps, %d keys, %d bursts (%d of 64 KB, %d at "
        "a transfer), %lld bytes taken by the line of %lld sent, %d transfers met (of %d "
        "started by a key), longest wait for a prompt %lld ms\n",
        counters.calls, counters.quits, counters.quits_in_bursts, counters.hang_ups_at_prompt,
        counters.hang_ups_in_burst, counters.steps, counters.keys, counters.bursts,
        counters.big_bursts, counters.bursts_in_transfers, counters.bytes_sent,
        counters.bytes_offered, counters.transfers_met, counters.transfers_started,
        static_cast<long long>(counters.longest_settle_ms));
    std::printf("steps by prompt:");
    for (std::size_t p = 1; p < counters.prompts_hit.size(); ++p)
        std::printf(" %s %d,", prompt_name(static_cast<Prompt>(p)), counters.prompts_hit[p]);
    std::printf("\n");
    RecordProperty("calls", counters.calls);
    RecordProperty("steps", counters.steps);
    RecordProperty("bursts", counters.bursts);
    RecordProperty("big_bursts", counters.big_bursts);
    RecordProperty("bytes_sent", std::to_string(counters.bytes_sent));
    RecordProperty("keys", counters.keys);
    RecordProperty("quits", counters.quits + counters.quits_in_bursts);
    RecordProperty("hang_ups", counters.hang_ups_at_prompt + counters.hang_ups_in_burst);
    RecordProperty("transfers_met", counters.transfers_met);
}

}  // namespace
}  // namespace kz::door
