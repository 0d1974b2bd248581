// A reply taken from the caller's packet, made into a stored message of its area: the header
// under the caller's own name, the kludges an echomail scanner and the readers downstream
// look for, and in echomail areas the tear and Origin lines.
//
//   body  ^AMSGID: <board address> <8 hex digits>   CR  when the board has an address
//         ^AREPLY: <the answered message's MSGID>    CR  when it has one
//         ^APID: KZ <version>                        CR
//         ^ACHRS: <charset>                          CR
//         the reply's text, its lines ending in CR
//         --- KZ <version>                           CR  echomail, unless the text ends in a
//                                                        tear line of the reader's own
//          * Origin: <origin> (<board address>)      CR  echomail
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "bbs/msg_header.h"
#include "door/qwk/rep_reader.h"
#include "platform/clock.h"

namespace kz::door {

struct ReplyBoard {
    std::string address;  // the board's FTN address, "zone:net/node[.point]"; may be empty
                          // for a local area only
    std::string origin;   // the Origin line's text, the board's name
    std::string charset;  // the CHRS kludge's value: "CP437 2" or "UTF-8 4"
};

// The answered message, as found in the reply's area.
struct AnsweredMessage {
    int number = 0;     // 0: the reference names no message of the area
    std::string msgid;  // its MSGID kludge's value; empty when it has none
};

struct ReplyMessage {
    MsgHeader header;
    std::string body;  // without the NUL that ends it on disk
};

// The MSGID of a reply: "<board address> <serial in 8 hex digits>".
std::string reply_msgid(const ReplyBoard& board, std::uint32_t serial);

// A new MSGID number for a reply written at `now`. It must not repeat for years; a random one
// does not depend on a counter that several nodes would have to share. The time stands in when
// no random bytes can be had.
std::uint32_t new_reply_serial(platform::TimeSeconds now);

// The answered message's MSGID as a reply's REPLY kludge gives it: `raw` without its control
// characters; empty when that is longer than a MSGID can be.
std::string answered_msgid(std::string_view raw);

// The program's name and version as the PID and the tear line give them: "KZ <version>".
std::string reply_program();

// Appends the reply's text to `text`, and in echomail its tear line (unless the text ends in a
// tear line of the reader's own) and its Origin line.
void append_reply_text(const RepReply& reply, const ReplyBoard& board, bool echomail,
                       std::string& text);

// The stored form of `reply`, written by `caller_name` at `now` (the local time) into an area
// that is echomail or not. `serial` is the MSGID's number, unique to this message.
ReplyMessage compose_reply(const RepReply& reply, std::string_view caller_name,
                           const ReplyBoard& board, bool echomail, const AnsweredMessage& answered,
                           platform::TimeSeconds now, std::uint32_t serial);

// The message `number` of the area `area_path`, when it is there, with its MSGID.
AnsweredMessage find_answered(std::string_view area_path, int number);

// Writes `reply` as a new message of the area `area_path` (echomail or not) under the
// caller's name at `now`, answering the message its reference names when that is there.
// Returns write_new_message's result (the *.MSG writer's), with `number` set when written.
[[nodiscard]] int save_reply(const RepReply& reply, std::string_view area_path, bool echomail,
                             std::string_view caller_name, const ReplyBoard& board,
                             platform::TimeSeconds now, int& number);

// "DD Mon YY  HH:MM:SS", the stored messages' date form, of the local time `t`.
std::string fido_date_text(platform::TimeSeconds t);

}  // namespace kz::door
