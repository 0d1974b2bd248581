// FidoNet packets as a mailer delivers them to a tosser: a type-2+ packet (.PKT) of stored
// messages, each echomail message with its AREA line, kludges, tear line, origin, SEEN-BY and
// PATH in its text. Little-endian throughout.
//
//   Packet header (58 bytes)
//   OFFSET  SIZE  FIELD
//        0     2  origin node
//        2     2  destination node
//        4     2  year, month (0-11), day, hour, minute, second, baud: 2 bytes each
//       18     2  packet type, 2
//       20     2  origin net
//       22     2  destination net
//       24     1  product code, low byte
//       25     1  product revision, major
//       26     8  password, NUL-padded
//       34     2  origin zone, destination zone (the older copies)
//       38     2  auxiliary net
//       40     2  capability word's copy, byte-swapped (0x0100)
//       42     1  product code, high byte
//       43     1  product revision, minor
//       44     2  capability word, bit 0: type 2+
//       46     2  origin zone
//       48     2  destination zone
//       50     2  origin point
//       52     2  destination point
//       54     4  product data
//
//   Each message: type 2, origin node, destination node, origin net, destination net,
//   attribute, cost (2 bytes each), the date "DD Mon YY  HH:MM:SS" in 20 bytes, then the
//   receiver, the sender and the subject NUL-terminated, then the text NUL-terminated.
//   Two zero bytes end the packet.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kz::testing {

struct FidoAddress {
    int zone = 2;
    int net = 200;
    int node = 1;
    int point = 0;
};

// "zone:net/node", with ".point" when the point is not 0.
std::string address_text(const FidoAddress& address);

struct PacketMessage {
    std::string area;  // the echo's tag; empty for a netmail message (no AREA line)
    std::string from;
    std::string to;
    std::string subject;
    std::string date = "03 Jan 27  12:30:45";
    std::string msgid;                 // after "^AMSGID: "; empty: no MSGID line
    std::string reply;                 // after "^AREPLY: "; empty: none
    std::string pid;                   // after "^APID: "; empty: none
    std::string tzutc;                 // after "^ATZUTC: "; empty: none
    std::vector<std::string> kludges;  // further ^A lines, without the ^A
    std::string body;                  // the text, its lines ended by CR
    std::uint16_t attribute = 0;       // the stored-message attribute bits (bit 0 private)
};

// A whole type-2+ packet from `from` to `to`. Each echomail message's text is its AREA line,
// its kludge lines, the body, a tear line, an origin line with `from`'s address, a SEEN-BY
// line of both nodes and a ^APATH line of `from`.
std::string fido_packet(const FidoAddress& from, const FidoAddress& to,
                        const std::vector<PacketMessage>& messages);

}  // namespace kz::testing
