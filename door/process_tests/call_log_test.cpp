// The call log as a sysop keeps it: the door run as the BBS runs it, with `call_log` in kzp.ctl,
// on a pseudo-terminal with a real sz and rz, and eight doors writing one log at once.
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
// GCC 12 under the sanitizers warns of an uninitialised std::function inside std::regex's own
// state copies (a false alarm in the library's code, not in this file's).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#else
#include <regex>
#endif
#include <string>
#include <vector>

#include "bbs/caller_record.h"
#include "door/bundle/bundle_export.h"
#include "door/download/download_choice.h"
#include "door/profiles/profile_store.h"
#include "door/run/call_log.h"
#include "door/screens/menus.h"
#include "door/testing/door_test_support.h"
#include "platform/program.h"
#include "testsupport/caller_record_file.h"
#include "testsupport/pty_call.h"
#include "testsupport/terminal_pump.h"
#include "testsupport/test_support.h"

namespace kz::door {
namespace {

using kz::testing::ProcessOptions;
using kz::testing::ProcessResult;
using kz::testing::PtyCall;
using kz::testing::read_bytes;
using kz::testing::TempDir;

const char* const kMenuWait = " Select: ";
// Mark, date and time, the program with its node, one space.
const char* const kLinePrefix =
    "[-+#!] [0-3][0-9] [A-Z][a-z][a-z] [0-2][0-9]:[0-5][0-9]:[0-5][0-9] ";

// A door's run that told `text` once and still reached the main menu.
void expect_told_once_and_the_call_went_on(const ProcessResult& door, const std::string& text) {
    EXPECT_EQ(door.exit_code, 0) << door.out;
    const std::size_t first = door.out.find(text);
    EXPECT_NE(first, std::string::npos) << door.out;
    EXPECT_EQ(door.out.find(text, first + 1), std::string::npos) << door.out;
    EXPECT_NE(door.out.find("Main Menu"), std::string::npos);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start) + "<no line end>");
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Each line of `log` matches the pattern of the same place (after the mark, time and date).
void expect_lines(const std::string& log, const std::vector<std::string>& patterns) {
    const std::vector<std::string> lines = lines_of(log);
    ASSERT_EQ(lines.size(), patterns.size()) << log;
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(kLinePrefix + patterns[i])))
            << lines[i] << "\n  expected: " << patterns[i];
}

