#include "bbs/jam_subfields.h"

#include "bbs/jam_records.h"

namespace kz::door {

namespace {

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

namespace {

// The problem of a subfield table that ends inside the subfield at `at`: kept out of the walk,
// which a sound table never takes it into.
void set_table_fault(ConstByteSpan table, std::size_t at, std::string& problem) {
    const std::size_t left = table.size() - at;
    if (left < kJamSubfieldHeaderSize) {
        problem = "the subfield table ends inside a subfield header at byte " + std::to_string(at) +
                  " of " + std::to_string(table.size());
        return;
    }
    problem = "the subfield at byte " + std::to_string(at) + " claims " +
              std::to_string(get_u32(table, at + kJamSubfieldLengthAt)) + " bytes, " +
              std::to_string(left - kJamSubfieldHeaderSize) + " are left";
}

// The subfield at `at` of `table`: 1 with its kind (id_high 0 only; any other is
// `skip`) and data, `at` moved past it; 0 at the table's end; -1 with `problem` when it does
// not lie whole inside the table.
inline int next_subfield(ConstByteSpan table, std::size_t& at, std::uint16_t& id, bool& skip,
                         std::string_view& data, std::string& problem) {
    if (at >= table.size()) return 0;
    const std::size_t left = table.size() - at;
    if (left < kJamSubfieldHeaderSize ||
        get_u32(table, at + kJamSubfieldLengthAt) > left - kJamSubfieldHeaderSize) {
        set_table_fault(table, at, problem);
        return -1;
    }
    id = get_u16(table, at + kJamSubfieldIdAt);
    skip = get_u16(table, at + kJamSubfieldIdHighAt) != 0;
    const std::size_t length = get_u32(table, at + kJamSubfieldLengthAt);
    data = std::string_view(
        reinterpret_cast<const char*>(table.data() + at + kJamSubfieldHeaderSize), length);
    at += kJamSubfieldHeaderSize + length;
    return 1;
}

}  // namespace

int decode_jam_subfields(ConstByteSpan table, JamMessageFields& fields, std::string& problem) {
    clear_jam_fields(fields);
    // One flag a single-valued kind, in the order of their ids 0 to 7, and TZUTC.
    bool seen[9] = {};
    std::size_t at = 0;
    std::uint16_t id = 0;
    bool skip = false;
    std::string_view data;
    for (;;) {
        const int next = next_subfield(table, at, id, skip, data, problem);
        if (next <= 0) return next == 0 ? 1 : 0;
        if (skip) continue;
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
}

int decode_jam_shown_subfields(ConstByteSpan table, JamShownFields& fields, std::string& problem) {
    fields = JamShownFields{};
    bool seen[3] = {};
    std::size_t at = 0;
    std::uint16_t id = 0;
    bool skip = false;
    std::string_view data;
    const auto keep = [&](std::string_view& field, bool& field_seen) {
        if (field_seen) return;
        field = data;
        field_seen = true;
    };
    for (;;) {
        const int next = next_subfield(table, at, id, skip, data, problem);
        if (next <= 0) return next == 0 ? 1 : 0;
        if (skip) continue;
        if (id == kJamSubSender) keep(fields.sender, seen[0]);
        if (id == kJamSubReceiver) keep(fields.receiver, seen[1]);
        if (id == kJamSubSubject) keep(fields.subject, seen[2]);
    }
}

void append_jam_subfield(std::uint16_t id, std::string_view data,
                         std::vector<std::uint8_t>& table) {
    const std::size_t at = table.size();
    table.resize(at + kJamSubfieldHeaderSize + data.size());
    const ByteSpan bytes(table);
    put_u16(bytes, at + kJamSubfieldIdAt, id);
    put_u16(bytes, at + kJamSubfieldIdHighAt, 0);
    put_u32(bytes, at + kJamSubfieldLengthAt, static_cast<std::uint32_t>(data.size()));
    for (std::size_t i = 0; i < data.size(); ++i)
        table[at + kJamSubfieldHeaderSize + i] = static_cast<std::uint8_t>(data[i]);
}

}  // namespace kz::door
