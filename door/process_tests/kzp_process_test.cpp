// kzp run as the BBS runs it: as a process in a directory of its own, with its command line,
// its control file and a caller record, on a pipe or on a pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbs/caller_record.h"
#include "door/testing/door_test_support.h"
#include "testsupport/caller_record_file.h"
#include "testsupport/pty_call.h"
#include "testsupport/test_support.h"

namespace kz::door {
namespace {

using kz::testing::ProcessOptions;
using kz::testing::ProcessResult;
using kz::testing::TempDir;

// The start-up error report; `tried` is the path of a file that could not be opened, shown
// below the message.
std::string fatal_report(const std::string& message, const std::string& tried = "") {
    return "KZ v0.01a.OS/2 - Kazoodle for Maximus CBCS\n\n"
           "Error: " +
           message + "\n" + (tried.empty() ? "" : "       The path tried: " + tried + "\n") +
           "\n"
           "Usage: KZP -Pn -B -K -Tn\n\n"
           "      -p ,specifies which comm port handle. Please consult\n"
           "          the documentation for more info.\n"
           "      -b ,caller's baud rate. See documentation for more info.\n"
           "      -k ,forces local mode.\n"
           "      -t ,where n is the task number for this node.\n"
           "          Defaults to 0.\n\n"
           "      -n ,the comm port handle is a telnet connection.\n\n";
}

std::string caller_record(std::uint16_t flags, std::uint16_t minutes_left = 30) {
    CallerRecord r;
    r.user_name = "Joe Caller";
    r.minutes_left = minutes_left;
    r.user_flags = flags;
    r.screen_lines = 24;
    return kz::testing::caller_record_bytes(r);
}

// What a caller without ANSI sees of the start-up: the blank line and the "clear screen" line
// end; then the main menu.
const std::string kPlainStartUp = test::kPlainOpening + test::kPlainMainMenu;
// Q at the main menu: the menu's line end and the closing one.
const std::string kPlainQuit = "\x1b[K\r\n\x1b[K\r\n";
using test::kCarrierLost;

// Everything the caller's end of a pseudo-terminal has received: waits as long as it takes
// (up to 5 s) for `expected` bytes, then 200 ms for any more.
std::string drain(int master, std::size_t expected) {
    std::string received;
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, received.size() < expected ? 5000 : 200) <= 0) break;
        char buf[4096];
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) break;
        received.append(buf, static_cast<std::size_t>(n));
    }
    return received;
}

class KzpTest : public ::testing::Test {
  protected:
    KzpTest() {
        kz::testing::copy_file(kz::testing::built_program("door/kzp"), dir_.file("kzp"));
        kz::testing::write_bytes(dir_.file("kzp.ctl"), "; sample\nmultitasker none\n");
        kz::testing::write_bytes(dir_.file("lastuser.bbs"), caller_record(0));
        kz::testing::write_bytes(dir_.file("kz_area.dat"), "");  // no areas
    }
    ProcessResult kzp(std::vector<std::string> args, ProcessOptions options = {}) {
        args.insert(args.begin(), dir_.file("kzp"));
        options.cwd = dir_.path();
        options.timeout_seconds = 20;
        return kz::testing::run_process(args, options);
    }
    // The door's test build in the same directory, its pauses made 100 times shorter while its
    // clock moves on by their whole length: the lock's ten seconds of patience pass at once.
    ProcessResult kzp_fast_clock(std::vector<std::string> args, ProcessOptions options = {}) {
        if (!kz::testing::exists(dir_.file("kzp_test")))
            kz::testing::copy_file(kz::testing::built_program("door/kzp_test"),
                                   dir_.file("kzp_test"));
        args.insert(args.begin(), dir_.file("kzp_test"));
        options.cwd = dir_.path();
        options.timeout_seconds = 20;
        options.env.push_back("KZ_TEST_CLOCK_SCALE=100");
        return kz::testing::run_process(args, options);
    }
    TempDir dir_;
};

TEST_F(KzpTest, CommandLineErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::string prefix = "All command line options must be prefixed by a '-'.";
    const Case cases[] = {
        {{}, "Missing command line options!"},
        {{"K"}, prefix},
        {{""}, prefix},
        {{"-K", "-P", "1"}, prefix},  // a value must follow its letter
        {{"-x"}, "Unknown option '-x'"},
        {{"-"}, "Unknown option '-'"},
        {{"-K", "-T3", "-Zap"}, "Unknown option '-Zap'"},
        {{"-K", "/T3"}, prefix},
    };
    for (const Case& c : cases) {
        const ProcessResult r = kzp(c.args);
        EXPECT_EQ(r.out, fatal_report(c.message));
        EXPECT_EQ(r.exit_code, 255) << c.message;
    }
}

TEST_F(KzpTest, GoodCommandLinesInLocalMode) {
    const std::vector<std::vector<std::string>> cases = {
        {"-k"}, {"-K", "-T0"}, {"-K", "-B2400", "-P1", "-#"}, {"-K", "-B115200", "-p5"}};
    for (const auto& args : cases) {
        const ProcessResult r = kzp(args);
        EXPECT_EQ(r.out, kPlainStartUp + kCarrierLost);
        EXPECT_EQ(r.exit_code, 0);
    }
}

