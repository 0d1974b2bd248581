// The download end to end over a real pseudo-terminal: the door holds the slave side as its
// line, as a BBS hands it over; no CMD.EXE is on PATH, so /bin/sh runs the sysop's scripts,
// pack.cmd calls zip and dload.cmd calls sz; the test plays the caller with a plain rz on a
// terminal of its own behind the master side, as a caller's terminal program runs it (rz sets
// the modes of its own terminal, never those of the door's line).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/download/download.h"
#include "door/testing/bundle_test_fixture.h"
#include "platform/clock.h"
#include "platform/program.h"
#include "platform/serial_port.h"
#include "testsupport/terminal_pump.h"
#include "testsupport/test_support.h"

namespace kz::door {
namespace {

using namespace std::string_literals;

// The README's samples.
constexpr const char* kPackScript =
    "# $1 archiver key, $2 archive, $3 bundle\n"
    "exec zip -j -q \"$2\" \"$3\"\n";
constexpr const char* kDownloadScript =
    "# $1 protocol key, $2 archive, $3 port number, $4 the caller's rate (may be missing)\n"
    "exec sz \"$2\"\n";

bool contains(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

// PATH without CMD.EXE for the life of the object: the system's own directories.
class ScopedSystemPath {
  public:
    ScopedSystemPath() {
        const char* path = std::getenv("PATH");
        saved_ = path != nullptr ? path : "";
        ::setenv("PATH", "/usr/local/bin:/usr/bin:/bin", 1);
    }
    ~ScopedSystemPath() { ::setenv("PATH", saved_.c_str(), 1); }

  private:
    std::string saved_;
};

// The caller's end while the door runs in this process: a child process of the test that runs
// a plain rz on a terminal of its own, joined to the master side by the byte pump, into `cwd`.
// The child's exit code is rz's; what rz wrote to its standard error is left in
// `errors_path`. Not waited for here.
pid_t start_caller_receiver(int master, const std::string& cwd, const std::string& errors_path) {
    const std::vector<std::string> argv = {platform::find_on_path("rz"), "-q"};
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    const kz::testing::OwnTerminalResult got =
        kz::testing::run_on_own_terminal(argv, master, {.cwd = cwd});
    kz::testing::write_bytes(errors_path, got.err);
    ::_exit(got.exit_code);
}

// A caller who hangs up as soon as the transfer program speaks: reads the master side until
// the first Zmodem header arrives, then ends, closing it.
pid_t start_caller_who_hangs_up(int master) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    std::string seen;
    char buf[512];
    for (;;) {
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) ::_exit(1);
        seen.append(buf, static_cast<std::size_t>(n));
        if (seen.find("**\x18"
                      "B00") != std::string::npos)
            ::_exit(0);
    }
}

// The exit code of the caller's program (128 + signal when killed); one that does not end
// within a minute is killed, so a broken transfer cannot hang the suite.
int wait_caller_program(pid_t pid) {
    int status = 0;
    for (int tenths = 0; tenths < 600; ++tenths) {
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        ::usleep(100'000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return 128 + SIGKILL;
}

class DownloadOverAPty : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string missing;
        for (const char* tool : {"zip", "unzip", "sz", "rz"})
            if (platform::find_on_path(tool).empty()) missing += std::string(" ") + tool;
        if (!missing.empty())
            GTEST_SKIP() << "needs zip, unzip and lrzsz's sz and rz; missing:" << missing;

        ASSERT_EQ(0, ::openpty(&master_, &slave_, nullptr, nullptr, nullptr));
        ::fcntl(master_, F_SETFD, FD_CLOEXEC);
        ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
        line_ = platform::make_system_serial_port(base_.dir.path());
        // The line adopts its descriptor as the BBS hands it over (-P<n> names n).
        ASSERT_EQ(0,
                  line_->port_open_by_number(slave_ + 1, &base_.run.line.port_handle, 2100, 2100));
        slave_ = -1;  // the line owns it now
        base_.run.line.port = line_.get();

        base_.add_area("1", "One", 0, "1");
        for (int number = 1; number <= 40; ++number) {
            std::string body;
            for (int line = 0; line < 20; ++line)
                body +=
                    "Line " + std::to_string(line) + " of message " + std::to_string(number) + "\r";
            base_.add_message("1", {number, "Joe Writer", "All", "Note", 0, 0, body + "\0"s});
        }
        base_.select("1", kSelectAll);
        base_.install_areas();
        kz::testing::make_dir(base_.dir.file("received"));
        base_.run.settings.export_path = base_.dir.file("out/");
        base_.run.paths.pack_script_path = base_.dir.file("pack.cmd");
        base_.run.paths.download_script_path = base_.dir.file("dload.cmd");
        kz::testing::write_bytes(base_.run.paths.pack_script_path, kPackScript);
        kz::testing::write_bytes(base_.run.paths.download_script_path, kDownloadScript);
        base_.run.options.port_number = 3;
        base_.run.options.baud_text = "38400";
        base_.run.options.baud_rate = 38400;
        choice_ = {"Z", "Z", "Zmodem", "KZ_MSG.ZIP"};
        // The caller's keys for the prompts come from the local keyboard: the line carries
        // the protocol.
        base_.console.keys.assign(10, 'k');
        base_.port.input.clear();
    }
    void TearDown() override {
        if (line_) line_->port_close(base_.run.line.port_handle);
        if (master_ >= 0) ::close(master_);
    }

    testing::BundleFixture base_;
    DownloadChoice choice_;
    ScopedSystemPath path_;
    std::unique_ptr<platform::SerialPort> line_;
    int master_ = -1;
    int slave_ = -1;
};

// On the real clock: the pause after the transfer must last as long as the caller's receiver
// takes to repeat its ZFIN, so that the door answers it there.
TEST_F(DownloadOverAPty, ZipAndZmodemCarryTheBundleToTheCaller) {
    platform::set_clock(nullptr);
    base_.run.line.end_time = platform::now_seconds() + 3600;
    const pid_t caller =
        start_caller_receiver(master_, base_.dir.file("received"), base_.dir.file("rz.err"));
    process_mail(base_.run, choice_);
    // rz ended within the door's pause after the transfer, before the door went on.
    siginfo_t info{};
    EXPECT_TRUE(::waitid(P_PID, static_cast<id_t>(caller), &info, WEXITED | WNOHANG | WNOWAIT) ==
                    0 &&
                info.si_pid == caller);
    EXPECT_EQ(0, wait_caller_program(caller)) << kz::testing::read_bytes(base_.dir.file("rz.err"));

    const kz::testing::ProcessResult unzipped = kz::testing::run_process(
        {"/usr/bin/unzip", "-p", base_.dir.file("received/KZ_MSG.ZIP"), "KZ_MSG.TXT"});
    EXPECT_EQ(0, unzipped.exit_code);
    EXPECT_TRUE(contains(base_.bundle(), "Line 19 of message 40"));
    EXPECT_EQ(base_.bundle(), unzipped.out);
    EXPECT_EQ(40, base_.lastread("1"));
    EXPECT_TRUE(contains(base_.console.screen, "File transfer completed."));
}

// The caller hangs up as soon as the transfer program speaks: sz fails, nothing is stored,
// and the next download bundles the same messages.
TEST_F(DownloadOverAPty, AHangUpDuringTheTransferKeepsTheMailForNextTime) {
    const pid_t caller = start_caller_who_hangs_up(master_);
    ::close(master_);
    master_ = -1;  // the caller's program holds the only copy: its end is the hang-up
    process_mail(base_.run, choice_);
    EXPECT_EQ(0, wait_caller_program(caller));
    EXPECT_EQ(-1, base_.lastread("1"));
    EXPECT_FALSE(contains(base_.console.screen, "File transfer completed."));
    EXPECT_TRUE(contains(base_.console.screen, "waits for your next download"));
    const std::string first_bundle = base_.bundle();

    // The sysop's local run after it: the same messages, and now they are stored.
    base_.run.line.local_mode = true;
    base_.console.keys.assign(10, 'k');
    process_mail(base_.run, choice_);
    EXPECT_EQ(first_bundle, base_.bundle());
    EXPECT_EQ(40, base_.lastread("1"));
}

}  // namespace
}  // namespace kz::door
