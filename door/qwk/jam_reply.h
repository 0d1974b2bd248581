// A reply taken from the caller's packet, made into a message of its area's JAM base: the same
// header, MSGID, REPLY, PID and CHRS as a stored message's reply, each in its subfield (the
// kludge lines of a stored message's body are subfields in JAM), and the same text, with the
// tear and Origin lines in echomail.
#pragma once

#include <cstdint>
#include <string_view>

#include "bbs/jam_writer.h"
#include "door/qwk/rep_reader.h"
#include "door/qwk/reply_message.h"
#include "platform/clock.h"

namespace kz::door {

// The JAM form of `reply`, written by `caller_name` at `now` into an area that is echomail or
// not; `serial` is the MSGID's number, unique to this message. Its date is `now` in the local
// time, stored as if it were UTC, as JAM's writers store the wall clock.
JamNewMessage compose_jam_reply(const RepReply& reply, std::string_view caller_name,
                                const ReplyBoard& board, bool echomail,
                                const AnsweredMessage& answered, platform::TimeSeconds now,
                                std::uint32_t serial);

// The message `number` of the base `base_path`, when it is there (not deleted, and sound),
// with its MSGID.
AnsweredMessage find_jam_answered(std::string_view base_path, int number);

// Appends `reply` to the base `base_path` as compose_jam_reply makes it, answering the message
// its reference names when that is there. Returns the results of the *.MSG writer:
// kMsgWritten with `number` set (0 for a number above an int's range), kMsgAreaFull for a base with
// no room, kMsgWriteFailed for every other failure (a damaged base, a lock that stayed busy, a file
// that could not be written), which leaves the base as the JAM writer says.
[[nodiscard]] int save_jam_reply(const RepReply& reply, std::string_view base_path, bool echomail,
                                 std::string_view caller_name, const ReplyBoard& board,
                                 platform::TimeSeconds now, int& number);

}  // namespace kz::door
