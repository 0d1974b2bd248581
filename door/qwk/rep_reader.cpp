/*
 * Takes a reply packet apart in one forward walk over its blocks. read_rep_packet checks the
 * board's id, then steps from header to header by each block count and settles a verdict; only an
 * accepted reply has its subject and text decoded. For those the raw fields are measured first,
 * then the text is cleaned, and QWKE lines at its top may lengthen the addressee and subject. The
 * cut to the stored width has to come last, since such a line can run past it.
 */
#include "door/qwk/rep_reader.h"

#include <algorithm>

#include "bbs/msg_header.h"
#include "door/qwk/packet_writer.h"

namespace kz::door {

namespace {

constexpr std::size_t kNumberAt = 1;
constexpr std::size_t kNumberWidth = 7;
constexpr std::size_t kToAt = 21;
constexpr std::size_t kSubjectAt = 71;
constexpr std::size_t kReferenceAt = 108;
constexpr std::size_t kReferenceWidth = 8;
constexpr std::size_t kBlocksAt = 116;
constexpr std::size_t kBlocksWidth = 6;
constexpr std::size_t kActiveAt = 122;
constexpr std::uint8_t kDeleted = 0xE2;
constexpr std::size_t kBbsidWidth = 8;

constexpr std::size_t kMostTo = kMsgToWidth - 1;
constexpr std::size_t kMostSubject = kMsgSubjectWidth - 1;

using Bytes = std::span<const std::uint8_t>;

// Trailing blanks and NULs go first, then leading blanks, so a field of nothing but padding comes
// back empty. at + width must lie inside the block.
std::string field(Bytes block, std::size_t at, std::size_t width) {
    std::string text(reinterpret_cast<const char*>(block.data() + at), width);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    const std::size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first);
}

// A decimal number of up to nine digits, blanks around it allowed; -1 for anything else.
long number_in(std::string_view text) {
    // Nine digits end at 999999999, which fits a 32-bit int, so the callers' casts keep the value.
    // field() has already removed the padding; an empty field or a blank between digits gives -1.
    if (text.empty() || text.size() > 9) return -1;
    long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

bool same_id(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
        };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Header and field text: control bytes become nothing, so no addressee or subject carries a
// line end or an escape into the message base.
std::string printable(std::string_view text) {
    std::string out;
    // The cast matters where char is signed: bytes from 0x80 up would be negative there, fall
    // below 0x20 and be lost.
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out += c;
    return out;
}

// The text blocks as lines ending in CR: 0xE3 and CR end a line, every other control byte
// (a ^A that would forge a kludge, a NUL that would end the body early) is left out, and the
// space padding and empty lines at the end go.
std::string text_of(Bytes blocks) {
    std::string text;
    text.reserve(blocks.size());
    // CR LF gives one line end because the LF is dropped, while 0xE3 followed by CR gives two.
    for (const std::uint8_t b : blocks) {
        if (b == 0xE3 || b == '\r')
            text += '\r';
        else if (b >= 0x20 && b != 0x7F)
            text += static_cast<char>(b);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.pop_back();
    // Text that is not empty ends in CR from here on; take_top_line relies on that to find the end
    // of a line.
    if (!text.empty()) text += '\r';
    return text;
}

// A QWKE line at the top of the text holds a header field whole: taken only where it
// continues what the header holds, so that a reply that merely begins with "To: " keeps it.
bool take_top_line(std::string& text, std::string_view key, std::string& value) {
    if (text.compare(0, key.size(), key) != 0) return false;
    const std::size_t end = text.find('\r');
    const std::string whole = text.substr(key.size(), end - key.size());
    // With "A Person With A Long Name" in value, the line "To: A Person With A Long Name Indeed"
    // passes and replaces it, while "To: everyone" is shorter and stays in the text.
    if (whole.size() < value.size() || whole.compare(0, value.size(), value) != 0) return false;
    value = whole;
    text.erase(0, end + 1);
    return true;
}

void take_qwke_lines(RepReply& reply, bool to_full, bool subject_full, bool from_full) {
    std::string ignored_from = "";
    // Each pass removes at most one line, so the keys may come in any order, and the loop ends at
    // the first line none of them takes. A From value lands in a local that is dropped on return.
    for (bool more = true; more;) {
        more = (to_full && take_top_line(reply.text, "To: ", reply.to)) ||
               (subject_full && take_top_line(reply.text, "Subject: ", reply.subject)) ||
               (from_full && take_top_line(reply.text, "From: ", ignored_from));
    }
}

std::string cut(std::string text, std::size_t most) {
    if (text.size() > most) text.resize(most);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace

RepPacket read_rep_packet(Bytes bytes, std::string_view bbsid, const RepLimits& limits,
                          const std::vector<RepConference>& conferences) {
    RepPacket packet;
    if (bytes.size() < kQwkBlock) {
        packet.fault = RepPacketFault::too_short;
        return packet;
    }
    // An empty bbsid is refused outright, since a blank id field would otherwise equal it. An id
    // longer than eight characters cannot match.
    if (!same_id(field(bytes, 0, kBbsidWidth), bbsid) || bbsid.empty()) {
        packet.fault = RepPacketFault::wrong_bbsid;
        return packet;
    }
    std::size_t accepted = 0;
    // at never passes bytes.size(), so the subtraction cannot wrap. A tail shorter than one block
    // ends the loop without a fault.
    for (std::size_t at = kQwkBlock; bytes.size() - at >= kQwkBlock;) {
        const Bytes header = bytes.subspan(at, kQwkBlock);
        const long blocks = number_in(field(header, kBlocksAt, kBlocksWidth));
        // Dividing what is left avoids a product that could overflow: with 4 blocks left, a count
        // of 5 is refused. A count of 1 is a header alone, with empty text.
        if (blocks < 1 || static_cast<std::size_t>(blocks) > (bytes.size() - at) / kQwkBlock) {
            packet.fault = RepPacketFault::blocks_broken;
            break;
        }
        const std::size_t size = static_cast<std::size_t>(blocks) * kQwkBlock;
        RepReply reply;
        const long conference = number_in(field(header, kNumberAt, kNumberWidth));
        // The local conference keeps its -1, so a missing number is still told apart from
        // conference 0 below.
        reply.conference = conference < 0 ? 0 : static_cast<int>(conference);
        const char status = static_cast<char>(header[0]);
        reply.is_private = status == '*' || status == '+';
        const long reference = number_in(field(header, kReferenceAt, kReferenceWidth));
        reply.reference = reference < 0 ? 0 : static_cast<int>(reference);
        const auto allowed =
            std::find_if(conferences.begin(), conferences.end(),
                         [&](const RepConference& c) { return c.number == conference; });
        // The first reason that fits wins. The conference must be found before allowed is
        // dereferenced, and the count comes last so that a reply refused otherwise keeps its own
        // reason.
        if (header[kActiveAt] == kDeleted)
            reply.verdict = RepVerdict::deleted;
        else if (conference < 0)
            reply.verdict = RepVerdict::no_conference;
        else if (allowed == conferences.end())
            reply.verdict = RepVerdict::conference_closed;
        else if (allowed->refusal != RepVerdict::accepted)
            reply.verdict = allowed->refusal;
        else if (reply.is_private && !allowed->private_allowed)
            reply.verdict = RepVerdict::private_refused;
        else if (size > limits.most_message_bytes)
            reply.verdict = RepVerdict::too_large;
        else if (accepted >= limits.most_messages)
            reply.verdict = RepVerdict::too_many;
        // Even a refused reply is told by whom it was meant for.
        reply.to = cut(printable(field(header, kToAt, kQwkNameWidth)), kMostTo);
        if (reply.verdict == RepVerdict::accepted) {
            ++accepted;
            // Fullness is measured on the raw fields, as dropping a control byte would make a full
            // one look short.
            const std::string raw_to = field(header, kToAt, kQwkNameWidth);
            const std::string raw_subject = field(header, kSubjectAt, kQwkNameWidth);
            const std::string raw_from = field(header, kToAt + kQwkNameWidth, kQwkNameWidth);
            reply.to = printable(raw_to);
            reply.subject = printable(raw_subject);
            reply.text = text_of(bytes.subspan(at + kQwkBlock, size - kQwkBlock));
            take_qwke_lines(reply, raw_to.size() == kQwkNameWidth,
                            raw_subject.size() == kQwkNameWidth, raw_from.size() == kQwkNameWidth);
            reply.to = cut(printable(reply.to), kMostTo);
            reply.subject = cut(printable(reply.subject), kMostSubject);
        }
        packet.replies.push_back(std::move(reply));
        // A refused reply is stepped over by its whole size too, so the next header is found.
        at += size;
    }
    return packet;
}

// The views point at string literals and so outlive the call.
std::string_view rep_verdict_text(RepVerdict verdict) {
    switch (verdict) {
        case RepVerdict::accepted:
            return "saved";
        case RepVerdict::no_conference:
            return "the reply names no area";
        case RepVerdict::conference_closed:
            return "that area takes no replies from you";
        case RepVerdict::private_refused:
            return "private mail is not allowed in that area";
        case RepVerdict::too_large:
            return "the reply is too long";
        case RepVerdict::too_many:
            return "too many replies in one packet";
        case RepVerdict::deleted:
            return "deleted in your reader";
        case RepVerdict::netmail:
            return "netmail cannot be sent from a reply packet, which carries no address";
    }
    return "refused";
}

}  // namespace kz::door
