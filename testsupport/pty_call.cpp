/*
 * Runs a program with a pseudo-terminal as its line and plays the caller on the master side. The
 * constructor opens the pair, start() launches the child, and one poll step, read_once(), gathers
 * what comes from the line into received_ and what comes from the output pipes into result_. The
 * waiting methods are built on that step, so the pipes are emptied while the test waits on the
 * line. position_ marks how far the test has matched, and wait() reaps the child and hands back
 * the collected result.
 */
#include "testsupport/pty_call.h"

#include "testsupport/child_start.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

namespace kz::testing {

namespace {

// Appends what one read gives; false at end of file or on an error.
bool read_into(int fd, std::string& into) {
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    into.append(buf, static_cast<std::size_t>(n));
    return true;
}

}  // namespace

PtyCall::PtyCall() {
    if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) std::abort();
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
    termios mode;
    if (::tcgetattr(slave_, &mode) == 0) {
        mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(slave_, TCSANOW, &mode);
    }
    (void)::signal(SIGPIPE, SIG_IGN);  // fails only for a bad signal number
}

PtyCall::~PtyCall() {
    // pid_ is -1 once wait() has reaped the child, so only a child not yet reaped is killed here;
    // the waitpid keeps it from staying behind as a zombie.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : {master_, slave_, out_fd_, err_fd_})
        if (fd >= 0) ::close(fd);
}

bool PtyCall::start(const std::vector<std::string>& argv, const ProcessOptions& options,
                    int line_descriptor) {
    const StartedChild child =
        start_child(argv, options, line_descriptor >= 0 ? slave_ : -1, line_descriptor);
    if (child.pid < 0) return false;
    pid_ = child.pid;
    // The sysop's keys are few; they fit the pipe, which then closes (end of the keyboard).
    if (!options.stdin_bytes.empty())
        (void)!::write(child.in, options.stdin_bytes.data(), options.stdin_bytes.size());
    ::close(child.in);
    out_fd_ = child.out;
    err_fd_ = child.err;
    return true;
}

std::size_t PtyCall::send(const std::string& bytes, int timeout_ms) {
    std::size_t sent = 0;
    const std::int64_t deadline = now_ms() + timeout_ms;
    while (master_ >= 0 && sent < bytes.size() && now_ms() < deadline) {
        const ssize_t n = ::write(master_, bytes.data() + sent, bytes.size() - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else {
            read_once(20);  // the line is full: let the door's output through meanwhile
        }
    }
    return sent;
}

bool PtyCall::read_once(int timeout_ms) {
    // poll ignores negative descriptors, so a hung-up master or a finished pipe can keep its place
    // in the array.
    pollfd fds[3] = {{master_, POLLIN, 0}, {out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    if (::poll(fds, 3, timeout_ms) <= 0) return false;
    bool got = false;
    if (master_ >= 0 && (fds[0].revents & POLLIN)) got |= read_into(master_, received_);
    // A pipe whose writers have gone can report POLLHUP without POLLIN. The read then gives 0, and
    // the descriptor is closed and set to -1; left open, it would make each later poll return at
    // once.
    if (out_fd_ >= 0 && (fds[1].revents & (POLLIN | POLLHUP))) {
        if (read_into(out_fd_, result_.out)) {
            got = true;
        } else {
            ::close(out_fd_);
            out_fd_ = -1;
        }
    }
    if (err_fd_ >= 0 && (fds[2].revents & (POLLIN | POLLHUP))) {
        if (read_into(err_fd_, result_.err)) {
            got = true;
        } else {
            ::close(err_fd_);
            err_fd_ = -1;
        }
    }
    return got;
}

bool PtyCall::wait_for(const std::string& text, int timeout_seconds) {
    const std::int64_t deadline = now_ms() + timeout_seconds * 1000LL;
    for (;;) {
        const std::size_t at = received_.find(text, position_);
        if (at != std::string::npos) {
            position_ = at + text.size();
            return true;
        }
        // Waiting in slices of at most 100 ms lets the loop notice the end of the program well
        // before the deadline; with 40 ms left the slice is 40.
        const std::int64_t left = deadline - now_ms();
        if (left <= 0) return false;
        if (!read_once(static_cast<int>(left < 100 ? left : 100)) && has_ended()) {
            // Nothing more can come once the program has ended and the line is read out.
            while (read_once(50)) {
            }
            // One last search covers what the final reads brought in, so text printed just before
            // the program ended still counts.
            const std::size_t last = received_.find(text, position_);
            if (last == std::string::npos) return false;
            position_ = last + text.size();
            return true;
        }
    }
}

bool PtyCall::has_ended() const {
    if (pid_ <= 0) return true;
    // WNOWAIT leaves the child waitable, so wait() can still collect its status. With WNOHANG,
    // waitid also returns 0 when the child is still running; the zeroed si_pid tells the two
    // apart.
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid != 0;
}

void PtyCall::drain(int quiet_ms) {
    const std::int64_t deadline = now_ms() + 10'000;
    while (now_ms() < deadline && read_once(quiet_ms)) {
    }
}

void PtyCall::read_for(int ms) {
    const std::int64_t deadline = now_ms() + ms;
    for (std::int64_t left = ms; left > 0; left = deadline - now_ms())
        read_once(static_cast<int>(left));
}

std::string PtyCall::take() {
    std::string since = received_.substr(position_);
    position_ = received_.size();
    return since;
}

void PtyCall::hang_up() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
}

void PtyCall::signal(int signal_number) {
    if (pid_ > 0) ::kill(pid_, signal_number);
}

ProcessResult PtyCall::wait(int timeout_seconds) {
    ProcessResult result;
    if (pid_ <= 0) return result;
    const std::int64_t deadline = now_ms() + timeout_seconds * 1000LL;
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) break;
        if (now_ms() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        read_once(50);
    }
    // Cleared as soon as the child is reaped: the system may reuse the number, and signal() and
    // the destructor must not reach another process.
    pid_ = -1;
    // What the program wrote before it ended is still in the pipes and on the line.
    while (read_once(20)) {
    }
    if (WIFEXITED(status))
        result_.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result_.exit_code = 128 + WTERMSIG(status);
    result = result_;
    return result;
}

}  // namespace kz::testing
