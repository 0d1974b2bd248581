/*
 * Turns one reply from a caller's packet into a message of an area and hands it to the message
 * writer. save_reply runs the whole path: it looks up the answered message, draws a serial for the
 * MSGID, composes header and body, and writes them. Composing touches no message files and takes
 * time and serial as arguments, so it can be tried out alone. An answered message that is missing
 * or unreadable does not stop the save; the reply is then stored without a link to it.
 */
#include "door/qwk/reply_message.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "bbs/message_base.h"
#include "bbs/msg_writer.h"
#include "door/text/fido_date.h"
#include "platform/file.h"
#include "platform/random_bytes.h"

namespace kz::door {

namespace {

constexpr std::string_view kProgram = "KZ " KZ_VERSION;
// The kludges stand at the top of a body; a MSGID further in than this is none.
constexpr std::size_t kMostKludgeBytes = 4096;
constexpr std::size_t kMostMsgidLength = 100;

// True when the text's last line is a tear line: "---" alone or followed by a blank.
bool ends_in_tear_line(std::string_view text) {
    // Only one closing CR is dropped. "Noon.\r\r--- X\r" becomes "Noon.\r\r--- X", whose last CR
    // stands before "--- X", a tear line. Text with a blank line after its tear line has an empty
    // last line and gives false.
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    const std::size_t start = text.rfind('\r');
    const std::string_view last = start == std::string_view::npos ? text : text.substr(start + 1);
    return last == "---" || last.starts_with("--- ");
}

}  // namespace

std::string fido_date_text(platform::TimeSeconds t) {
    const platform::LocalTime local = platform::local_time(t);
    return format_fido_date(
        {local.year, local.month, local.day, local.hour, local.minute, local.second});
}

std::string reply_msgid(const ReplyBoard& board, std::uint32_t serial) {
    // Serial 7 becomes "00000007"; the eight digits and the NUL fit the 16 bytes.
    std::array<char, 16> hex{};
    (void)std::snprintf(hex.data(), hex.size(), "%08x", static_cast<unsigned>(serial));
    return board.address + ' ' + hex.data();
}

std::uint32_t new_reply_serial(platform::TimeSeconds now) {
    std::uint32_t serial = 0;
    if (!platform::fill_random(&serial, sizeof serial)) serial = static_cast<std::uint32_t>(now);
    return serial;
}

std::string answered_msgid(std::string_view raw) {
    std::string value;
    // The cast keeps bytes from 0x80 up: where char is signed they would compare as negative and
    // be dropped with the control characters.
    for (const char c : raw)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) value += c;
    // An overlong value is dropped, not cut, because a shortened MSGID would no longer match the
    // message it came from. 100 characters still pass, 101 do not.
    if (value.size() > kMostMsgidLength) value.clear();
    return value;
}

std::string reply_program() {
    return std::string(kProgram);
}

void append_reply_text(const RepReply& reply, const ReplyBoard& board, bool echomail,
                       std::string& text) {
    // The text has to end in CR, as RepReply's lines do, or the tear or Origin line would be
    // joined to its last line.
    text += reply.text;
    if (echomail) {
        if (!ends_in_tear_line(reply.text)) text += "--- " + std::string(kProgram) + '\r';
        text += " * Origin: " + board.origin + " (" + board.address + ")\r";
    }
}

ReplyMessage compose_reply(const RepReply& reply, std::string_view caller_name,
                           const ReplyBoard& board, bool echomail, const AnsweredMessage& answered,
                           platform::TimeSeconds now, std::uint32_t serial) {
    ReplyMessage message;
    // One byte of the header field is left for the closing NUL.
    message.header.from_name = std::string(caller_name.substr(0, kMsgFromWidth - 1));
    message.header.to_name = reply.to;
    message.header.subject = reply.subject;
    message.header.date_time = fido_date_text(now);
    // find_answered gives 0 or a number up to kHighestMsgNumber, so the cast loses nothing.
    message.header.reply_to = static_cast<std::uint16_t>(answered.number);
    message.header.attribute = kMsgAttrLocal | (reply.is_private ? kMsgAttrPrivate : 0);
    std::string& body = message.body;
    // A board without an FTN address (one whose replies stay local) gives none.
    if (!board.address.empty()) body += "\x01MSGID: " + reply_msgid(board, serial) + '\r';
    if (!answered.msgid.empty()) body += "\x01REPLY: " + answered.msgid + '\r';
    body += "\x01PID: " + std::string(kProgram) + '\r';
    constexpr std::string_view kChrs =
        "\x01"
        "CHRS: ";  // apart: "\x01C" would be one byte
    body += std::string(kChrs) + board.charset + '\r';
    append_reply_text(reply, board, echomail, body);
    return message;
}

AnsweredMessage find_answered(std::string_view area_path, int number) {
    AnsweredMessage answered;
    if (number <= 0 || number > kHighestMsgNumber) return answered;
    // The name is asked for in capitals while messages may be stored as "4.msg"; finding them
    // relies on open_file matching names without regard to case.
    const std::string name = area_directory(area_path) + std::to_string(number) + ".MSG";
    const int fd = platform::open_file(name, platform::Access::read, platform::Create::never);
    if (fd < 0) return answered;
    std::vector<char> bytes(kMsgHeaderSize + kMostKludgeBytes);
    const long got = platform::read_file(fd, bytes.data(), bytes.size());
    (void)platform::close_file(fd);
    // The cast keeps the comparison signed, so a failed read, which is negative, is caught here
    // along with a file too short to hold a header.
    if (got < static_cast<long>(kMsgHeaderSize)) return answered;
    answered.number = number;
    const std::string_view body(bytes.data() + kMsgHeaderSize,
                                static_cast<std::size_t>(got) - kMsgHeaderSize);
    const std::string_view body_text = body.substr(0, body.find('\0'));
    constexpr std::string_view kMsgid = "\x01MSGID: ";
    for (std::size_t at = 0; at < body_text.size();) {
        // For a last line without CR, min turns npos into the end of the text. With npos itself,
        // end + 1 would wrap round to 0 and the loop would start over.
        const std::size_t end = std::min(body_text.find('\r', at), body_text.size());
        const std::string_view line = body_text.substr(at, end - at);
        if (line.starts_with(kMsgid)) {
            answered.msgid = answered_msgid(line.substr(kMsgid.size()));
            break;
        }
        at = end + 1;
    }
    return answered;
}

int save_reply(const RepReply& reply, std::string_view area_path, bool echomail,
               std::string_view caller_name, const ReplyBoard& board, platform::TimeSeconds now,
               int& number) {
    const AnsweredMessage answered = find_answered(area_path, reply.reference);
    const ReplyMessage message =
        compose_reply(reply, caller_name, board, echomail, answered, now, new_reply_serial(now));
    // In echomail the numbering starts higher because message 1 holds the scanner's highwater
    // mark.
    return write_new_message(area_path, message.header, message.body,
                             echomail ? kLowestEchomailNumber : 1, number);
}

}  // namespace kz::door
