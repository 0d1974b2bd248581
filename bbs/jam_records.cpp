/*
 * Converts JAM's fixed-size records between bytes and structs and computes the CRC that stands for
 * a name. Each decoder and its encoder use the same offset constants, so a layout change reaches
 * both. The decoders do not look at the signature; has_jam_signature answers that separately.
 * Buffer sizes are the caller's duty, checked mostly by assert.
 */
#include "bbs/jam_records.h"

#include <array>
#include <cassert>
#include <cstring>

namespace kz::door {

namespace {

// Each entry is its index put through eight shift steps of the reflected CRC-32 polynomial, so
// jam_name_crc can take a whole byte per step. For n = 128 seven shifts leave 1, and the eighth
// gives 0xEDB88320.
constexpr std::array<std::uint32_t, 256> make_crc_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> kCrcTable = make_crc_table();

// Clears the record first, so bytes that no later put call sets come out as zero and not as
// leftovers of the buffer.
void zero(ByteSpan out, std::size_t size) {
    assert(out.size() >= size);
    // The smaller size keeps the memset inside `out` in builds where the assert is compiled out.
    std::memset(out.data(), 0, size < out.size() ? size : out.size());
}

// Has to run after zero(), which would wipe the signature again.
void put_signature(ByteSpan out) {
    for (std::size_t i = 0; i < kJamSignature.size(); ++i)
        put_u8(out, i, static_cast<std::uint8_t>(kJamSignature[i]));
}

}  // namespace

// Starts from all ones and leaves out the usual final inversion, so an empty text gives
// 0xFFFFFFFF. Stored records are matched by this value, so any change here would stop them
// matching exactly.
std::uint32_t jam_name_crc(std::string_view text) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (const char c : text) {
        // The unsigned type keeps bytes above 127 from being sign-extended when mixed into the
        // CRC.
        auto byte = static_cast<std::uint8_t>(c);
        // Only ASCII letters are lowered, whatever the locale; other bytes count as they are.
        // "SAMPLE CALLER" and "Sample Caller" therefore share one CRC.
        if (byte >= 'A' && byte <= 'Z') byte = static_cast<std::uint8_t>(byte + ('a' - 'A'));
        crc = kCrcTable[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    }
    return crc;
}

bool has_jam_signature(ConstByteSpan in) {
    assert(in.size() >= kJamSignature.size());
    // The size is tested again because asserts may be compiled out; a short buffer then gives
    // false and memcmp does not read past its end.
    return in.size() >= kJamSignature.size() &&
           std::memcmp(in.data(), kJamSignature.data(), kJamSignature.size()) == 0;
}

JamBaseHeader decode_jam_base_header(ConstByteSpan in) {
    assert(in.size() >= kJamBaseHeaderSize);
    JamBaseHeader header;
    header.date_created = get_u32(in, kJamBaseDateCreatedAt);
    header.mod_counter = get_u32(in, kJamBaseModCounterAt);
    header.active_msgs = get_u32(in, kJamBaseActiveAt);
    header.password_crc = get_u32(in, kJamBasePasswordAt);
    header.base_msg_num = get_u32(in, kJamBaseNumberAt);
    return header;
}

// Writes a fresh signature and zeros wherever no field goes, so decoding a header and encoding it
// again does not carry over bytes outside the named fields.
void encode_jam_base_header(const JamBaseHeader& header, ByteSpan out) {
    zero(out, kJamBaseHeaderSize);
    put_signature(out);
    put_u32(out, kJamBaseDateCreatedAt, header.date_created);
    put_u32(out, kJamBaseModCounterAt, header.mod_counter);
    put_u32(out, kJamBaseActiveAt, header.active_msgs);
    put_u32(out, kJamBasePasswordAt, header.password_crc);
    put_u32(out, kJamBaseNumberAt, header.base_msg_num);
}

JamIndexEntry decode_jam_index_entry(ConstByteSpan in) {
    assert(in.size() >= kJamIndexEntrySize);
    JamIndexEntry entry;
    entry.receiver_crc = get_u32(in, kJamIndexCrcAt);
    entry.header_offset = get_u32(in, kJamIndexOffsetAt);
    return entry;
}

// Needs no clearing first, as the two four-byte fields fill the eight bytes of an entry.
void encode_jam_index_entry(const JamIndexEntry& entry, ByteSpan out) {
    assert(out.size() >= kJamIndexEntrySize);
    put_u32(out, kJamIndexCrcAt, entry.receiver_crc);
    put_u32(out, kJamIndexOffsetAt, entry.header_offset);
}

JamMessageHeader decode_jam_message_header(ConstByteSpan in) {
    assert(in.size() >= kJamMessageHeaderSize);
    JamMessageHeader header;
    // The one 16-bit field here; the others are 32 bits wide, and the encoder has to keep the same
    // widths.
    header.revision = get_u16(in, kJamHeaderRevisionAt);
    header.subfield_len = get_u32(in, kJamHeaderSubfieldLenAt);
    header.times_read = get_u32(in, kJamHeaderTimesReadAt);
    header.msgid_crc = get_u32(in, kJamHeaderMsgidCrcAt);
    header.reply_crc = get_u32(in, kJamHeaderReplyCrcAt);
    header.reply_to = get_u32(in, kJamHeaderReplyToAt);
    header.reply_first = get_u32(in, kJamHeaderReplyFirstAt);
    header.reply_next = get_u32(in, kJamHeaderReplyNextAt);
    header.date_written = get_u32(in, kJamHeaderWrittenAt);
    header.date_received = get_u32(in, kJamHeaderReceivedAt);
    header.date_processed = get_u32(in, kJamHeaderProcessedAt);
    header.message_number = get_u32(in, kJamHeaderNumberAt);
    header.attribute = get_u32(in, kJamHeaderAttributeAt);
    header.attribute2 = get_u32(in, kJamHeaderAttribute2At);
    header.text_offset = get_u32(in, kJamHeaderTextOffsetAt);
    header.text_length = get_u32(in, kJamHeaderTextLengthAt);
    header.password_crc = get_u32(in, kJamHeaderPasswordAt);
    header.cost = get_u32(in, kJamHeaderCostAt);
    return header;
}

// Covers the fixed part only: `subfield_len` is stored as a number, and the subfields themselves
// are not written here.
void encode_jam_message_header(const JamMessageHeader& header, ByteSpan out) {
    zero(out, kJamMessageHeaderSize);
    put_signature(out);
    put_u16(out, kJamHeaderRevisionAt, header.revision);
    put_u32(out, kJamHeaderSubfieldLenAt, header.subfield_len);
    put_u32(out, kJamHeaderTimesReadAt, header.times_read);
    put_u32(out, kJamHeaderMsgidCrcAt, header.msgid_crc);
    put_u32(out, kJamHeaderReplyCrcAt, header.reply_crc);
    put_u32(out, kJamHeaderReplyToAt, header.reply_to);
    put_u32(out, kJamHeaderReplyFirstAt, header.reply_first);
    put_u32(out, kJamHeaderReplyNextAt, header.reply_next);
    put_u32(out, kJamHeaderWrittenAt, header.date_written);
    put_u32(out, kJamHeaderReceivedAt, header.date_received);
    put_u32(out, kJamHeaderProcessedAt, header.date_processed);
    put_u32(out, kJamHeaderNumberAt, header.message_number);
    put_u32(out, kJamHeaderAttributeAt, header.attribute);
    put_u32(out, kJamHeaderAttribute2At, header.attribute2);
    put_u32(out, kJamHeaderTextOffsetAt, header.text_offset);
    put_u32(out, kJamHeaderTextLengthAt, header.text_length);
    put_u32(out, kJamHeaderPasswordAt, header.password_crc);
    put_u32(out, kJamHeaderCostAt, header.cost);
}

JamLastRead decode_jam_last_read(ConstByteSpan in) {
    assert(in.size() >= kJamLastReadSize);
    JamLastRead record;
    record.user_crc = get_u32(in, kJamLastReadCrcAt);
    record.user_id = get_u32(in, kJamLastReadUserIdAt);
    record.last_read = get_u32(in, kJamLastReadLastAt);
    record.high_read = get_u32(in, kJamLastReadHighAt);
    return record;
}

// Four four-byte fields fill the 16 bytes, so nothing is cleared first. The two pointers sit side
// by side at the end, and store_locked relies on that to update both with one write.
void encode_jam_last_read(const JamLastRead& record, ByteSpan out) {
    assert(out.size() >= kJamLastReadSize);
    put_u32(out, kJamLastReadCrcAt, record.user_crc);
    put_u32(out, kJamLastReadUserIdAt, record.user_id);
    put_u32(out, kJamLastReadLastAt, record.last_read);
    put_u32(out, kJamLastReadHighAt, record.high_read);
}

}  // namespace kz::door
