// The caller's line: the serial-port operations the door uses, and the Linux line behind them.
//
// The door names an open line by a 16-bit handle; 0 never names an open line. Every operation
// but the two opens takes that handle. A SerialPort object drives one line at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/program.h"

namespace kz::platform {

// port_purge's `which` on every purge the door makes: the pending input of both directions.
inline constexpr int kPurgeInput = 3;

// What port_peek and port_read_char give when no received byte waits.
inline constexpr int kNoByte = -1;

class SerialPort {
  public:
    virtual ~SerialPort() = default;

    // Opens the device named `name` (e.g. "com1"). `in_size` and `out_size` are the buffer
    // sizes the door asks for (2100 each); they are advisory. Returns 0 and stores a non-zero
    // handle in *handle on success; any other value on failure (*handle untouched).
    [[nodiscard]] virtual int port_open_by_name(const char* name, std::uint16_t* handle,
                                                int in_size, int out_size) = 0;
    // Opens the port counted from 1. Same results as port_open_by_name.
    [[nodiscard]] virtual int port_open_by_number(int number, std::uint16_t* handle, int in_size,
                                                  int out_size) = 0;
    // Closes the line; the handle is no longer valid.
    virtual void port_close(std::uint16_t handle) = 0;
    // Non-zero while the caller is still there, 0 once carrier is lost (and from then on).
    virtual int port_carrier(std::uint16_t handle) = 0;
    // kNoByte when no received byte waits, else the next byte (0..255), left in the input.
    virtual int port_peek(std::uint16_t handle) = 0;
    // The next received byte (0..255), removed from the input; kNoByte when none waits.
    virtual int port_read_char(std::uint16_t handle) = 0;
    // Never waits: moves up to `max_count` waiting bytes into `buffer` and stores their
    // number (0 when none) in *count.
    virtual void port_read_block(std::uint16_t handle, std::uint8_t* buffer, int max_count,
                                 std::uint16_t* count) = 0;
    // Sends one byte after every byte sent before it. A line whose other end has gone takes
    // the byte silently.
    virtual void port_write_char(std::uint16_t handle, std::uint8_t ch) = 0;
    // Discards input not yet read. `which` is kPurgeInput, the door's only use.
    virtual void port_purge(std::uint16_t handle, int which) = 0;
    // Hands the line to another program: until port_resume the line is left alone.
    virtual void port_suspend(std::uint16_t handle) = 0;
    virtual void port_resume(std::uint16_t handle) = 0;

    // The open line's descriptor, for a program that is handed the line (between
    // port_suspend and port_resume) as its standard input and output; -1 when `handle`
    // names no open line.
    virtual int line_descriptor(std::uint16_t handle) const = 0;

    // Runs a program that has been handed the line, with `start`'s input and output as the
    // line's descriptor, and waits for it. A line that carries a protocol of its own (telnet)
    // gives the program a terminal instead and carries the bytes between it and the caller
    // meanwhile; a caller who hangs up then ends the relay. The Linux line watches for the
    // hang-up while the program runs: the program then gets a bounded time to end and is
    // ended with its process group (end_program_group), and carrier is
    // lost from then on.
    // REQUIRES: the line is suspended.
    [[nodiscard]] virtual ProgramEnd run_program_on_line(std::uint16_t handle,
                                                         const ProgramStart& start);

    // True when the open line is the program's own standard input (or output): that
    // descriptor, or another descriptor of the same terminal, socket or pipe. The local
    // console must then leave that side out.
    virtual bool uses_console_input() const = 0;
    virtual bool uses_console_output() const = 0;
};

// The Linux line. port_open_by_number(k) adopts the already-open descriptor k - 1 that the
// BBS handed over (a serial tty, a pseudo-terminal or a socket). port_open_by_name("comN")
// opens the entry comN in `door_directory` when there is one (a symlink the sysop makes to
// the real device), else /dev/ttyS(N-1). A terminal is put in raw 8-bit mode and its mode is
// restored at close (and when the program is killed by a signal). Carrier is the modem's DCD
// where the line reports modem status; elsewhere it holds until the other end hangs up. A
// SIGHUP counts as carrier loss (see install_hangup_handling).
//
// A telnet line (LineKind::telnet, a socket from a BBS that takes its callers over telnet)
// carries the telnet protocol beneath these operations (see TelnetFilter): at the
// open the door states its options once; every read operation sees data bytes only, with the
// commands answered as they arrive (also while port_purge discards the data); every 0xFF sent
// goes out doubled.
enum class LineKind { raw, telnet };
std::unique_ptr<SerialPort> make_system_serial_port(std::string door_directory,
                                                    LineKind kind = LineKind::raw);

}  // namespace kz::platform
