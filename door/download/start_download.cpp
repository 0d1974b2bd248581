/*
 * Turns the caller's stored archiver and protocol choices into what a transfer needs, then hands
 * over to the download or the reply upload. Both commands resolve the profile through the same
 * function, so they agree on the protocol.
 */
#include "door/download/start_download.h"

#include <cstddef>
#include <string>

#include "door/download/download.h"
#include "door/download/reply_upload.h"
#include "door/line/caller_io.h"

namespace kz::door {

DownloadChoice download_choice(const DoorSettings& settings, const UserProfile& profile,
                               const std::string& archive_base_name) {
    DownloadChoice choice;
    // With no entries there is nothing to index, so the fields keep their defaults; the protocol
    // below is treated likewise.
    if (settings.packer_count > 0) {
        const PackerEntry& packer = settings.packers[static_cast<std::size_t>(
            effective_choice(profile.packer_index, settings.packer_count))];
        choice.packer_key = std::string(1, packer.key_letter);
        choice.packet = makes_packet(settings, packer);
        // A packet is named after the board, so KZBBS gives KZBBS.QWK. Otherwise the two parts are
        // joined as they stand, and a dot must come from one of them.
        choice.archive_name =
            choice.packet ? settings.qwk.bbsid + ".QWK" : archive_base_name + packer.extension;
    }
    if (settings.protocol_count > 0) {
        const ProtocolEntry& protocol = settings.protocols[static_cast<std::size_t>(
            effective_choice(profile.protocol_index, settings.protocol_count))];
        choice.protocol_key = std::string(1, protocol.key_letter);
        choice.protocol_name = protocol.description;
    }
    return choice;
}

void start_download(DoorRun& run) {
    // Checked first, so a caller with neither archiver nor protocol is told only about the
    // archiver.
    if (run.settings.packer_count == 0) {
        report_problem(run.line, kNoArchiverText);
        return;
    }
    // Locally nothing is sent, so no protocol is needed.
    if (run.settings.protocol_count == 0 && !run.line.local_mode) {
        report_problem(run.line, kNoProtocolText);
        return;
    }
    process_mail(run,
                 download_choice(run.settings, run.profile.profile, run.paths.archive_base_name));
}

void start_reply_upload(DoorRun& run) {
    // The default name is appended without a separator, so program_directory must already end in
    // one.
    const std::string record_path = run.settings.replies.record_path.empty()
                                        ? run.paths.program_directory + kDefaultReplyRecordName
                                        : run.settings.replies.record_path;
    // Only the protocol key is taken from the choice, so the empty archive base name has no effect
    // here.
    ReplyUploadRun upload{run.settings,
                          run.options,
                          run.paths.program_directory,
                          run.paths.area_file_path,
                          record_path,
                          run.caller,
                          run.areas.area_table,
                          download_choice(run.settings, run.profile.profile, {}).protocol_key};
    upload_replies(run.line, run.call_log, upload);
}

}  // namespace kz::door
