// A stored message's header: the first 190 bytes of every *.MSG file of the BBS's message base,
// in the stored-message form of FTS-0001. The body follows it. Little-endian.
//
//   MsgHeader (190 bytes)
//   OFFSET  SIZE  FIELD
//        0    36  from_name   writer's name, NUL-terminated (or the full width)
//       36    36  to_name     addressee's name
//       72    72  subject
//      144    20  date_time   date and time as text, shown as stored
//      164    20  -           times read, node and net numbers, cost, fill: not read
//      184     2  reply_to    uint16 number of the message this one answers; 0 none
//      186     2  attribute   uint16 attribute bits; bit 0 private, bit 8 local
//      188     2  -           next-reply number: not read
//      190     -  body        text up to the first NUL or the end of the file
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/le_codec.h"

namespace kz::door {

inline constexpr std::size_t kMsgFromAt = 0;
inline constexpr std::size_t kMsgFromWidth = 36;
inline constexpr std::size_t kMsgToAt = 36;
inline constexpr std::size_t kMsgToWidth = 36;
inline constexpr std::size_t kMsgSubjectAt = 72;
inline constexpr std::size_t kMsgSubjectWidth = 72;
inline constexpr std::size_t kMsgDateAt = 144;
inline constexpr std::size_t kMsgDateWidth = 20;
inline constexpr std::size_t kMsgReplyToAt = 184;
inline constexpr std::size_t kMsgAttributeAt = 186;
inline constexpr std::size_t kMsgHeaderSize = 190;
static_assert(kMsgToAt == kMsgFromAt + kMsgFromWidth && kMsgSubjectAt == kMsgToAt + kMsgToWidth &&
              kMsgDateAt == kMsgSubjectAt + kMsgSubjectWidth &&
              kMsgReplyToAt == kMsgDateAt + kMsgDateWidth + 20 &&
              kMsgAttributeAt == kMsgReplyToAt + 2 && kMsgHeaderSize == kMsgAttributeAt + 2 + 2);

inline constexpr std::uint16_t kMsgAttrPrivate = 0x0001;
inline constexpr std::uint16_t kMsgAttrLocal = 0x0100;  // written on this system

struct MsgHeader {
    std::string from_name;
    std::string to_name;
    std::string subject;
    std::string date_time;
    std::uint16_t reply_to = 0;
    std::uint16_t attribute = 0;
};

// REQUIRES: in.size() >= kMsgHeaderSize.
MsgHeader decode_msg_header(ConstByteSpan in);

// The same into `header`, whose strings keep their storage where it is large enough.
void decode_msg_header(ConstByteSpan in, MsgHeader& header);

// REQUIRES: out.size() >= kMsgHeaderSize. Writes all 190 bytes; the fields the door does not
// read are zero.
void encode_msg_header(const MsgHeader& header, ByteSpan out);

// Reads the header from the start of an open message file; 1 with `header` filled and the
// file positioned at the first body byte, 0 when the file is shorter than a header or cannot
// be read (the position is then undefined).
[[nodiscard]] int read_msg_header(int fd, MsgHeader& header);

class MessageStream;

// The same through a MessageStream.
[[nodiscard]] int read_msg_header(MessageStream& stream, MsgHeader& header);

}  // namespace kz::door