TEST_F(KzpTest, ControlFileErrors) {
    struct Case {
        std::string text;  // nullptr-like "\x01" means: no control file
        std::string message;
        std::string tried = "";
    };
    const std::string long_word(300, 'w');
    const Case cases[] = {
        {"\x01", "Trouble opening the control file 'KZP.CTL'.", dir_.file("kzp.ctl")},
        {"bogus C:\\\n", "Unknown key word 'bogus' in KZ.CTL"},
        {" ; an indented comment\n", "Unknown key word ';' in KZ.CTL"},
        {"\t;x\n", "Unknown key word ';x' in KZ.CTL"},
        {long_word + "\n", "Unknown key word '" + std::string(79, 'w') + "' in KZ.CTL"},
        {"msg_limit Boss 5\n", "Unknown user privilege level identifier 'Boss' in KZ.CTL"},
        {"bundle_charset LATIN-1\n",
         "Unknown value 'LATIN-1' for key word 'bundle_charset' in KZ.CTL"},
        {"bundle_charset\n", "Missing value for key word 'bundle_charset' in KZ.CTL"},
        {"lastuser_path\n", "Missing value for key word 'lastuser_path' in KZ.CTL"},
        {"EXPORT_PATH   \n", "Missing value for key word 'EXPORT_PATH' in KZ.CTL"},
        {"packer ZIP\n", "Missing value for key word 'packer' in KZ.CTL"},
        {"msg_limit normal\n", "Missing value for key word 'msg_limit' in KZ.CTL"},
        {"protocol\n", "Missing value for key word 'protocol' in KZ.CTL"},
        {"lastread_reset\n", "Missing value for key word 'lastread_reset' in KZ.CTL"},
        {"qwk_bbsid\n", "Missing value for key word 'qwk_bbsid' in KZ.CTL"},
        // The id names the packet's file: nothing but 1-8 letters or digits.
        {"qwk_bbsid NINECHARS\n", "Unknown value 'NINECHARS' for key word 'qwk_bbsid' in KZ.CTL"},
        {"qwk_bbsid ../X\n", "Unknown value '../X' for key word 'qwk_bbsid' in KZ.CTL"},
        {"qwk_bbsid A.B\n", "Unknown value 'A.B' for key word 'qwk_bbsid' in KZ.CTL"},
        {"LastRead_Reset yes\n", "Unknown value 'yes' for key word 'LastRead_Reset' in KZ.CTL"},
    };
    for (const Case& c : cases) {
        if (c.text == "\x01")
            ::unlink(dir_.file("kzp.ctl").c_str());
        else
            kz::testing::write_bytes(dir_.file("kzp.ctl"), c.text);
        const ProcessResult r = kzp({"-K"});
        EXPECT_EQ(r.out, fatal_report(c.message, c.tried));
        EXPECT_EQ(r.exit_code, 255) << c.message;
    }
}

TEST_F(KzpTest, CallerRecordIsFoundThroughLastuserPathAndTaskNumber) {
    kz::testing::make_dir(dir_.file("max"));
    // Looked up without regard to letter case, as the BBS's names are.
    kz::testing::write_bytes(dir_.file("max/LASTUS05.BBS"), caller_record(0));
    struct Case {
        const char* what;
        std::string control;
        std::vector<std::string> args;
        std::string out;
        int exit_code;
        bool lastus12_is_a_directory = false;
    };
    // The path tried is the one the system found: the directory in its own letter case.
    const std::string missing12 = fatal_report("Trouble opening lastuser file 'MAX\\lastus12.bbs'",
                                               dir_.file("max/lastus12.bbs"));
    const Case cases[] = {
        {"found by task number",
         "lastuser_path MAX\n",
         {"-K", "-T5"},
         kPlainStartUp + kCarrierLost,
         0},
        {"missing", "lastuser_path MAX\n", {"-K", "-T12"}, missing12, 255},
        // A name that opens but cannot be read (here a directory) is as unreadable as a
        // missing one: the door must not go on with an empty caller.
        {"a directory", "lastuser_path MAX\n", {"-K", "-T12"}, missing12, 255, true},
        {"a drive letter's path",
         "lastuser_path C:\\MAX\\\n",
         {"-K"},
         // No drive letters here: a path relative to the directory the door is started in.
         fatal_report("Trouble opening lastuser file 'C:\\MAX\\lastuser.bbs'",
                      dir_.file("C:/MAX/lastuser.bbs")),
         255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.lastus12_is_a_directory) kz::testing::make_dir(dir_.file("max/lastus12.bbs"));
        kz::testing::write_bytes(dir_.file("kzp.ctl"), c.control);
        const ProcessResult r = kzp(c.args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.exit_code, c.exit_code);
    }
}

