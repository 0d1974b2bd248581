/*
 * Takes one caller's reply packet from the serial line to messages saved in their areas.
 * upload_replies drives everything in a fixed order: make the node's directory, run the receiving
 * script, judge the archive, unpack it, judge the packet inside, import its replies, report and
 * log. The scripts hand back files as well as an exit status, so each stage looks at the file
 * before the next one uses it. The areas open to the caller are worked out before the import,
 * which runs under a file lock shared between nodes. Once the directory is made, every outcome
 * passes the same removal at the end.
 */
#include "door/download/reply_upload.h"

#include <array>
#include <cinttypes>
#include <set>
#include <string>
#include <vector>

#include "common/area_file.h"
#include "door/areas/area_list.h"
#include "door/areas/area_table.h"
#include "door/download/download_choice.h"
#include "door/download/script_run.h"
#include "door/line/caller_io.h"
#include "door/qwk/numbered_areas.h"
#include "door/text/colours.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/file_lock.h"
#include "platform/serial_port.h"

namespace kz::door {

namespace {

constexpr const char* kUploadScriptName = "uload.cmd";
constexpr const char* kUnpackScriptName = "unpack.cmd";

// After the transfer the caller's sender may still send its last protocol bytes ("OO" after
// Zmodem's ZFIN): the door reads on until the line has been quiet for kQuietMs, but no longer
// than kMostQuietWaitMs, and purges it, so that none of them reach the menus as keys.
constexpr int kQuietMs = 1'000;
constexpr int kMostQuietWaitMs = 5'000;
// Both limits above are counted in polls of this length: ten silent polls in a row make the line
// quiet, and fifty polls end the wait in any case.
constexpr int kPollMs = 100;

// How long an import waits for another node's import of the same record to end.
constexpr int kRecordLockWaitMs = 30'000;

// The upload of one packet as the call log and the caller's lines tell it.
struct UploadTally {
    int saved = 0;
    // Takes in replies turned down because their area is full as well as those refused by a
    // verdict.
    int refused = 0;
    int duplicates = 0;
    int failed = 0;
};

// True when replies to this area must be turned away as if the caller had no such area.
// reply_areas leaves such an area out of its list, so the import finds no entry for its
// conference.
bool reads_as_closed(const ReplySettings& replies, const AreaRecord& record) {
    // An area of a kind this door does not know: its path is nothing the door may write into.
    if (record.kind != AreaKind::msg && record.kind != AreaKind::jam) return true;
    if (!area_on_list(replies.areas, record.name)) return true;
    // A reply sent on into an echo needs the board's address in its Origin and MSGID.
    const bool netmail = (record.attr & kAreaAttrNetmail) != 0;
    // NetMail wins when both bits are set. Such an area does not count as closed for lack of an
    // address, so it stays listed and its replies are refused for the NetMail reason instead.
    const bool echomail = !netmail && (record.attr & kAreaAttrEchomail) != 0;
    return echomail && replies.address.empty();
}

// Time is counted by polls, not by a clock. If bytes come in the first three polls and then stop,
// quiet goes back to 0 three times and then climbs to 1000 over ten more, so the wait ends after
// 13 polls, about 1.3 seconds. A line that never falls silent is left after 50 polls.
void wait_for_quiet(CallerLine& line) {
    platform::SerialPort& port = *line.port;
    std::array<std::uint8_t, 512> bytes;
    int quiet = 0;
    for (int waited = 0; quiet < kQuietMs && waited < kMostQuietWaitMs; waited += kPollMs) {
        // Zeroed before each read, so a read that stores no count is taken as silence and not as a
        // repeat of the previous one.
        std::uint16_t count = 0;
        port.port_read_block(line.port_handle, bytes.data(), static_cast<int>(bytes.size()),
                             &count);
        quiet = count > 0 ? 0 : quiet + kPollMs;
        platform::sleep_ms(kPollMs);
    }
    // Drops what came in after the last read, which matters most when the wait ended at its upper
    // bound with the line still busy.
    port.port_purge(line.port_handle, platform::kPurgeInput);
}

// The file's length when `path` names a plain file (not a link, not a directory), else -1.
std::int64_t plain_file_length(const std::string& path) {
    const int fd = platform::open_regular_file(path);
    if (fd < 0) return -1;
    // Measured on the open descriptor, so the length belongs to the very file that passed the
    // plain file check. An empty file gives 0 and so still counts as present.
    const std::int64_t length = platform::file_length(fd);
    (void)platform::close_file(fd);  // read only
    return length;
}

// Reads the plain file `path` whole into `bytes`, at most `most` bytes; false when it is no
// plain file, cannot be read, or is longer.
bool read_plain_file(const std::string& path, std::int64_t most, std::vector<std::uint8_t>& bytes) {
    const int fd = platform::open_regular_file(path);
    if (fd < 0) return false;
    const std::int64_t length = platform::file_length(fd);
    // The length is checked before the buffer is sized from it, so a file over the limit never
    // causes a large allocation. A failed length query, being negative, is turned down here too.
    bool good = length >= 0 && length <= most;
    if (good) {
        bytes.resize(static_cast<std::size_t>(length));
        // A short read counts as failure. The buffer may then hold part of the file, so callers
        // may use it only after a true result.
        good = platform::read_file(fd, bytes.data(), bytes.size()) == static_cast<long>(length);
    }
    (void)platform::close_file(fd);  // read only
    return good;
}

// Tells the caller why the packet was not taken, logs it and ends the upload's screen.
void refuse_packet(CallerLine& line, CallLogState& log, const std::string& why,
                   const std::string& logged) {
    set_colour(line, kRefusalColour);
    put_format(line, "\r\n%s\r\n", why.c_str());
    set_colour(line, kNormalColour);
    log_reply_upload(log, logged);
}

// Runs uload.cmd on the caller's line; true when it ended with status 0.
bool receive_packet(CallerLine& line, const ReplyUploadRun& run, const ReplyPaths& paths) {
    // The size limit is one byte above what the board takes, so that an oversized packet can be
    // told from one that just fits. With a limit of 1000, the file may grow to 1001 bytes, and
    // upload_replies refuses it because 1001 > 1000. Cut off at 1000, it would look like a packet
    // of the full allowed size.
    const platform::ProgramEnd end =
        run_transfer_script(line, run.options, run.script_directory + kUploadScriptName,
                            run.protocol_key, paths.archive_path, limited_console_stream(line, 2),
                            run.settings.replies.most_archive_bytes + 1);
    // Done whether or not the script succeeded, because a failed transfer can leave protocol bytes
    // behind too. Without a carrier there is nobody left to wait for.
    if (line.port->port_carrier(line.port_handle) != 0) wait_for_quiet(line);
    if (end.start_error != 0)
        report_problem(line, "Error spawning upload batch file. Error Code: " +
                                 std::to_string(end.start_error));
    return end.succeeded();
}

// Runs unpack.cmd; true when it ended with status 0.
bool unpack_packet(CallerLine& line, const ReplyUploadRun& run, const ReplyPaths& paths,
                   const std::string& packer_key) {
    ScriptStreams streams;
    // An archiver that asks a question meets the end of its input here and does not sit waiting
    // for a key.
    streams.input = platform::null_stream();
    streams.output = limited_console_stream(line, 1);
    streams.error = limited_console_stream(line, 2);
    // One byte over the limit for the same reason as in receive_packet: the length check
    // afterwards must be able to see that BBSID.MSG was too large.
    streams.file_size_limit = run.settings.replies.most_packet_bytes + 1;
    const platform::ProgramEnd end =
        run_script(line, run.script_directory + kUnpackScriptName,
                   // The packet's name as it arrived, in whatever letter case the sender gave it.
                   {packer_key, platform::host_path(paths.archive_path), paths.unpack_directory,
                    paths.packet_name},
                   streams);
    if (end.start_error != 0)
        report_problem(line, "Error spawning unpack batch file. Error Code: " +
                                 std::to_string(end.start_error));
    return end.succeeded();
}

// Key letter of the first archiver in use that makes the packet, or an empty string when there is
// none. replies_offered reads the empty string as "no upload", and upload_replies passes the
// letter to unpack.cmd, so both go by the same choice.
std::string packet_key(const DoorSettings& settings) {
    for (const PackerEntry& packer : used_packers(settings))
        if (makes_packet(settings, packer)) return std::string(1, packer.key_letter);
    return {};
}

// Appends the tags, one line each, to the echotoss log `path`, in one write.
void add_to_echotoss(CallLogState& log, const std::string& path,
                     const std::set<std::string>& tags) {
    // Returning before the open means that neither an unset path nor an upload without saved echo
    // replies creates a file.
    if (path.empty() || tags.empty()) return;
    // The lines are joined first so that they go out in a single append, which keeps one upload's
    // tags together when another node adds its own.
    std::string lines;
    for (const std::string& tag : tags) lines += tag + "\n";
    const int fd =
        platform::open_file(path, platform::Access::append, platform::Create::if_missing);
    bool written = fd >= 0 && platform::write_file(fd, lines.data(), lines.size()) ==
                                  static_cast<long>(lines.size());
    // Closing can be the first moment a write error shows, so its result counts as well. The close
    // is tried even after a failed write, so the descriptor is not leaked.
    if (fd >= 0 && platform::close_file(fd) != 0) written = false;
    // The replies are already in their areas by now, so a failure here goes to the sysop's log and
    // does not change what the caller is told.
    if (!written)
        log_sysop_problem(log, "The echotoss log " + platform::absolute_host_path(path) +
                                   " could not be written");
}

// Imports the packet's bytes under the lock of the record of replies taken, so that two nodes
// importing the same caller's packet at once do not both find a reply new.
ReplyImport import_locked(const std::vector<std::uint8_t>& bytes, const ReplyUploadRun& run,
                          const ReplyAreas& areas) {
    const ReplySettings& replies = run.settings.replies;
    ReplyImportSetting setting;
    setting.bbsid = run.settings.qwk.bbsid;
    setting.limits.most_message_bytes = static_cast<std::size_t>(replies.most_message_bytes);
    setting.limits.most_messages = static_cast<std::size_t>(replies.most_messages);
    setting.board.address = replies.address;
    // The first text that is not empty wins: the reply origin, then the board's name, then its id.
    setting.board.origin = !replies.origin.empty()              ? replies.origin
                           : !run.settings.qwk.bbs_name.empty() ? run.settings.qwk.bbs_name
                                                                : run.settings.qwk.bbsid;
    // Follows the charset set for the bundle; every value other than utf8 is declared as CP437.
    setting.board.charset =
        run.settings.bundle_charset == BundleCharset::utf8 ? "UTF-8 4" : "CP437 2";
    setting.taken_path = run.record_path;
    // The lock is taken before import_replies starts and kept until it returns, so that looking up
    // earlier replies and noting new ones happen as one step to other nodes. If the lock cannot be
    // opened or got in time, the import still goes ahead.
    const int lock_fd = platform::open_lock_file(run.record_path);
    if (lock_fd >= 0)
        (void)platform::lock_whole_file_within(lock_fd, kRecordLockWaitMs);  // else unguarded
    ReplyImport import = import_replies(bytes, run.caller.record.user_name, areas.areas, setting,
                                        platform::now_seconds());
    // Needed after a timed-out wait too, since the descriptor is open whether or not the lock was
    // obtained.
    if (lock_fd >= 0) (void)platform::close_file(lock_fd);  // lets go of the lock
    return import;
}

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a fault is added. The return after it covers values outside the enumeration.
std::string fault_text(RepPacketFault fault, const std::string& bbsid) {
    switch (fault) {
        case RepPacketFault::none:
            return {};
        case RepPacketFault::too_short:
            return "The reply packet holds no replies.";
        case RepPacketFault::wrong_bbsid:
            return "This reply packet is for another board, not " + bbsid + ": nothing was saved.";
        case RepPacketFault::blocks_broken:
            return "The reply packet is damaged: the replies after the damage could not be read.";
    }
    return {};
}

// Only exactly 1 takes the singular: 0 gives "0 duplicates", 1 gives "1 duplicate".
std::string count_text(int count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Shows the import's outcome and returns the tally for the log.
UploadTally show_import(CallerLine& line, const ReplyImport& import, const std::string& bbsid) {
    UploadTally tally;
    set_colour(line, kBrightCyan);
    put_format(line, "\r\n");
    // A packet of many replies is shown a page at a time; a caller who stops the list is still
    // counted every reply.
    line.page_counter = 0;
    // Cleared together with the page counter, or a stop left from an earlier list would hide this
    // one from its first line.
    line.more_stopped = false;
    for (const ImportedReply& reply : import.replies) {
        // Counting comes before the test of more_stopped, so the tally covers the replies the
        // caller chose not to see. Moving it below that test would make the call log report too
        // few.
        switch (reply.outcome) {
            case ReplyOutcome::saved:
                ++tally.saved;
                break;
            case ReplyOutcome::duplicate:
                ++tally.duplicates;
                break;
            case ReplyOutcome::failed:
                ++tally.failed;
                break;
            case ReplyOutcome::refused:
            case ReplyOutcome::area_full:
                ++tally.refused;
                break;
        }
        if (line.more_stopped) continue;
        set_colour(line, reply.outcome == ReplyOutcome::saved ? kBrightGreen : kWarningColour);
        put_text(line, reply_outcome_line(reply) + "\r\n");
        more_prompt(line);
    }
    // The stop applied to the list of replies only; the fault text and the reports below must
    // still reach the caller.
    line.more_stopped = false;
    set_colour(line, kNormalColour);
    // Shown after the replies and not in place of them, because a packet damaged partway can still
    // have had replies read from the part before the damage.
    if (import.fault != RepPacketFault::none) {
        set_colour(line, kRefusalColour);
        put_text(line, "\r\n" + fault_text(import.fault, bbsid) + "\r\n");
        set_colour(line, kNormalColour);
    }
    // An unreadable record takes precedence, as then nothing was saved and the warning about
    // sending the packet again would be untrue.
    if (import.record_unreadable)
        report_problem(line, "The record of your earlier replies cannot be read: none was saved");
    else if (import.record_unwritten)
        report_problem(line,
                       "Your replies were saved, but the door could not note it: "
                       "do not send this packet again");
    return tally;
}

}  // namespace

// Builds the names only and touches no disk. export_path must already end in its separator, since
// the node's directory name is joined straight on. For a bbsid of BOARD the archive is
// IN\BOARD.REP and the packet name is BOARD.MSG.
ReplyPaths reply_paths(const std::string& export_path, int task_number, const std::string& bbsid) {
    ReplyPaths paths;
    paths.node_directory = export_path + "KZREP" + task_name_piece(task_number) + "\\";
    paths.receive_directory = paths.node_directory + "IN\\";
    paths.unpack_directory = paths.node_directory + "OUT\\";
    paths.archive_path = paths.receive_directory + bbsid + ".REP";
    paths.packet_name = bbsid + ".MSG";
    return paths;
}

ReplyAreas reply_areas(int area_fd, const std::vector<AreaTableEntry>& table,
                       std::int16_t privilege, std::uint8_t keys, const ReplySettings& replies) {
    ReplyAreas areas;
    // Numbers are given before any area is filtered out, so skipping one does not shift the rest.
    // If the second of areas 1, 2 and 3 is closed, the list holds 1 and 3, matching the conference
    // numbers in the caller's packet.
    for (const NumberedArea& numbered : numbered_areas(area_fd, table)) {
        const AreaRecord& record = numbered.record;
        if (!area_allowed(privilege, keys, record.priv, record.lock)) continue;
        if (reads_as_closed(replies, record)) continue;
        ReplyArea area;
        area.conference = numbered.conference;
        area.path = record.path;
        area.jam = record.kind == AreaKind::jam;
        area.echomail = (record.attr & kAreaAttrEchomail) != 0;
        area.private_allowed = area_on_list(replies.private_areas, record.name);
        // Must come before the tag is stored below: clearing echomail keeps an area with both bits
        // set out of echo_tags.
        if ((record.attr & kAreaAttrNetmail) != 0) {
            area.refusal = RepVerdict::netmail;
            area.echomail = false;
        }
        // An EchoMail area without a tag still takes replies, but has no entry here and so adds no
        // line to the echotoss log.
        if (area.echomail && !record.tag.empty()) areas.echo_tags[area.conference] = record.tag;
        areas.areas.push_back(std::move(area));
    }
    return areas;
}

bool replies_offered(const DoorSettings& settings) {
    return !packet_key(settings).empty();
}

// Says nothing of number or verdict unless the outcome gives them meaning. A reply with no
// addressee in conference 12 whose area is full reads "Area 12: reply to (nobody) refused: the
// area is full".
std::string reply_outcome_line(const ImportedReply& reply) {
    std::string what = "Area " + std::to_string(reply.conference) + ": reply to " +
                       (reply.to.empty() ? std::string("(nobody)") : reply.to);
    switch (reply.outcome) {
        case ReplyOutcome::saved:
            return what + " saved as #" + std::to_string(reply.number);
        case ReplyOutcome::refused:
            return what + " refused: " + std::string(rep_verdict_text(reply.verdict));
        case ReplyOutcome::duplicate:
            return what + " was saved from an earlier packet: not saved again";
        case ReplyOutcome::area_full:
            return what + " refused: the area is full";
        case ReplyOutcome::failed:
            return what + " could not be saved";
    }
    return what;
}

void upload_replies(CallerLine& line, CallLogState& log, const ReplyUploadRun& run) {
    clear_screen(line);
    set_colour(line, kBrightCyan);
    put_format(line, "%s", kUploadHeading);
    set_colour(line, kNormalColour);
    // Local mode and a missing protocol are both settled before any directory is made, so these
    // early returns have nothing to remove.
    if (line.local_mode) {
        put_format(line, "%s", kLocalUploadText);
        log_reply_upload(log, "local mode, nothing received");
        press_a_key(line);
        return;
    }
    if (run.protocol_key.empty()) {
        report_problem(line, kNoProtocolText);
        return;
    }
    const std::string& bbsid = run.settings.qwk.bbsid;
    const ReplyPaths paths = reply_paths(run.settings.export_path, run.options.task_number, bbsid);
    const ReplySettings& replies = run.settings.replies;
    const std::string packet_file = bbsid + ".REP";
    // Clears first what an interrupted upload on this node may have left, so that an old packet
    // cannot be mistaken for a new one. The node's directory has to exist before the two inside
    // it, and the first failure stops the chain.
    if (platform::remove_tree(paths.node_directory) != 0 ||
        platform::make_fresh_directory(paths.node_directory) != 0 ||
        platform::make_fresh_directory(paths.receive_directory) != 0 ||
        platform::make_fresh_directory(paths.unpack_directory) != 0) {
        log_sysop_problem(log, "The reply directory " +
                                   platform::absolute_host_path(paths.node_directory) +
                                   " cannot be made");
        report_problem(line, "Your reply packet cannot be received now, please inform your sysop");
        (void)platform::remove_tree(paths.node_directory);  // whatever of it was made
        return;
    }

    set_colour(line, kDownloadPromptColour);
    put_format(line, "\r\nYour reply packet %s may hold up to %" PRId64 " bytes.\r\n",
               packet_file.c_str(), replies.most_archive_bytes);
    // The receiver starts at the key, so the caller's terminal meets its first bytes (which
    // many take as the sign to start the upload) only when the caller is ready.
    put_format(line, "\r\n%s", kUploadPromptText);
    get_key(line);
    put_format(line, "\r\n");
    set_colour(line, kNormalColour);
    // The result is kept and not acted on at once, because the size of the file may explain a
    // failure better than the exit status does.
    const bool received = receive_packet(line, run, paths);
    const std::int64_t archive_bytes = plain_file_length(paths.archive_path);
    const std::string logged_packet = packet_file + " " +
                                      std::to_string(archive_bytes < 0 ? 0 : archive_bytes) +
                                      " bytes, " + "protocol " + run.protocol_key + ": ";
    // Filled by read_plain_file inside the condition of a branch below, so the import branch is
    // reached only with the whole packet in memory.
    std::vector<std::uint8_t> bytes;
    // Size is tested before the exit status: a script stopped by the file size limit also fails,
    // and the caller should hear that the packet is too large, not that it did not arrive whole. A
    // negative length, meaning no plain file, can never pass this first test.
    if (archive_bytes > replies.most_archive_bytes) {
        refuse_packet(line, log,
                      "Your reply packet is larger than the " +
                          std::to_string(replies.most_archive_bytes) +
                          " bytes this board takes: nothing was saved.",
                      logged_packet + "refused, larger than the limit");
    } else if (archive_bytes < 0) {
        refuse_packet(line, log, "No reply packet " + packet_file + " arrived: nothing was saved.",
                      "no " + packet_file + " received");
    } else if (!received) {
        refuse_packet(line, log, "Your reply packet did not arrive whole: nothing was saved.",
                      logged_packet + "refused, the transfer failed");
    } else {
        put_format(line, "\r\nUnpacking your replies. Please wait......\r\n");
        const bool unpacked = unpack_packet(line, run, paths, packet_key(run.settings));
        const std::string packet_path = paths.unpack_directory + paths.packet_name;
        // The same order of checks as for the archive: too large, then absent, then a failed
        // script or read. An unpacker stopped at its limit is thus reported as a packet over the
        // limit.
        const std::int64_t packet_bytes = plain_file_length(packet_path);
        if (packet_bytes > replies.most_packet_bytes) {
            refuse_packet(
                line, log,
                "Your replies unpack to more than the " +
                    std::to_string(replies.most_packet_bytes) +
                    " bytes this board takes: nothing was saved.",
                logged_packet + "refused, " + paths.packet_name + " larger than the limit");
        } else if (packet_bytes < 0) {
            refuse_packet(
                line, log,
                "Your reply packet holds no " + paths.packet_name + ": nothing was saved.",
                logged_packet + "refused, no plain " + paths.packet_name + " in it");
        } else if (!unpacked || !read_plain_file(packet_path, replies.most_packet_bytes, bytes)) {
            refuse_packet(line, log, "Your reply packet could not be unpacked: nothing was saved.",
                          logged_packet + "refused, it could not be unpacked");
        } else if (const int area_fd = open_area_file(run.area_file_path); area_fd < 0) {
            // Without the areas no reply can be placed; the packet may be sent again later.
            report_area_file_unopened(line, run.area_file_path);
            log_reply_upload(log, logged_packet + "refused, the area file could not be opened");
        } else {
            // Rights come from the caller's record at the time of the import, so an area named in
            // the packet is open only if the caller may use it now.
            const ReplyAreas areas = reply_areas(area_fd, run.table, run.caller.record.privilege,
                                                 run.caller.record.keys, replies);
            (void)platform::close_file(area_fd);  // read only
            const ReplyImport import = import_locked(bytes, run, areas);
            const UploadTally tally = show_import(line, import, bbsid);
            // A set, so five replies saved in one echo give a single line in the echotoss log.
            std::set<std::string> tags;
            for (const ImportedReply& reply : import.replies) {
                const auto tag = areas.echo_tags.find(reply.conference);
                // Refused, duplicate and failed replies put nothing new into the area, so they
                // give its tag no reason to be listed.
                if (reply.outcome == ReplyOutcome::saved && tag != areas.echo_tags.end())
                    tags.insert(tag->second);
            }
            add_to_echotoss(log, replies.echotoss_path, tags);
            // A typical line reads "BOARD.REP 5120 bytes, protocol Z: 3 saved, 1 refused, 0
            // duplicates". Write failures and a packet fault are added at the end only when there
            // were some.
            std::string result = logged_packet + count_text(tally.saved, "saved", "saved") + ", " +
                                 count_text(tally.refused, "refused", "refused") + ", " +
                                 count_text(tally.duplicates, "duplicate", "duplicates");
            if (tally.failed > 0) result += ", " + std::to_string(tally.failed) + " not written";
            if (import.fault != RepPacketFault::none)
                result += import.fault == RepPacketFault::wrong_bbsid ? ", another board's packet"
                                                                      : ", the packet damaged";
            log_reply_upload(log, result);
        }
    }
    // Reached after refusals as well as after an import. By now the packet's contents are in
    // memory or given up, so nothing here needs the files any more, and a failed removal is only
    // logged for the sysop.
    if (platform::remove_tree(paths.node_directory) != 0)
        log_sysop_problem(log, "The reply directory " +
                                   platform::absolute_host_path(paths.node_directory) +
                                   " could not be removed");
    press_a_key(line);
}

}  // namespace kz::door
