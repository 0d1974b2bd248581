// The caller's reply packet taken into the message base: every reply the packet reader
// accepts is checked against the replies taken before, saved as a stored message of its area
// (appended to the base in a JAM area), and recorded as taken; every other one keeps its
// reason. What the caller is told and the call log's line are made from the outcomes.
//
// A reply is recorded as taken only once it stands in its area: a node killed between the two
// steps leaves the reply written and unrecorded, so the same packet sent again would write it a
// second time, but no reply is ever lost.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "door/qwk/rep_reader.h"
#include "door/qwk/reply_message.h"
#include "platform/clock.h"

namespace kz::door {

// An area the caller may reply into, by its conference number.
struct ReplyArea {
    int conference = 0;
    std::string path;  // the area's message directory, or a JAM area's base name
    bool echomail = false;
    bool private_allowed = false;
    bool jam = false;  // a JAM area: the reply is appended to its base
    // Not accepted: the area takes no replies, for this reason (a netmail area).
    RepVerdict refusal = RepVerdict::accepted;
};

enum class ReplyOutcome {
    saved,
    refused,    // by the packet reader: `verdict` says why
    duplicate,  // taken from an earlier packet (or earlier in this one)
    area_full,
    failed,  // the message could not be written (or the record of replies taken not read)
};

struct ImportedReply {
    ReplyOutcome outcome = ReplyOutcome::refused;
    RepVerdict verdict = RepVerdict::accepted;
    int conference = 0;
    std::string to;
    int number = 0;  // the stored message's number, when saved
};

struct ReplyImport {
    RepPacketFault fault = RepPacketFault::none;
    std::vector<ImportedReply> replies;
    bool record_unreadable = false;  // the record of replies taken could not be read: none taken
    bool record_unwritten = false;   // a saved reply could not be recorded as taken
};

// What the import needs besides the packet.
struct ReplyImportSetting {
    std::string bbsid;
    RepLimits limits;
    ReplyBoard board;
    std::string taken_path;  // the record of replies taken (taken_replies.h)
};

// Imports `bytes` (BBSID.MSG) for `caller` into `areas` at `now`. Without a readable record of
// what was taken, nothing is written (each accepted reply is failed), since nothing could tell
// a packet sent twice.
ReplyImport import_replies(std::span<const std::uint8_t> bytes, std::string_view caller,
                           const std::vector<ReplyArea>& areas, const ReplyImportSetting& setting,
                           platform::TimeSeconds now);

}  // namespace kz::door
