// The caller's telnet client at the far end of a loopback TCP connection, as common clients
// behave: it asks for SUPPRESS-GO-AHEAD and offers terminal type and window size when it
// connects, sends its window size unasked, agrees to the server's ECHO, SUPPRESS-GO-AHEAD and
// BINARY, refuses everything else, and answers only requests that change an option (no loops).
// Enter goes out as CR NUL or CR LF; a 0xFF typed goes out doubled. Every wait is bounded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kz::testing {

class TelnetClient {
  public:
    enum class LineEnd { cr_nul, cr_lf };
    // Takes over `socket` (closed with the object) and sends the connect-time requests. A
    // client that does not speak telnet (`speaks_telnet` false) sends and receives every byte
    // as it is: no requests, no line ends but CR, nothing doubled or taken out.
    TelnetClient(int socket, LineEnd line_end, bool speaks_telnet = true);
    ~TelnetClient();
    TelnetClient(const TelnetClient&) = delete;
    TelnetClient& operator=(const TelnetClient&) = delete;

    // Types `keys`: every "\r" is sent as the client's line end, every 0xFF doubled.
    void type(const std::string& keys);
    // Sends `bytes` exactly as given (telnet commands of the test's own).
    void send_raw(const std::string& bytes);
    // Waits up to `timeout_seconds` until `text` has arrived in the data (commands taken out)
    // after the point of the last successful wait_for. True when it came; the position then
    // moves past it.
    bool wait_for(const std::string& text, int timeout_seconds = 10);
    // Reads until `quiet_ms` pass with nothing (bounded by 10 s in all).
    void drain(int quiet_ms = 200);
    // One poll of the socket, up to `timeout_ms`: takes in what came, answers commands. False
    // when nothing came or the server has closed.
    bool read_once(int timeout_ms);

    // The data received (commands taken out, IAC IAC as one 0xFF), and the server's commands
    // as they came, each whole (IAC verb option).
    const std::string& data() const { return data_; }
    const std::string& commands() const { return commands_; }
    // Data after the last successful wait_for; moves the position to the end.
    std::string take();
    // Runs `argv` (argv[0] a program's path) in `cwd` behind the client, as a terminal
    // program the caller starts for a transfer (rz): the data received goes to its standard
    // input (and is kept in data() as well: what the server sends as the program ends may
    // have reached the program first), what it writes to its standard output goes to the
    // server with 0xFF doubled. Its
    // standard error is collected into *error_text when given. Returns its exit code (128 +
    // signal when killed; -1 when it could not start) once it has ended, or after
    // `timeout_seconds`, when it is killed.
    int run_behind(const std::vector<std::string>& argv, const std::string& cwd,
                   int timeout_seconds = 60, std::string* error_text = nullptr);
    bool closed() const { return closed_; }
    // Closes the connection: the caller hangs up.
    void hang_up();
    int socket() const { return socket_; }

  private:
    void take_bytes(const std::uint8_t* bytes, std::size_t count);
    void answer(std::uint8_t verb, std::uint8_t option);

    int socket_ = -1;
    int sink_ = -1;
    LineEnd line_end_;
    bool speaks_telnet_;
    bool closed_ = false;
    int read_state_ = 0;  // 0 data, 1 after IAC, 2 after a verb, 3 in SB, 4 IAC in SB
    std::uint8_t verb_ = 0;
    bool server_side_[256] = {};  // options the server does, as the client agreed
    bool client_side_[256] = {};  // options the client does
    // The client's own requests still unanswered: [0] about the server's side, [1] its own.
    bool asked_[2][256] = {};
    std::size_t position_ = 0;
    std::string data_;
    std::string commands_;
};

}  // namespace kz::testing
