// The end of a Zmodem session as the door sees it after the transfer program has gone. The
// receiver closes a session by sending its ZFIN header and waiting for the sender's "OO"; a
// sender that ends at once (sz flushes its line as it exits) can lose that "OO" on the way, and
// the receiver then sends its ZFIN again and again, for half a minute, into whatever talks to
// the caller next. The door watches the line for those headers and answers each with the "OO"
// the sender would have given.
//
// A ZFIN header comes in three forms, each opened by ZPAD ('*') and ZDLE (0x18):
//   hex          '*' ZDLE 'B' "08" then the hex of four flag bytes and the CRC
//   binary       '*' ZDLE 'A' then the type byte 8 (or ZDLE 'H', as an escaped control)
//   binary CRC-32 '*' ZDLE 'C' then the type byte as for binary
// The watch knows a header by those first bytes; the rest of it is not needed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kz::door {

// What the door sends for every ZFIN header it finds.
inline constexpr std::string_view kZmodemOverAndOut = "OO";

class ZfinWatch {
  public:
    // Takes the next bytes from the line (in pieces of any size; a header may be split
    // anywhere) and returns the number of ZFIN headers that end in them: each header is
    // counted once, in the piece that completes its opening bytes.
    int take(std::string_view bytes);

  private:
    std::string tail_;  // the last bytes taken, as many as could open a header not yet whole
};

}  // namespace kz::door
