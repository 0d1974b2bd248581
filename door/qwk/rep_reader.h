// The caller's reply packet (REP): BBSID.MSG as an offline reader writes it, taken apart with
// nothing trusted until checked, since it comes from outside.
//
//   128-byte blocks. Block 1 holds the board's BBSID from offset 0, space-padded. Each reply
//   is a 128-byte header in the layout of the packet's (packet_writer.h), then its text in
//   whole blocks: lines ending in 0xE3, space-padded. In a reply the number field (offset 1,
//   7 ASCII) holds the conference the reply goes to, as readers write it; the block count
//   (offset 116, 6 ASCII) counts the header too. Status '*' or '+' is private, anything else
//   public; an active byte of 0xE2 marks a reply the caller deleted in the reader. The text
//   may open with "To: " and "Subject: " lines that hold the header's field whole (QWKE).
//
// The From of the header, and any "From: " line, are never taken: the reply is written under
// the caller's own name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kz::door {

enum class RepVerdict {
    accepted,
    no_conference,      // the number field holds no number
    conference_closed,  // not a conference the caller may reply into
    private_refused,    // private, where the conference takes public replies only
    too_large,
    too_many,
    deleted,  // marked deleted in the reader
    netmail,  // into a netmail area, which a reply packet carries no address for
};

// A conference the caller may reply into.
struct RepConference {
    int number = 0;
    bool private_allowed = false;
    // Not accepted: every reply into the conference is refused for this reason.
    RepVerdict refusal = RepVerdict::accepted;
};

struct RepLimits {
    std::size_t most_message_bytes = 0;  // a reply's blocks, its header included
    std::size_t most_messages = 0;
};

struct RepReply {
    RepVerdict verdict = RepVerdict::accepted;
    int conference = 0;  // as the packet gives it (0 when it gives none)
    std::string to;      // at most the *.MSG field's width less its NUL; also when refused
    std::string subject;
    int reference = 0;  // the number of the message it answers; 0 none
    bool is_private = false;
    // Lines ending in CR; without control bytes and without the padding at the end.
    std::string text;
};

enum class RepPacketFault {
    none,
    too_short,      // not even the first block
    wrong_bbsid,    // the first block names another board (nothing is read then)
    blocks_broken,  // a header's block count is no number, 0, or runs past the file's end:
                    // the replies before it stand, nothing after it can be found
};

struct RepPacket {
    RepPacketFault fault = RepPacketFault::none;
    std::vector<RepReply> replies;  // in the packet's order, each with its verdict
};

// Reads `bytes` (the whole of BBSID.MSG) for the board `bbsid` (compared without regard to
// letter case). Every reply after the first `limits.most_messages` accepted ones is refused as
// too_many; every other reply gets its own verdict and the rest go on.
RepPacket read_rep_packet(std::span<const std::uint8_t> bytes, std::string_view bbsid,
                          const RepLimits& limits, const std::vector<RepConference>& conferences);

// The caller's words for a verdict other than accepted ("this area takes no replies").
std::string_view rep_verdict_text(RepVerdict verdict);

}  // namespace kz::door
