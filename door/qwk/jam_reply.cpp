/*
 * Writes a caller's offline reply into a JAM base. Saving runs in a fixed order: look up the
 * answered message, compose the new one from it, append it, then translate the writer's result
 * into the kMsg codes. A lookup that finds nothing is no error: it hands back an untouched
 * AnsweredMessage, and the reply is written without a link to an earlier message.
 */
#include "door/qwk/jam_reply.h"

#include <string>
#include <vector>

#include "bbs/jam_base.h"
#include "bbs/msg_writer.h"
#include "bbs/utc_date.h"

namespace kz::door {

namespace {

// Takes the local clock's fields and counts them as if they were UTC. In a zone two hours ahead,
// 12:00 UTC is stored as 14:00, a value 7200 seconds above the real time.
std::uint32_t local_as_utc(platform::TimeSeconds t) {
    const platform::LocalTime local = platform::local_time(t);
    return utc_seconds(
        {local.year, local.month, local.day, local.hour, local.minute, local.second});
}

}  // namespace

JamNewMessage compose_jam_reply(const RepReply& reply, std::string_view caller_name,
                                const ReplyBoard& board, bool echomail,
                                const AnsweredMessage& answered, platform::TimeSeconds now,
                                std::uint32_t serial) {
    JamNewMessage message;
    JamMessageFields& fields = message.fields;
    fields.origin_address = board.address;
    fields.sender = std::string(caller_name);
    fields.receiver = reply.to;
    fields.subject = reply.subject;
    // A board without an FTN address (one whose replies stay local) gives none.
    if (!board.address.empty()) fields.msgid = reply_msgid(board, serial);
    fields.reply = answered.msgid;
    fields.pid = reply_program();
    fields.kludges = {"CHRS: " + board.charset};
    append_reply_text(reply, board, echomail, message.text);
    message.date_written = local_as_utc(now);
    // Echo and local are exclusive, one of them being set in every message; private is added
    // independently of both.
    message.attribute = kJamAttrLocal | (echomail ? kJamAttrTypeEcho : kJamAttrTypeLocal) |
                        (reply.is_private ? kJamAttrPrivate : 0);
    message.reply_to = static_cast<std::uint32_t>(answered.number);
    return message;
}

AnsweredMessage find_jam_answered(std::string_view base_path, int number) {
    AnsweredMessage answered;
    JamBase base;
    std::vector<JamIndexEntry> index;
    // The order matters: a reply without a reference stops before any file is opened, and the
    // index is read only from a base that opened. A base that cannot be opened ends here too, so a
    // first reply can still go on to create it.
    if (number <= 0 || base.open(base_path) != kJamRead || base.read_index(index) != kJamRead)
        return answered;
    const auto wanted = static_cast<std::uint32_t>(number);
    const std::uint32_t first = base.header().base_msg_num;
    // Index positions count from the base's first number. With a first number of 5 and four
    // entries, 8 gives position 3 and 9 is refused.
    if (wanted < first || wanted - first >= index.size()) return answered;
    const std::uint32_t position = wanted - first;
    JamMessage message;
    if (base.read_message(position, index[position], false, message) != kJamRead) return answered;
    // Filled in only after the message has been read, so a failed read never leaves a number
    // without its MSGID.
    answered.number = number;
    answered.msgid = answered_msgid(message.fields.msgid);
    return answered;
}

int save_jam_reply(const RepReply& reply, std::string_view base_path, bool echomail,
                   std::string_view caller_name, const ReplyBoard& board, platform::TimeSeconds now,
                   int& number) {
    // Read (and closed) before the write: the writer's lock on .jhr would go with any
    // descriptor of .jhr this process closed meanwhile.
    const AnsweredMessage answered = find_jam_answered(base_path, reply.reference);
    const JamNewMessage message = compose_jam_reply(reply, caller_name, board, echomail, answered,
                                                    now, new_reply_serial(now));
    std::uint32_t written_number = 0;
    std::string problem;
    const int written = append_jam_message(base_path, message, static_cast<std::uint32_t>(now),
                                           written_number, problem);
    // A full base keeps its own code, while every other failure becomes kMsgWriteFailed. Both
    // returns leave `number` as the caller had it.
    if (written == kJamBaseFull) return kMsgAreaFull;
    if (written != kJamWritten) return kMsgWriteFailed;
    // The message stands either way; a number past an int's range (a base numbered from near
    // the top of JAM's 32 bits) is given as 0.
    number = written_number <= 0x7FFFFFFFU ? static_cast<int>(written_number) : 0;
    return kMsgWritten;
}

}  // namespace kz::door
