/*
 * Converts between a message's fixed-size header bytes and a MsgHeader, and loads that header from
 * a descriptor or a MessageStream. Both loaders go to offset 0 and decode only after a full read,
 * so a failure leaves the caller's header unchanged.
 */
#include "bbs/msg_header.h"

#include <array>
#include <cassert>

#include "bbs/message_stream.h"
#include "platform/file.h"

namespace kz::door {

void decode_msg_header(ConstByteSpan in, MsgHeader& header) {
    assert(in.size() >= kMsgHeaderSize);
    header.from_name.assign(text_field(in, kMsgFromAt, kMsgFromWidth));
    header.to_name.assign(text_field(in, kMsgToAt, kMsgToWidth));
    header.subject.assign(text_field(in, kMsgSubjectAt, kMsgSubjectWidth));
    header.date_time.assign(text_field(in, kMsgDateAt, kMsgDateWidth));
    header.reply_to = get_u16(in, kMsgReplyToAt);
    header.attribute = get_u16(in, kMsgAttributeAt);
}

MsgHeader decode_msg_header(ConstByteSpan in) {
    MsgHeader header;
    decode_msg_header(in, header);
    return header;
}

void encode_msg_header(const MsgHeader& header, ByteSpan out) {
    assert(out.size() >= kMsgHeaderSize);
    // Clears the whole header first, so any byte outside the six fields becomes 0: decoding a
    // stored header and encoding it again does not preserve such bytes.
    for (std::size_t i = 0; i < kMsgHeaderSize; ++i) out[i] = 0;
    put_text(out, kMsgFromAt, kMsgFromWidth, header.from_name);
    put_text(out, kMsgToAt, kMsgToWidth, header.to_name);
    put_text(out, kMsgSubjectAt, kMsgSubjectWidth, header.subject);
    put_text(out, kMsgDateAt, kMsgDateWidth, header.date_time);
    put_u16(out, kMsgReplyToAt, header.reply_to);
    put_u16(out, kMsgAttributeAt, header.attribute);
}

int read_msg_header(int fd, MsgHeader& header) {
    std::array<std::uint8_t, kMsgHeaderSize> bytes{};
    if (platform::seek_file(fd, 0) != 0) return 0;
    // A file shorter than the header and a read error (-1) both fail this one comparison.
    if (platform::read_file(fd, bytes.data(), bytes.size()) != static_cast<long>(bytes.size()))
        return 0;
    header = decode_msg_header(bytes);
    return 1;
}

int read_msg_header(MessageStream& stream, MsgHeader& header) {
    std::array<std::uint8_t, kMsgHeaderSize> bytes{};
    if (stream.seek(0) != 0) return 0;
    // Success leaves the stream at kMsgHeaderSize, the body's first byte, where BodyReader must
    // start.
    if (stream.read(bytes.data(), bytes.size()) != static_cast<long>(bytes.size())) return 0;
    decode_msg_header(bytes, header);
    return 1;
}

}  // namespace kz::door
