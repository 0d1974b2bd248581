// The telnet side of a caller's line: what the door receives on a telnet connection, with the
// telnet commands taken out and answered, and what it sends, with 0xFF escaped.
//
// A pure state machine over bytes: it neither reads nor writes a line. Its owner feeds it the
// bytes as they arrive (in pieces of any size; a command may be split anywhere) and sends the
// replies it produces back to the caller.
//
// Options: the door agrees to BINARY in both directions and to ECHO and SUPPRESS-GO-AHEAD on
// its own side (so that a client stays in character mode and leaves the echo to the door), and
// lets the client suppress go-ahead too. Everything else is refused. Negotiation follows the
// rule of RFC 1143: a request for the state an option is already in, and the answer to one of
// the door's own requests, get no reply; so two ends can never loop on one option.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kz::platform {

namespace telnet {
inline constexpr std::uint8_t kIac = 255;
inline constexpr std::uint8_t kDont = 254;
inline constexpr std::uint8_t kDo = 253;
inline constexpr std::uint8_t kWont = 252;
inline constexpr std::uint8_t kWill = 251;
inline constexpr std::uint8_t kSb = 250;  // subnegotiation begins
inline constexpr std::uint8_t kSe = 240;  // subnegotiation ends
inline constexpr std::uint8_t kBinary = 0;
inline constexpr std::uint8_t kEcho = 1;
inline constexpr std::uint8_t kSuppressGoAhead = 3;
// A subnegotiation longer than this (from its option byte on) is taken to be no command at
// all: the filter goes back to data after this many bytes, so that a stray IAC SB cannot
// swallow the rest of the call.
inline constexpr std::size_t kMaxSubnegotiation = 512;
}  // namespace telnet

class TelnetFilter {
  public:
    // The door's own requests at the start of a call: WILL BINARY, WILL SUPPRESS-GO-AHEAD,
    // WILL ECHO and DO BINARY. Returns the bytes to send; from then on the client's answers
    // to them are taken as answers (no reply). Call once, before anything is sent or taken.
    std::string opening();

    // Takes `count` received bytes. Data bytes are appended to `data`, replies to the client
    // to `replies` (the caller sends them). State carries over to the next call.
    void take(const std::uint8_t* bytes, std::size_t count, std::string& data,
              std::string& replies);

    // On (the default): a CR followed by NUL or LF is one CR, as the caller pressed one key;
    // also when the two arrive in different calls. Off: every data byte passes (a binary
    // transfer). Switching forgets a CR just seen.
    void set_line_ends(bool collapse);

    // Appends `count` bytes to `out` as they go on the line: every 0xFF doubled.
    static void escape(const std::uint8_t* bytes, std::size_t count, std::string& out);

  private:
    enum class Read : std::uint8_t { data, command, verb, sub, sub_command };
    enum class Option : std::uint8_t { no, yes, want_yes };

    void take_command(std::uint8_t byte);
    void take_verb(std::uint8_t option, std::string& replies);
    void data_byte(std::uint8_t byte, std::string& data);

    Read read_ = Read::data;
    std::uint8_t verb_ = 0;
    std::size_t sub_length_ = 0;
    bool collapse_line_ends_ = true;
    bool after_cr_ = false;
    std::array<Option, 256> ours_{};    // the door's side of each option
    std::array<Option, 256> theirs_{};  // the client's side
};

}  // namespace kz::platform
