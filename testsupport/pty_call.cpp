#include "testsupport/pty_call.h"

#include "testsupport/child_start.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace kz::testing {

namespace {

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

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
    pollfd fds[3] = {{master_, POLLIN, 0}, {out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    if (::poll(fds, 3, timeout_ms) <= 0) return false;
    bool got = false;
    if (master_ >= 0 && (fds[0].revents & POLLIN)) got |= read_into(master_, received_);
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
        const std::int64_t left = deadline - now_ms();
        if (left <= 0) return false;
        if (!read_once(static_cast<int>(left < 100 ? left : 100)) && has_ended()) {
            // Nothing more can come once the program has ended and the line is read out.
            while (read_once(50)) {
            }
            const std::size_t last = received_.find(text, position_);
            if (last == std::string::npos) return false;
            position_ = last + text.size();
            return true;
        }
    }
}

bool PtyCall::has_ended() const {
    if (pid_ <= 0) return true;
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

ProcessResult PtyCall::receive_zmodem(const std::vector<std::string>& argv,
                                      const std::string& cwd, int timeout_seconds) {
    ProcessResult result;
    int pair[2], err_pipe[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return result;
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
        ::close(pair[0]);
        ::close(pair[1]);
        return result;
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pair[1], 0);
        ::dup2(pair[1], 1);
        ::dup2(err_pipe[1], 2);
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        (void)::signal(SIGPIPE, SIG_DFL);  // fails only for a bad signal number
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(pair[1]);
    ::close(err_pipe[1]);
    if (pid < 0) {
        ::close(pair[0]);
        ::close(err_pipe[0]);
        return result;
    }
    int program = pair[0];
    int errors = err_pipe[0];

    static const std::string kZfin = "**\x18"
                                     "B08";
    constexpr int kQuietMs = 2000;  // how long a quiet line is waited for after rz's ZFIN
    std::string from_program;       // what rz sent, searched for its ZFIN
    std::string after_zfin;         // the line's bytes since rz's ZFIN, until the "OO" is given
    bool program_finished = false;  // rz has sent its ZFIN
    bool over = false;              // rz has had its "OO"
    std::int64_t finished_at = 0;
    const auto give_over = [&] {
        const bool sender_gave_it = after_zfin.compare(0, 2, "OO") == 0;
        (void)write_all(program, "OO", 2);
        received_ += after_zfin.substr(sender_gave_it ? 2 : 0);
        over = true;
    };
    const std::int64_t deadline = now_ms() + timeout_seconds * 1000LL;
    while ((program >= 0 || errors >= 0) && now_ms() < deadline) {
        pollfd fds[3] = {{master_, POLLIN, 0}, {program, POLLIN, 0}, {errors, POLLIN, 0}};
        ::poll(fds, 3, 100);
        char buf[4096];
        if (master_ >= 0 && (fds[0].revents & POLLIN)) {
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n > 0) {
                const std::size_t got = static_cast<std::size_t>(n);
                // Bytes after the hand-over and bytes the program could not take are both kept;
                // the branches say which is which.
                // NOLINTNEXTLINE(bugprone-branch-clone)
                if (over) {
                    received_.append(buf, got);
                } else if (program_finished) {
                    after_zfin.append(buf, got);
                    if (after_zfin.size() >= 2 || after_zfin[0] != 'O') give_over();
                } else if (program >= 0 && !write_all(program, buf, got)) {
                    received_.append(buf, got);
                }
            }
        }
        if (program >= 0 && (fds[1].revents & (POLLIN | POLLHUP))) {
            const ssize_t n = ::read(program, buf, sizeof buf);
            if (n <= 0) {
                ::close(program);
                program = -1;
            } else if (!program_finished) {
                const std::size_t got = static_cast<std::size_t>(n);
                (void)write_all(master_, buf, got);
                from_program.append(buf, got);
                if (from_program.find(kZfin) != std::string::npos) {
                    program_finished = true;
                    finished_at = now_ms();
                }
            }
        }
        if (errors >= 0 && (fds[2].revents & (POLLIN | POLLHUP))) {
            const ssize_t n = ::read(errors, buf, sizeof buf);
            if (n <= 0) {
                ::close(errors);
                errors = -1;
            } else {
                result.err.append(buf, static_cast<std::size_t>(n));
            }
        }
        if (program_finished && !over && now_ms() - finished_at > kQuietMs) give_over();
    }
    if (!over) received_ += after_zfin;
    for (int fd : {program, errors})
        if (fd >= 0) ::close(fd);
    int status = 0;
    for (;;) {
        if (::waitpid(pid, &status, WNOHANG) == pid) break;
        if (now_ms() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        ::usleep(10'000);
    }
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

}  // namespace kz::testing
