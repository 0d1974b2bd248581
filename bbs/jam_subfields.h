// The subfield table that follows a JAM message header in .jhr (bbs/jam_records.h has the
// 8-byte subfield header): the message's names, subject, MSGID and REPLY, and the lines that a
// stored message keeps in its body (kludges, SEEN-BY, PATH) each in a subfield of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/le_codec.h"

namespace kz::door {

// One message's subfields as text, byte for byte. A kind given more than once keeps its first
// occurrence, except the line kinds, which keep every one in order. Kinds not named here
// (addresses of enclosed files, binary data, ...) are passed over.
struct JamMessageFields {
    std::string origin_address;
    std::string destination_address;
    std::string sender;
    std::string receiver;
    std::string subject;
    std::string msgid;
    std::string reply;
    std::string pid;
    std::string tzutc;
    std::vector<std::string> kludges;  // without their leading ^A
    std::vector<std::string> seen_by;  // the addresses after "SEEN-BY: "
    std::vector<std::string> path;     // the addresses after "PATH: "
};

// Empties every field of `fields`, keeping the room its strings and lists have (a reader of
// many messages fills one JamMessageFields again and again).
void clear_jam_fields(JamMessageFields& fields);

// Decodes the whole table `table` (exactly the header's subfield_len bytes) into `fields`,
// which it empties first. 1 when every subfield lies whole inside the table; 0 otherwise, with
// `problem` saying where it went wrong ("the subfield at byte 12 claims 4000 bytes, 30 are
// left") and `fields` holding the subfields before it.
[[nodiscard]] int decode_jam_subfields(ConstByteSpan table, JamMessageFields& fields,
                                       std::string& problem);

// Appends one subfield of kind `id` with `data` to `table`, as a writer lays it out.
void append_jam_subfield(std::uint16_t id, std::string_view data, std::vector<std::uint8_t>& table);

}  // namespace kz::door