TEST_F(KzpTest, LocalModeWithKeysOnAPipe) {
    kz::testing::write_bytes(dir_.file("lastuser.bbs"), caller_record(0x20));
    ProcessOptions options;
    options.stdin_bytes = "q\r\x1b";
    const ProcessResult r = kzp({"-K"}, options);
    // At the end the console's own attributes come back.
    EXPECT_EQ(r.out, "\x1b[0;0;40;37m \x1b[K\r\n\x1b[2J\x1b[H" + test::kAnsiMainMenu + kPlainQuit +
                         "\x1b[0m");
    EXPECT_EQ(r.exit_code, 0);
}

TEST_F(KzpTest, PortThatWillNotOpen) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-P8"}, std::vector<std::string>{"-P-1"}}) {
        const ProcessResult r = kzp(args);
        EXPECT_EQ(r.out, "! Trouble openning comm port.\n");
        EXPECT_EQ(r.exit_code, 0);
    }
}

// The caller on a pseudo-terminal handed over as descriptor 3.
TEST_F(KzpTest, RemoteOnAPseudoTerminal) {
    kz::testing::PtyCall call;
    termios before;
    ASSERT_EQ(::tcgetattr(call.slave(), &before), 0);
    call.send("typed ahead\n");  // purged at open

    ProcessOptions options;
    options.cwd = dir_.path();
    ASSERT_TRUE(call.start({dir_.file("kzp"), "-P3", "-B38400", "-T0"}, options));
    ASSERT_TRUE(call.wait_for(" Select: "));
    call.send("q");
    const ProcessResult r = call.wait(20);
    // Raw mode: the line ends go out exactly as sent, with no CR added before the LF. The
    // caller has no ANSI: the console alone gets ESC [ K before every CR.
    EXPECT_EQ(call.received(), test::shown_text(kPlainStartUp + kPlainQuit));
    EXPECT_EQ(r.out, kPlainStartUp + kPlainQuit);
    EXPECT_EQ(r.exit_code, 0);
    // The line's mode is back as the BBS left it.
    termios after;
    ASSERT_EQ(::tcgetattr(call.slave(), &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    // Nothing the caller typed before the door started is left for later.
    pollfd p{call.slave(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0);
}

// What the door tells a remote caller reaches the console too, less the bells. A lock file
// left behind keeps the profile from being opened: after the waits (about ten seconds of the
// door's own clock, passed at once by the test build) the caller sees the sharing message, and
// with no minutes left the time warning rings at the caller's end only. The sysop's key ends
// the pause.
TEST_F(KzpTest, RemoteCallerSeesWhatTheConsoleShowsButTheBells) {
    kz::testing::write_bytes(dir_.file("lastuser.bbs"), caller_record(0, 0));
    kz::testing::write_bytes(dir_.file("kz.sem"), "");
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);

    ProcessOptions options;
    options.descriptors = {{slave, 3}};
    options.stdin_bytes = "x";  // the sysop's key at the console
    const ProcessResult r = kzp_fast_clock({"-P3"}, options);
    const std::string received = drain(master, 1);
    EXPECT_EQ(r.exit_code, 254);
    const std::string shown =
        "Problem sharing KZ user data file, please inform your sysop!!\x1b[K\r\n"
        "\x1b[K\r\n\x1b[K\r\nPress a key to continue."
        "\x1b[K\r\n\a\a\a2 minutes remaining\x1b[K\r\n"
        "\x1b[K\r\n";
    // The caller has no ANSI: the console alone gets ESC [ K before every CR.
    EXPECT_EQ(received, test::shown_text(shown));
    std::string without_bells;
    for (char c : shown)
        if (c != '\a') without_bells += c;
    EXPECT_EQ(r.out, without_bells);
    EXPECT_TRUE(kz::testing::exists(dir_.file("kz.sem")));  // not ours to remove
    ::close(slave);
    ::close(master);
}

// The line is the door's own standard output (-P1) or input (-P0), or the terminal that is
// both (the BBS runs the door on the caller's line as its standard input and output, and -P3
// is another descriptor of that terminal): the caller gets every character once, and the
// console shows nothing twice.
TEST_F(KzpTest, LineOnTheConsolesOwnDescriptors) {
    struct Case {
        const char* option;
        std::vector<int> descriptors;  // where the line's terminal is in the door
        bool console_shows;            // standard output is still the captured console
    };
    const Case cases[] = {
        {"-P1", {1}, false},
        {"-P0", {0}, true},
        {"-P0", {0, 1}, false},
        {"-P3", {3, 0, 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " on " + std::to_string(c.descriptors.size()));
        kz::testing::PtyCall call;
        ProcessOptions options;
        options.cwd = dir_.path();
        for (int d : c.descriptors) options.descriptors.push_back({call.slave(), d});
        ASSERT_TRUE(call.start({dir_.file("kzp"), c.option}, options, -1));
        ASSERT_TRUE(call.wait_for(" Select: "));
        call.send("q");
        const ProcessResult r = call.wait(20);
        EXPECT_EQ(call.received(), test::shown_text(kPlainStartUp + kPlainQuit));
        EXPECT_EQ(r.out, c.console_shows ? kPlainStartUp + kPlainQuit : "");
        EXPECT_EQ(r.exit_code, 0);
    }
}

}  // namespace
}  // namespace kz::door
