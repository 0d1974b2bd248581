/*
 * Reads the table of subfields behind a message header into JamMessageFields, and builds such a
 * table one subfield at a time. Decoding walks the table once with a byte offset: it checks a
 * subfield's header and claimed length against the bytes left, steps over the data and files it by
 * kind. Appending uses the same offsets from jam_records.h.
 */
#include "bbs/jam_subfields.h"

#include "bbs/jam_records.h"

namespace kz::door {

namespace {

// The flag decides, not whether `field` is empty: an empty first occurrence still shuts out a
// later one with text.
void keep_first(std::string& field, std::string_view data, bool& seen) {
    if (seen) return;
    field.assign(data);
    seen = true;
}

}  // namespace

void clear_jam_fields(JamMessageFields& fields) {
    for (std::string* text :
         {&fields.origin_address, &fields.destination_address, &fields.sender, &fields.receiver,
          &fields.subject, &fields.msgid, &fields.reply, &fields.pid, &fields.tzutc})
        text->clear();
    fields.kludges.clear();
    fields.seen_by.clear();
    fields.path.clear();
}

int decode_jam_subfields(ConstByteSpan table, JamMessageFields& fields, std::string& problem) {
    clear_jam_fields(fields);
    // One flag a single-valued kind, in the order of their ids 0 to 7, and TZUTC.
    bool seen[9] = {};
    std::size_t at = 0;
    while (at < table.size()) {
        const std::size_t left = table.size() - at;
        if (left < kJamSubfieldHeaderSize) {
            problem = "the subfield table ends inside a subfield header at byte " +
                      std::to_string(at) + " of " + std::to_string(table.size());
            return 0;
        }
        const std::uint16_t id = get_u16(table, at + kJamSubfieldIdAt);
        const std::uint16_t id_high = get_u16(table, at + kJamSubfieldIdHighAt);
        const std::uint32_t length = get_u32(table, at + kJamSubfieldLengthAt);
        at += kJamSubfieldHeaderSize;
        // Compared with the bytes left, since at + length could wrap where size_t has 32 bits. In
        // a table of 50 bytes, a subfield at byte 12 has its data from byte 20, so 30 bytes are
        // left and a claim of 4000 is refused.
        if (length > table.size() - at) {
            problem = "the subfield at byte " + std::to_string(at - kJamSubfieldHeaderSize) +
                      " claims " + std::to_string(length) + " bytes, " +
                      std::to_string(table.size() - at) + " are left";
            return 0;
        }
        const std::string_view data(reinterpret_cast<const char*>(table.data() + at), length);
        // Stepping on before the kind is looked at covers the skipped kinds too; otherwise their
        // data would be read as the next header.
        at += length;
        // With high bits set the kind is none of those below, even when its low half matches one.
        if (id_high != 0) continue;
        switch (id) {
            case kJamSubOriginAddress:
                keep_first(fields.origin_address, data, seen[0]);
                break;
            case kJamSubDestinationAddress:
                keep_first(fields.destination_address, data, seen[1]);
                break;
            case kJamSubSender:
                keep_first(fields.sender, data, seen[2]);
                break;
            case kJamSubReceiver:
                keep_first(fields.receiver, data, seen[3]);
                break;
            case kJamSubMsgid:
                keep_first(fields.msgid, data, seen[4]);
                break;
            case kJamSubReply:
                keep_first(fields.reply, data, seen[5]);
                break;
            case kJamSubSubject:
                keep_first(fields.subject, data, seen[6]);
                break;
            case kJamSubPid:
                keep_first(fields.pid, data, seen[7]);
                break;
            case kJamSubTzutc:
                keep_first(fields.tzutc, data, seen[8]);
                break;
            case kJamSubKludge:
                fields.kludges.emplace_back(data);
                break;
            case kJamSubSeenBy:
                fields.seen_by.emplace_back(data);
                break;
            case kJamSubPath:
                fields.path.emplace_back(data);
                break;
            default:
                break;
        }
    }
    return 1;
}

void append_jam_subfield(std::uint16_t id, std::string_view data,
                         std::vector<std::uint8_t>& table) {
    const std::size_t at = table.size();
    // The resize may move the vector's storage, so the span is made after it and `data` must not
    // point into `table`. Two bytes of data on an empty table make 10 bytes: the header with
    // length 2, then the data.
    table.resize(at + kJamSubfieldHeaderSize + data.size());
    const ByteSpan bytes(table);
    put_u16(bytes, at + kJamSubfieldIdAt, id);
    put_u16(bytes, at + kJamSubfieldIdHighAt, 0);
    put_u32(bytes, at + kJamSubfieldLengthAt, static_cast<std::uint32_t>(data.size()));
    for (std::size_t i = 0; i < data.size(); ++i)
        table[at + kJamSubfieldHeaderSize + i] = static_cast<std::uint8_t>(data[i]);
}

}  // namespace kz::door
