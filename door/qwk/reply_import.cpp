/*
 * Runs a packet through three checks in turn: the packet reader's verdict, the set of fingerprints
 * taken before, and the result of the save. The areas are handed to the reader as conferences,
 * then searched again by number to find where an accepted reply is stored. Each reply gets one
 * entry in the result whatever becomes of it, and one that fails does not stop the next.
 */
#include "door/qwk/reply_import.h"

#include <algorithm>
#include <unordered_set>

#include "bbs/msg_writer.h"
#include "door/qwk/jam_reply.h"
#include "door/qwk/taken_replies.h"

namespace kz::door {

ReplyImport import_replies(std::span<const std::uint8_t> bytes, std::string_view caller,
                           const std::vector<ReplyArea>& areas, const ReplyImportSetting& setting,
                           platform::TimeSeconds now) {
    std::vector<RepConference> conferences;
    conferences.reserve(areas.size());
    for (const ReplyArea& area : areas)
        conferences.push_back({area.conference, area.private_allowed, area.refusal});
    const RepPacket packet = read_rep_packet(bytes, setting.bbsid, setting.limits, conferences);
    ReplyImport import;
    import.fault = packet.fault;
    std::unordered_set<std::uint64_t> taken;
    import.record_unreadable = !read_taken_replies(setting.taken_path, caller, taken);
    for (const RepReply& reply : packet.replies) {
        ImportedReply& out = import.replies.emplace_back();
        out.verdict = reply.verdict;
        out.conference = reply.conference;
        out.to = reply.to;
        // The entry keeps its default outcome, refused.
        if (reply.verdict != RepVerdict::accepted) continue;
        const auto area = std::find_if(areas.begin(), areas.end(), [&](const ReplyArea& a) {
            return a.conference == reply.conference;
        });
        const std::uint64_t fingerprint = reply_fingerprint(reply);
        if (import.record_unreadable || area == areas.end()) {
            out.outcome = ReplyOutcome::failed;
            continue;
        }
        if (taken.contains(fingerprint)) {
            out.outcome = ReplyOutcome::duplicate;
            continue;
        }
        // Both savers answer with the same codes, so the checks below serve either kind of area.
        const int written = area->jam ? save_jam_reply(reply, area->path, area->echomail, caller,
                                                       setting.board, now, out.number)
                                      : save_reply(reply, area->path, area->echomail, caller,
                                                   setting.board, now, out.number);
        // Only this reply is given up; later ones may go to areas with room.
        if (written == kMsgAreaFull) {
            out.outcome = ReplyOutcome::area_full;
            continue;
        }
        if (written != kMsgWritten) {
            out.outcome = ReplyOutcome::failed;
            continue;
        }
        // Inserted before the record is written, so a copy later in this packet is a duplicate
        // even if that write fails.
        taken.insert(fingerprint);
        out.outcome = ReplyOutcome::saved;
        // The message stands either way; unrecorded, a second upload would write it again.
        if (!record_taken_reply(setting.taken_path, caller, fingerprint, now))
            import.record_unwritten = true;
    }
    return import;
}

}  // namespace kz::door
