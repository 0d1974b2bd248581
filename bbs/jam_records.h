// The fixed records of a JAM message base. A base is four files beside one another, named by
// the base name and an extension: .jhr (the base header, then every message header with its
// subfields), .jdx (the index, one entry a message), .jdt (the messages' text) and .jlr (the
// users' last-read records). Every number is little-endian; no record is copied as a struct.
//
//   JamBaseHeader (1024 bytes, at the start of .jhr)
//   OFFSET  SIZE  FIELD
//        0     4  signature        "JAM\0"
//        4     4  date_created     uint32 Unix seconds
//        8     4  mod_counter      uint32, raised by every writer at each change
//       12     4  active_msgs      uint32 messages not deleted
//       16     4  password_crc     uint32 CRC-32 of the base's password, 0xFFFFFFFF none
//       20     4  base_msg_num     uint32 number of the message at index position 0
//       24  1000  -                reserved
//
//   JamIndexEntry (8 bytes, .jdx entry at position * 8)
//        0     4  receiver_crc     uint32 jam_name_crc of the receiver's name
//        4     4  header_offset    uint32 offset of the message header in .jhr;
//                                  kJamNoHeader for a deleted entry
//
//   JamMessageHeader (76 bytes in .jhr, followed by subfield_len bytes of subfields)
//        0     4  signature        "JAM\0"
//        4     2  revision         uint16, kJamRevision
//        6     2  -                reserved
//        8     4  subfield_len     uint32 bytes of the subfield table after the header
//       12     4  times_read       uint32
//       16     4  msgid_crc        uint32 jam_name_crc of the MSGID subfield, 0xFFFFFFFF none
//       20     4  reply_crc        uint32 the same of the REPLY subfield
//       24     4  reply_to         uint32 number of the message this one answers; 0 none
//       28     4  reply_first      uint32 number of the first reply; 0 none
//       32     4  reply_next       uint32 number of the next reply to the same message; 0 none
//       36     4  date_written     uint32 Unix seconds, the writer's clock taken as UTC
//       40     4  date_received    uint32 the same, 0 none
//       44     4  date_processed   uint32 the same, 0 none
//       48     4  message_number   uint32
//       52     4  attribute        uint32 kJamAttr bits
//       56     4  attribute2       uint32 reserved
//       60     4  text_offset      uint32 offset of the text in .jdt
//       64     4  text_length      uint32 bytes of text there
//       68     4  password_crc     uint32
//       72     4  cost             uint32
//
//   JamSubfield header (8 bytes, then data_length bytes of data; the table is a run of them)
//        0     2  id               uint16 kJamSub kind
//        2     2  id_high          uint16 reserved, 0
//        4     4  data_length      uint32
//
//   JamLastRead (16 bytes, .jlr record; one a user, in no order)
//        0     4  user_crc         uint32 jam_name_crc of the user's name
//        4     4  user_id          uint32 the BBS's number of the user
//        8     4  last_read        uint32 number of the last message the user read
//       12     4  high_read        uint32 the highest message number the user read
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/le_codec.h"