TEST(CallLogLine, TheFormOfBbsLogsWithNothingThatActsOnATerminal) {
    const char* old_tz = std::getenv("TZ");
    const std::string saved = old_tz != nullptr ? old_tz : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    const std::int64_t when = 1798190144;  // 2026-12-25 09:15:44 UTC
    const struct {
        char mark;
        int task;
        std::string text;
        std::string line;
    } kCases[] = {
        {'+', 2, "Call begins: Joe Caller, remote, 38400 baud",
         "+ 25 Dec 09:15:44 KZP2 Call begins: Joe Caller, remote, 38400 baud\n"},
        {'+', 0, "Call ends: quit", "+ 25 Dec 09:15:44 KZP Call ends: quit\n"},
        {'!', 12, "Problem: x", "! 25 Dec 09:15:44 KZP12 Problem: x\n"},
        // A name that would end the line and forge the next one, or colour the sysop's screen.
        {'+', 1, "Call begins: Eve\n+ 25 Dec 09:15:45 KZP1 Call ends: quit",
         "+ 25 Dec 09:15:44 KZP1 Call begins: Eve?+ 25 Dec 09:15:45 KZP1 Call ends: quit\n"},
        {'#', 3, std::string("a\x1b[31mb\rc\x7f\x9b") + "2Jd" + '\0' + "e",
         "# 25 Dec 09:15:44 KZP3 a?[31mb?c??2Jd?e\n"},
        // CP437 letters above 0x9F stay as they are.
        {'+', 1, "Call begins: J\xa4rg", "+ 25 Dec 09:15:44 KZP1 Call begins: J\xa4rg\n"},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(call_log_line(c.mark, when, c.task, c.text), c.line) << c.text;
    if (old_tz != nullptr)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

class CallLogTest : public ::testing::Test {
  protected:
    CallLogTest() {
        test::make_sample_board(dir_, "door/kzp_test");
        kz::testing::make_dir(dir_.file("received"));
        kz::testing::write_bytes(dir_.file("kzp.ctl"),
                                 read_bytes(dir_.file("kzp.ctl")) + "call_log kz.log\n");
    }

    // The caller of node 2, on the line at `rate`.
    void start(PtyCall& call, const std::string& name, int slot, int minutes,
               const std::string& rate, const std::string& clock_scale) {
        CallerRecord r;
        r.user_name = name;
        r.lastread_slot = static_cast<std::uint16_t>(slot);
        r.minutes_left = static_cast<std::uint16_t>(minutes);
        r.privilege = 2;
        r.screen_lines = 0;
        kz::testing::write_bytes(dir_.file("lastus02.bbs"), kz::testing::caller_record_bytes(r));
        ProcessOptions options;
        options.cwd = dir_.path();
        options.env = {"KZ_TEST_CLOCK_SCALE=" + clock_scale};
        ASSERT_TRUE(call.start({dir_.file("kzp"), "-P3", "-B" + rate, "-T2"}, options));
        ASSERT_TRUE(call.wait_for(kMenuWait));
    }
    static void press(PtyCall& call, const std::string& key, const std::string& text) {
        call.send(key);
        ASSERT_TRUE(call.wait_for(text, 30)) << key << " " << text;
    }
    // Area 1 for all its mail, zip and Zmodem; back at the main menu.
    static void choose(PtyCall& call) {
        press(call, "c", kMenuWait);
        press(call, "a", "[Q]uit :");
        press(call, "+", ": ");
        press(call, "1\r", "[Q]uit :");
        press(call, "q", kMenuWait);
        press(call, "c", kMenuWait);
        press(call, "z", kMenuWait);
        press(call, "p", kMenuWait);
        press(call, "z", kMenuWait);
        press(call, "q", kMenuWait);
    }

    TempDir dir_;
};

// Three calls of node 2: a download that reaches the caller and a quit; a download refused for
// time and a hang-up at the menu; a hang-up in the middle of the transfer.
TEST_F(CallLogTest, ThreeCallsWithADownloadARefusalAndHangUps) {
    for (const char* program : {"zip", "sz", "rz"})
        if (platform::find_on_path(program).empty()) GTEST_SKIP() << program << " is not installed";

    {
        PtyCall call;
        // On the real clock: the pause after the transfer outlasts rz's repeated ZFIN.
        start(call, "Sample Caller", 1, 45, "38400", "1");
        choose(call);
        press(call, "d", "( Press any key to start downloading this bundle. ) ");
        call.send(" ");
        const kz::testing::OwnTerminalResult got =
            kz::testing::run_on_own_terminal({platform::find_on_path("rz"), "-q", "-y"},
                                             call.master(), {.cwd = dir_.file("received")});
        EXPECT_EQ(got.exit_code, 0) << got.err;
        press(call, "", "File transfer completed.");
        press(call, "", "Press a key to continue.");
        press(call, " ", kMenuWait);
        // Nothing new on a second D.
        press(call, "d", "Press a key to continue.");
        press(call, " ", kMenuWait);
        call.send("q");
        EXPECT_EQ(call.wait(30).exit_code, 0);
    }
    {
        // Two minutes at 110 bit/s: the archive of area 1 takes longer.
        PtyCall call;
        start(call, "Rita Slow", 2, 2, "110", "1");
        choose(call);
        press(call, "d", "You don't have enough time to download this bundle.");
        press(call, "", "Press a key to continue.");
        press(call, " ", kMenuWait);
        call.hang_up();
        EXPECT_EQ(call.wait(30).exit_code, 0);
    }
    {
        // The caller starts the transfer and hangs up while sz waits for a receiver.
        PtyCall call;
        start(call, "Hank Gone", 3, 45, "38400", "20");
        choose(call);
        press(call, "d", "( Press any key to start downloading this bundle. ) ");
        call.send(" ");
        call.read_for(500);
        call.hang_up();
        EXPECT_EQ(call.wait(60).exit_code, 0);
    }

    const std::string download = "Download: 1 area, [0-9]+ messages, bundle [0-9]+ bytes, ";
    expect_lines(
        read_bytes(dir_.file("kz.log")),
        {
            R"(KZP2 Call begins: Sample Caller, remote, 38400 baud)",
            "KZP2 " + download + R"(archive [0-9]+ bytes, Zmodem \(Z\): sent)",
            "KZP2 " + download + R"(archive -, Zmodem \(Z\): no new mail)",
            R"(KZP2 Call ends: quit)",
            R"(KZP2 Call begins: Rita Slow, remote, 110 baud)",
            "KZP2 " + download + R"(archive [0-9]+ bytes, Zmodem \(Z\): refused for time)",
            R"(KZP2 Call ends: carrier lost)",
            R"(KZP2 Call begins: Hank Gone, remote, 38400 baud)",
            "KZP2 " + download +
                R"(archive [0-9]+ bytes, Zmodem \(Z\): hang-up, (status|killed by signal) [0-9]+)",
            R"(KZP2 Call ends: carrier lost)",
        });
}

// Problems shown to the caller, a fatal start and a log that cannot be opened.
TEST(CallLog, ProblemsFatalEndsAndALogThatCannotBeWritten) {
    TempDir dir;
    kz::testing::copy_file(kz::testing::built_program("door/kzp_test"), dir.file("kzp"));
    kz::testing::write_bytes(dir.file("kz_area.dat"), "");
    CallerRecord r;
    r.user_name = "Pat Local";
    r.minutes_left = 30;
    kz::testing::write_bytes(dir.file("lastuser.bbs"), kz::testing::caller_record_bytes(r));
    ProcessOptions options;
    options.cwd = dir.path();
    options.env = {"KZ_TEST_CLOCK_SCALE=1000"};

    // No archiver: D is a problem for the caller.
    kz::testing::write_bytes(dir.file("kzp.ctl"), "call_log kz.log\n");
    options.stdin_bytes = "d q";
    ProcessResult door = kz::testing::run_process({"./kzp", "-K"}, options);
    EXPECT_EQ(door.exit_code, 0) << door.out;
    // The caller record goes: the door stops at start-up.
    ::unlink(dir.file("lastuser.bbs").c_str());
    door = kz::testing::run_process({"./kzp", "-K"}, options);
    EXPECT_EQ(door.exit_code, 255) << door.out;
    expect_lines(read_bytes(dir.file("kz.log")), {
                                                     R"(KZP Call begins: Pat Local, local)",
                                                     "KZP Problem: " + std::string(kNoArchiverText),
                                                     R"(KZP Call ends: quit)",
                                                     R"(KZP Call ends: exit code 255, .*)",
                                                 });

    // A log in a directory that does not exist: told once, and the call goes on.
    kz::testing::write_bytes(dir.file("lastuser.bbs"), kz::testing::caller_record_bytes(r));
    kz::testing::write_bytes(dir.file("kzp.ctl"), "call_log nowhere/kz.log\n");
    door = kz::testing::run_process({"./kzp", "-K"}, options);
    expect_told_once_and_the_call_went_on(door, "The call log nowhere/kz.log cannot be written");

    // A log whose first write fails (a full disk): told once, nothing more written, the call
    // goes on to its normal end.
    kz::testing::write_bytes(dir.file("kzp.ctl"), "call_log full.log\n");
    options.env.push_back("KZ_TEST_FAULT=write:1:ENOSPC:full.log");
    door = kz::testing::run_process({"./kzp", "-K"}, options);
    expect_told_once_and_the_call_went_on(door, "The call log full.log cannot be written");
    EXPECT_EQ(read_bytes(dir.file("full.log")), "");
}

// Every end and every file at fault, as the sysop reads them: the console says which path was
// tried (from the root, wherever the door was started), the call log's line carries the path or
// the error of the end, and the caller's texts stay as they are.
TEST(CallLog, TheFileTriedAndTheErrorOfTheEndAreTold) {
    const struct {
        const char* what;
        void (*damage)(const TempDir&);
        const char* keys;
        int exit_code;
        std::string console;  // with DIR for the board's directory
        std::string logged;   // "<mark> <text>" of a line, DIR as above; empty: no log yet
    } kCases[] = {
        {"no control file", [](const TempDir& d) { ::unlink(d.file("kzp.ctl").c_str()); }, "", 255,
         "Error: Trouble opening the control file 'KZP.CTL'.\n       The path tried: DIR/kzp.ctl\n",
         ""},
        {"no caller record", [](const TempDir& d) { ::unlink(d.file("lastuser.bbs").c_str()); }, "",
         255,
         "Error: Trouble opening lastuser file '.\\lastuser.bbs'\n"
         "       The path tried: DIR/lastuser.bbs\n",
         "! Call ends: exit code 255, Trouble opening lastuser file '.\\lastuser.bbs' "
         "(DIR/lastuser.bbs)"},
        {"no export directory", [](const TempDir& d) { ::rmdir(d.file("out").c_str()); },
         "ca+1\rqqd  q", 0, "! The path tried: DIR/out/KZ_MSG.TXT\r\n",
         std::string("! Problem: ") + kBundleOpenText + " (DIR/out/KZ_MSG.TXT)"},
        {"no archive made",
         [](const TempDir& d) { kz::testing::write_bytes(d.file("pack.cmd"), "exit 0\n"); },
         "ca+1\rqqd  q", 0, "! pack.cmd made no archive DIR/out/KZ_MSG.ZIP.\r\n",
         "# Download: 1 area, 45 messages, bundle 31399 bytes, archive -, Zmodem (Z): not sent, "
         "no archive was made at DIR/out/KZ_MSG.ZIP"},
        {"a damaged index",
         [](const TempDir& d) {
             std::string index = read_bytes(d.file("kz_user.idx"));
             index.replace(index.size() - 1000, 100, 100, '\xaa');
             kz::testing::write_bytes(d.file("kz_user.idx"), index);
         },
         "q", 1, "\n  ERROR WHILE READING FILE - Record Number ",
         "! Call ends: exit code 1, ERROR WHILE READING FILE - Record Number "},
    };
    for (const auto& c : kCases) {
        TempDir dir;
        test::make_sample_board(dir, "door/kzp_test");
        kz::testing::write_bytes(dir.file("kzp.ctl"),
                                 read_bytes(dir.file("kzp.ctl")) + "call_log kz.log\n");
        ProcessOptions options;
        options.cwd = dir.path();
        options.env = {"KZ_TEST_CLOCK_SCALE=1000"};
        options.stdin_bytes = "q";
        ASSERT_EQ(0, kz::testing::run_process({"./kzp", "-K"}, options).exit_code) << c.what;
        const std::string log_before = read_bytes(dir.file("kz.log"));

        c.damage(dir);
        options.stdin_bytes = c.keys;
        const ProcessResult door = kz::testing::run_process({"./kzp", "-K"}, options);
        EXPECT_EQ(c.exit_code, door.exit_code) << c.what << door.out;
        auto in_dir = [&](std::string text) {
            for (std::size_t at; (at = text.find("DIR/")) != std::string::npos;)
                text.replace(at, 4, dir.path());  // which ends in '/'
            return text;
        };
        EXPECT_NE(std::string::npos, test::shown_text(door.out).find(in_dir(c.console)))
            << c.what << door.out;
        const std::string logged = read_bytes(dir.file("kz.log")).substr(log_before.size());
        if (c.logged.empty()) {
            EXPECT_EQ("", logged) << c.what;
            continue;
        }
        // A line with the mark, holding the text.
        const std::string wanted = in_dir(c.logged);
        bool found = false;
        for (const std::string& line : lines_of(logged))
            found =
                found || (line[0] == wanted[0] && line.find(wanted.substr(2)) != std::string::npos);
        EXPECT_TRUE(found) << c.what << "\n" << logged;
    }
}

// A small file system of its own for the board, mounted for the test (root only) and filled.
class FullFileSystem {
  public:
    FullFileSystem() {
        mounted_ = kz::testing::run_process(
                       {"/bin/mount", "-t", "tmpfs", "-o", "size=128k", "tmpfs", dir_.path()})
                       .exit_code == 0;
        if (!mounted_) return;
        const int fd = ::open(dir_.file("filler").c_str(), O_WRONLY | O_CREAT, 0644);
        const std::string block(4096, 'x');
        while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
        }
        while (fd >= 0 && ::write(fd, block.data(), 1) > 0) {
        }
        if (fd >= 0) ::close(fd);
    }
    ~FullFileSystem() {
        if (mounted_) (void)kz::testing::run_process({"/bin/umount", dir_.path()});
    }
    bool mounted() const { return mounted_; }
    const TempDir& dir() const { return dir_; }

  private:
    TempDir dir_;
    bool mounted_ = false;
};

// On a full disk every call ends at the lock with 253 and the caller's usual text; the console
// and the call log (on another disk) say that the disk is full.
TEST(CallLog, AFullDiskIsToldAsSuch) {
    TempDir elsewhere;
    kz::testing::copy_file(kz::testing::built_program("door/kzp_test"), elsewhere.file("kzp"));
    FullFileSystem full;
    if (!full.mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here (needs root)";
    const TempDir& board = full.dir();
    // The board's files lie elsewhere, reached by links: the full disk holds only their names.
    ASSERT_EQ(0, ::symlink(elsewhere.file("kzp").c_str(), board.file("kzp").c_str()));
    CallerRecord r;
    r.user_name = "Pat Local";
    r.minutes_left = 30;
    kz::testing::write_bytes(elsewhere.file("lastuser.bbs"), kz::testing::caller_record_bytes(r));
    kz::testing::write_bytes(elsewhere.file("kz_area.dat"), "");
    kz::testing::write_bytes(
        elsewhere.file("kzp.ctl"),
        "lastuser_path " + elsewhere.path() + "\ncall_log " + elsewhere.file("kz.log") + "\n");
    for (const char* name : {"kzp.ctl", "kz_area.dat"})
        ASSERT_EQ(0, ::symlink(elsewhere.file(name).c_str(), board.file(name).c_str())) << name;

    ProcessOptions options;
    options.cwd = board.path();
    options.stdin_bytes = "q";
    options.env = {"KZ_TEST_CLOCK_SCALE=1000"};
    const ProcessResult door = kz::testing::run_process({"./kzp", "-K"}, options);
    EXPECT_EQ(253, door.exit_code) << door.out;
    const std::string where = "the lock file " + board.file("kz.sem") + " cannot be written";
    EXPECT_NE(std::string::npos, door.out.find("! The disk is full: " + where + ".\r\n"))
        << door.out;
    EXPECT_NE(std::string::npos, door.out.find(kLockAccessText)) << door.out;
    const std::string log = read_bytes(elsewhere.file("kz.log"));
    EXPECT_NE(std::string::npos,
              log.find("KZP Call ends: exit code 253, the disk is full: " + where + "\n"))
        << log;
}

// Eight doors on one board append to one log at once: every line arrives whole, and each node's
// lines are all there in its own order.
TEST(CallLog, EightDoorsAppendingAtOnceWriteEveryLineWhole) {
    constexpr int kDoors = 8;
    constexpr int kProblems = 150;
    TempDir dir;
    const std::string kzp = dir.file("kzp");
    kz::testing::copy_file(kz::testing::built_program("door/kzp_test"), kzp);
    kz::testing::write_bytes(dir.file("kz_area.dat"), "");
    kz::testing::write_bytes(dir.file("kzp.ctl"), "call_log kz.log\n");
    std::string keys;
    for (int i = 0; i < kProblems; ++i) keys += "d ";
    keys += "q";
    kz::testing::write_bytes(dir.file("keys"), keys);
    for (int task = 1; task <= kDoors; ++task) {
        CallerRecord r;
        r.user_name = "Caller of node " + std::to_string(task);
        r.minutes_left = 30;
        kz::testing::write_bytes(dir.file("lastus0" + std::to_string(task) + ".bbs"),
                                 kz::testing::caller_record_bytes(r));
    }

    kz::testing::StartGate gate;
    ASSERT_TRUE(gate.ready());
    std::vector<pid_t> doors;
    for (int task = 1; task <= kDoors; ++task) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            gate.wait();
            ProcessOptions options;
            options.cwd = dir.path();
            options.stdin_bytes = keys;
            options.env = {"KZ_TEST_CLOCK_SCALE=1000"};
            const ProcessResult door =
                kz::testing::run_process({kzp, "-K", "-T" + std::to_string(task)}, options);
            ::_exit(door.exit_code);
        }
        doors.push_back(pid);
    }
    gate.open();
    for (int code : kz::testing::exit_codes_of(doors)) EXPECT_EQ(code, 0);

    std::map<std::string, std::vector<std::string>> by_node;
    const std::regex line_form(std::string(kLinePrefix) + "(KZP[1-8]) (.*)");
    for (const std::string& line : lines_of(read_bytes(dir.file("kz.log")))) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, line_form)) << line;
        by_node[m[1]].push_back(m[2]);
    }
    ASSERT_EQ(by_node.size(), static_cast<std::size_t>(kDoors));
    for (const auto& [node, texts] : by_node) {
        ASSERT_EQ(texts.size(), static_cast<std::size_t>(kProblems + 2)) << node;
        EXPECT_EQ(texts.front(), "Call begins: Caller of node " + node.substr(3) + ", local");
        for (int i = 1; i <= kProblems; ++i)
            EXPECT_EQ(texts[static_cast<std::size_t>(i)].rfind("Problem: ", 0), 0u) << node;
        EXPECT_EQ(texts.back(), "Call ends: quit") << node;
    }
}

}  // namespace
}  // namespace kz::door
