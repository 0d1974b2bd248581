// A caller at the far end of a pseudo-terminal: a program (the door) started with the slave
// side as one of its descriptors, as a BBS hands over its line, and driven from the master side
// as the caller's terminal would drive it. Every wait is bounded; a program still running when
// the object goes is killed.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "testsupport/test_support.h"

namespace kz::testing {

class PtyCall {
  public:
    // Opens the pseudo-terminal. The slave side starts with echo off, as a BBS's line does not
    // echo what the caller types ahead.
    PtyCall();
    ~PtyCall();
    PtyCall(const PtyCall&) = delete;
    PtyCall& operator=(const PtyCall&) = delete;

    // Starts `argv` (argv[0] is the program's path) with options.cwd, options.env and
    // options.stdin_bytes as run_process takes them; the slave side is handed over as
    // descriptor `line_descriptor` (3 for -P3; -1 hands nothing, for options.descriptors of
    // the test's own choosing). Standard output and error are collected while the test drives
    // the call. Returns false when no process could be started.
    bool start(const std::vector<std::string>& argv, const ProcessOptions& options = {},
               int line_descriptor = 3);

    // Types `bytes` at the caller's keyboard, reading the line while it is full. Gives up after
    // `timeout_ms` (the rest is not sent) and returns how many bytes the line took.
    std::size_t send(const std::string& bytes, int timeout_ms = 10'000);
    // Waits up to `timeout_seconds` until `text` has arrived after the point of the last
    // successful wait_for (or the start). True when it came; the position then moves past it.
    bool wait_for(const std::string& text, int timeout_seconds = 10);
    // Reads whatever arrives within `quiet_ms` of silence (bounded by 10 s in all).
    void drain(int quiet_ms = 200);
    // Reads whatever arrives for `ms`, however busy the line is.
    void read_for(int ms);
    // Everything the caller's end has received so far.
    const std::string& received() const { return received_; }
    // What arrived after the last successful wait_for, and moves the position to the end.
    std::string take();

    // The caller hangs up: the master side is closed.
    void hang_up();
    // Sends `signal_number` to the program.
    void signal(int signal_number);
    // Waits up to `timeout_seconds` for the program to end, reading the line meanwhile; a
    // program still running then is killed (exit code 128 + 9). Result as run_process gives.
    ProcessResult wait(int timeout_seconds = 30);

    int master() const { return master_; }
    int slave() const { return slave_; }
    pid_t pid() const { return pid_; }

  private:
    // One poll over the line and the output pipes, up to `timeout_ms`; false when nothing came.
    bool read_once(int timeout_ms);
    // True once the program has ended (it is not reaped here).
    bool has_ended() const;

    int master_ = -1;
    int slave_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    pid_t pid_ = -1;
    std::size_t position_ = 0;
    std::string received_;
    ProcessResult result_;
};

}  // namespace kz::testing