namespace kz::door {

inline constexpr std::string_view kJamSignature{"JAM\0", 4};
inline constexpr std::uint16_t kJamRevision = 1;
inline constexpr std::uint32_t kJamNoHeader = 0xFFFFFFFF;  // a deleted index entry's offset
inline constexpr std::uint32_t kJamNoCrc = 0xFFFFFFFF;

inline constexpr std::size_t kJamBaseHeaderSize = 1024;
inline constexpr std::size_t kJamBaseDateCreatedAt = 4;
inline constexpr std::size_t kJamBaseModCounterAt = 8;
inline constexpr std::size_t kJamBaseActiveAt = 12;
inline constexpr std::size_t kJamBasePasswordAt = 16;
inline constexpr std::size_t kJamBaseNumberAt = 20;
inline constexpr std::size_t kJamBaseReservedAt = 24;
static_assert(kJamBaseDateCreatedAt == kJamSignature.size() &&
              kJamBaseReservedAt == kJamBaseNumberAt + 4 &&
              kJamBaseHeaderSize == kJamBaseReservedAt + 1000);

inline constexpr std::size_t kJamIndexEntrySize = 8;
inline constexpr std::size_t kJamIndexCrcAt = 0;
inline constexpr std::size_t kJamIndexOffsetAt = 4;
static_assert(kJamIndexEntrySize == kJamIndexOffsetAt + 4);

inline constexpr std::size_t kJamHeaderRevisionAt = 4;
inline constexpr std::size_t kJamHeaderSubfieldLenAt = 8;
inline constexpr std::size_t kJamHeaderTimesReadAt = 12;
inline constexpr std::size_t kJamHeaderMsgidCrcAt = 16;
inline constexpr std::size_t kJamHeaderReplyCrcAt = 20;
inline constexpr std::size_t kJamHeaderReplyToAt = 24;
inline constexpr std::size_t kJamHeaderReplyFirstAt = 28;
inline constexpr std::size_t kJamHeaderReplyNextAt = 32;
inline constexpr std::size_t kJamHeaderWrittenAt = 36;
inline constexpr std::size_t kJamHeaderReceivedAt = 40;
inline constexpr std::size_t kJamHeaderProcessedAt = 44;
inline constexpr std::size_t kJamHeaderNumberAt = 48;
inline constexpr std::size_t kJamHeaderAttributeAt = 52;
inline constexpr std::size_t kJamHeaderAttribute2At = 56;
inline constexpr std::size_t kJamHeaderTextOffsetAt = 60;
inline constexpr std::size_t kJamHeaderTextLengthAt = 64;
inline constexpr std::size_t kJamHeaderPasswordAt = 68;
inline constexpr std::size_t kJamHeaderCostAt = 72;
inline constexpr std::size_t kJamMessageHeaderSize = 76;
static_assert(kJamHeaderRevisionAt == kJamSignature.size() &&
              kJamHeaderSubfieldLenAt == kJamHeaderRevisionAt + 2 + 2 &&
              kJamHeaderTimesReadAt == kJamHeaderSubfieldLenAt + 4 &&
              kJamHeaderWrittenAt == kJamHeaderReplyNextAt + 4 &&
              kJamHeaderNumberAt == kJamHeaderProcessedAt + 4 &&
              kJamHeaderTextOffsetAt == kJamHeaderAttribute2At + 4 &&
              kJamMessageHeaderSize == kJamHeaderCostAt + 4);

inline constexpr std::size_t kJamSubfieldHeaderSize = 8;
inline constexpr std::size_t kJamSubfieldIdAt = 0;
inline constexpr std::size_t kJamSubfieldIdHighAt = 2;
inline constexpr std::size_t kJamSubfieldLengthAt = 4;
static_assert(kJamSubfieldHeaderSize == kJamSubfieldLengthAt + 4);

inline constexpr std::size_t kJamLastReadSize = 16;
inline constexpr std::size_t kJamLastReadCrcAt = 0;
inline constexpr std::size_t kJamLastReadUserIdAt = 4;
inline constexpr std::size_t kJamLastReadLastAt = 8;
inline constexpr std::size_t kJamLastReadHighAt = 12;
static_assert(kJamLastReadSize == kJamLastReadHighAt + 4);

// Message attribute bits (JamMessageHeader::attribute).
inline constexpr std::uint32_t kJamAttrLocal = 0x00000001;
inline constexpr std::uint32_t kJamAttrInTransit = 0x00000002;
inline constexpr std::uint32_t kJamAttrPrivate = 0x00000004;
inline constexpr std::uint32_t kJamAttrRead = 0x00000008;
inline constexpr std::uint32_t kJamAttrSent = 0x00000010;
inline constexpr std::uint32_t kJamAttrTypeLocal = 0x00800000;
inline constexpr std::uint32_t kJamAttrTypeEcho = 0x01000000;
inline constexpr std::uint32_t kJamAttrTypeNet = 0x02000000;
inline constexpr std::uint32_t kJamAttrDeleted = 0x80000000;

// Subfield kinds (the subfield header's id).
inline constexpr std::uint16_t kJamSubOriginAddress = 0;
inline constexpr std::uint16_t kJamSubDestinationAddress = 1;
inline constexpr std::uint16_t kJamSubSender = 2;
inline constexpr std::uint16_t kJamSubReceiver = 3;
inline constexpr std::uint16_t kJamSubMsgid = 4;
inline constexpr std::uint16_t kJamSubReply = 5;
inline constexpr std::uint16_t kJamSubSubject = 6;
inline constexpr std::uint16_t kJamSubPid = 7;
inline constexpr std::uint16_t kJamSubTrace = 8;
inline constexpr std::uint16_t kJamSubKludge = 2000;  // a ^A line without the ^A
inline constexpr std::uint16_t kJamSubSeenBy = 2001;  // a SEEN-BY line's addresses
inline constexpr std::uint16_t kJamSubPath = 2002;    // a ^APATH line's addresses
inline constexpr std::uint16_t kJamSubFlags = 2003;
inline constexpr std::uint16_t kJamSubTzutc = 2004;  // the writer's offset from UTC, "+0100"

struct JamBaseHeader {
    std::uint32_t date_created = 0;
    std::uint32_t mod_counter = 0;
    std::uint32_t active_msgs = 0;
    std::uint32_t password_crc = kJamNoCrc;
    std::uint32_t base_msg_num = 1;
};

struct JamIndexEntry {
    std::uint32_t receiver_crc = kJamNoCrc;
    std::uint32_t header_offset = kJamNoHeader;
    bool deleted() const { return header_offset == kJamNoHeader; }
};

struct JamMessageHeader {
    std::uint16_t revision = kJamRevision;
    std::uint32_t subfield_len = 0;
    std::uint32_t times_read = 0;
    std::uint32_t msgid_crc = kJamNoCrc;
    std::uint32_t reply_crc = kJamNoCrc;
    std::uint32_t reply_to = 0;
    std::uint32_t reply_first = 0;
    std::uint32_t reply_next = 0;
    std::uint32_t date_written = 0;
    std::uint32_t date_received = 0;
    std::uint32_t date_processed = 0;
    std::uint32_t message_number = 0;
    std::uint32_t attribute = 0;
    std::uint32_t attribute2 = 0;
    std::uint32_t text_offset = 0;
    std::uint32_t text_length = 0;
    std::uint32_t password_crc = kJamNoCrc;
    std::uint32_t cost = 0;
};

struct JamLastRead {
    std::uint32_t user_crc = 0;
    std::uint32_t user_id = 0;
    std::uint32_t last_read = 0;
    std::uint32_t high_read = 0;
};

// The CRC-32 that JAM keys names and MSGIDs by: the bytes of `text` with 'A'-'Z' lowered,
// through the usual CRC-32 (reflected polynomial 0xEDB88320, started at 0xFFFFFFFF) but without
// the final inversion.
std::uint32_t jam_name_crc(std::string_view text);

// Whether the first four bytes of `in` are kJamSignature. REQUIRES: in.size() >= 4.
bool has_jam_signature(ConstByteSpan in);

// REQUIRES for every decode and encode: the span holds the record's size (the subfield
// header's for the subfield functions). The decoders take every field as it stands; the
// signature and revision are for the caller to check (has_jam_signature, `revision`).
JamBaseHeader decode_jam_base_header(ConstByteSpan in);
void encode_jam_base_header(const JamBaseHeader& header, ByteSpan out);  // reserved bytes zeroed

JamIndexEntry decode_jam_index_entry(ConstByteSpan in);
void encode_jam_index_entry(const JamIndexEntry& entry, ByteSpan out);

JamMessageHeader decode_jam_message_header(ConstByteSpan in);
void encode_jam_message_header(const JamMessageHeader& header, ByteSpan out);

JamLastRead decode_jam_last_read(ConstByteSpan in);
void encode_jam_last_read(const JamLastRead& record, ByteSpan out);

}  // namespace kz::door
