#include "door/download/download.h"

#include <array>
#include <cinttypes>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "door/call/door_run.h"
#include "door/download/last_read.h"
#include "door/download/packet_download.h"
#include "door/download/script_run.h"
#include "door/download/transfer_estimate.h"
#include "door/download/zmodem_end.h"
#include "door/line/caller_io.h"
#include "door/run/call_log.h"
#include "door/text/colours.h"
#include "platform/clock.h"
#include "platform/file.h"

namespace kz::door {

namespace {

// The download's line in the call log, for the selected areas and the chosen protocol.
void log_download(DoorRun& run, const DownloadChoice& choice, std::string_view result) {
    log_download(run.call_log, run.profile.selection_count, choice.protocol_name,
                 choice.protocol_key, result);
}

// The packet's paths on this node.
PacketPaths node_packet_paths(const DoorSettings& settings, const DoorOptions& options) {
    return packet_paths(settings.export_path, options.task_number, settings.qwk.bbsid);
}

// After the transfer the remote side may still send its protocol's last bytes. For the 15
// seconds the sysop is told of, the door reads the line every kPausePollMs, throws away what
// came and answers each Zmodem ZFIN with the "OO" the sender may have lost (else the caller's
// receiver repeats its ZFIN for half a minute, into the menus as keys). Then it reads on until
// the line has been quiet for kQuietMs, but no longer than kMostQuietWaitMs (a caller's side
// that never falls silent cannot hold the door), and purges the line.
constexpr int kSilencePauseMs = 15'000;
constexpr int kPausePollMs = 100;
constexpr int kQuietMs = 1'000;
constexpr int kMostQuietWaitMs = 5'000;
// Reads of the line in one poll of the pause: a flood is drained at most this far per poll.
constexpr int kMostReadsPerPoll = 64;

std::string archive_path_of(const DoorSettings& settings, const DoorOptions& options,
                            const DownloadChoice& choice) {
    if (choice.packet) return node_packet_paths(settings, options).archive_path;
    return settings.export_path + choice.archive_name;
}

bool packer_is_none(const DownloadChoice& download) {
    return download.packer_key == "N";
}

// True when `path` names the bundle itself (the 'N' archiver with extension TXT), in the
// letter case the platform finds names in.
bool is_the_bundle(const RunPaths& paths, const std::string& path) {
    return platform::host_path(path) == platform::host_path(paths.bundle_text_path);
}

// The file's length, or -1 when it cannot be measured.
std::int64_t size_of(const std::string& path) {
    const int fd = platform::open_file(path, platform::Access::read, platform::Create::never);
    if (fd < 0) return -1;
    const std::int64_t length = platform::file_length(fd);
    (void)platform::close_file(fd);  // read only: a failed close loses nothing
    return length;
}

// Ends the command without sending: the reason (when there is one) as report_problem shows
// it, the line that tells the caller the mail waits, and the pause.
void end_without_sending(CallerLine& line, const char* reason) {
    if (reason != nullptr) {
        set_colour(line, kProblemColour);
        put_format(line, "%s!\r\n", reason);
        set_colour(line, kNormalColour);
    }
    put_text(line, kMailWaitsText);
    press_a_key(line);
}

// The mail reached the caller but not every new last-read pointer could be stored: those
// areas' messages come again at the next download, and the caller is told so rather than
// that the transfer completed.
void show_pointers_not_stored(CallerLine& line) {
    set_colour(line, kProblemColour);
    put_text(line, kPointersNotStoredText);
    set_colour(line, kNormalColour);
}

// Deletes an archive a previous command left, so that only one made now can be sent. The
// bundle itself is never deleted. Returns false when the old archive is still there.
bool remove_old_archive(CallerLine& line, const RunPaths& paths, const std::string& archive_path) {
    if (is_the_bundle(paths, archive_path) || !platform::path_exists(archive_path)) return true;
    put_console_text(line, "\r\n( Sys Msg:  Deleting old bundle. )\r\n");
    (void)platform::remove_file(archive_path);  // whether it went is tested next
    return !platform::path_exists(archive_path);
}

// The archive's stage of the command: old one gone, new one made. Returns its size, or -1
// when the command has ended (shown to the caller).
std::int64_t make_archive(DoorRun& run, const DownloadChoice& choice,
                          const std::string& archive_path) {
    set_colour(run.line, kSysMsgColour);
    if (!remove_old_archive(run.line, run.paths, archive_path)) {
        const std::string tried = platform::absolute_host_path(archive_path);
        put_console_text(run.line, "\r\n! The old archive " + tried + " cannot be removed.\r\n");
        log_download(run, choice, "not sent, the old archive " + tried + " could not be removed");
        end_without_sending(run.line, "The old mail archive could not be removed");
        return -1;
    }
    set_colour(run.line, kBrightWhite);
    bool packer_started = true;
    if (!packer_is_none(choice)) {
        put_format(run.line, "\r\nCompressing mail bundle now. Please wait......\r\n");
        // For the packet the third argument is the directory of its files.
        const std::string packed =
            choice.packet ? node_packet_paths(run.settings, run.options).files_directory
                          : run.paths.bundle_text_path;
        packer_started =
            run_packer(run.line, run.paths.pack_script_path, choice, archive_path, packed);
    } else {
        press_a_key(run.line);
    }
    const std::int64_t size = size_of(archive_path);
    note_download_archive(run.call_log, size);
    if (size < 0) {
        const std::string tried = platform::absolute_host_path(archive_path);
        if (packer_started)
            put_console_text(run.line, "\r\n! pack.cmd made no archive " + tried + ".\r\n");
        log_download(run, choice,
                     packer_started ? "not sent, no archive was made at " + tried
                                    : std::string("not sent, pack.cmd could not start"));
        // A packer that could not start has been reported already.
        end_without_sending(run.line, packer_started ? "The mail archive was not made" : nullptr);
    }
    return size;
}

// Stores the pass's pointers; true when every one was stored.
bool store_all(const CallerInfo& caller, const PendingPointers& pending) {
    return store_pending_pointers(caller, pending) == static_cast<int>(pending.entries.size());
}

// Reads and throws away what the line holds (up to kMostReadsPerPoll reads), answering every
// ZFIN in it. True when anything came.
bool discard_remote_bytes(CallerLine& io, ZfinWatch& watch) {
    platform::SerialPort& port = *io.port;
    const std::uint16_t handle = io.port_handle;
    std::array<std::uint8_t, 512> bytes;
    bool any = false;
    for (int reads = 0; reads < kMostReadsPerPoll; ++reads) {
        std::uint16_t count = 0;
        port.port_read_block(handle, bytes.data(), static_cast<int>(bytes.size()), &count);
        if (count == 0) break;
        any = true;
        const int finished =
            watch.take(std::string_view(reinterpret_cast<const char*>(bytes.data()), count));
        for (int i = 0; i < finished; ++i)
            for (const char ch : kZmodemOverAndOut)
                port.port_write_char(handle, static_cast<std::uint8_t>(ch));
    }
    return any;
}

// Lets the remote side's last protocol bytes arrive and throws them away (see kSilencePauseMs).
void wait_for_silence(CallerLine& line) {
    platform::SerialPort& port = *line.port;
    // A caller who hung up during the transfer sends nothing more: the call ends at the next
    // wait for a key.
    if (port.port_carrier(line.port_handle) == 0) return;
    set_colour(line, kSysMsgColour);
    put_console_text(line,
                     "\r\n( Sys Msg:  Pausing for approx. 15 seconds. Waiting for silence from "
                     "remote )\r\n");
    ZfinWatch watch;
    for (int waited = 0; waited < kSilencePauseMs; waited += kPausePollMs) {
        discard_remote_bytes(line, watch);
        platform::sleep_ms(kPausePollMs);
    }
    int quiet = 0;
    for (int waited = 0; quiet < kQuietMs && waited < kMostQuietWaitMs; waited += kPausePollMs) {
        quiet = discard_remote_bytes(line, watch) ? 0 : quiet + kPausePollMs;
        platform::sleep_ms(kPausePollMs);
    }
    line.port->port_purge(line.port_handle, platform::kPurgeInput);
}

}  // namespace

bool run_packer(CallerLine& line, const std::string& script_path, const DownloadChoice& choice,
                const std::string& archive_path, const std::string& packed_path) {
    ScriptStreams streams;
    streams.input = platform::null_stream();
    streams.output = console_stream_for_script(line);
    streams.error = console_stream_for_script(line);
    const platform::ProgramEnd end =
        run_script(line, script_path, {choice.packer_key, archive_path, packed_path}, streams);
    if (end.start_error == 0) return true;
    const std::string message =
        "Error spawning packer. Error Code: " + std::to_string(end.start_error);
    report_problem(line, message);
    return false;
}

bool show_bundle_info(CallerLine& line, std::uint32_t baud_rate, const DownloadChoice& choice,
                      std::int64_t size) {
    const std::uint32_t rate = line.local_mode ? kLocalModeRate : baud_rate;
    const std::int64_t seconds = estimated_transfer_seconds(size, rate, choice.protocol_key);
    clear_screen(line);
    put_format(line, "\r\nFile Name    : %s\r\n", choice.archive_name.c_str());
    put_format(line, "File Size    : %" PRId64 " bytes\r\n", size);
    put_format(line, "Protocol     : %s\r\n", choice.protocol_name.c_str());
    put_format(line, "Approx. time : %" PRId64 " minutes\r\n", seconds / 60 + 1);
    const std::int64_t remaining = line.end_time - platform::now_seconds();
    return remaining > seconds;
}

LineTransfer send_bundle(CallerLine& line, const DoorOptions& options,
                         const std::string& script_path, const DownloadChoice& choice,
                         const std::string& archive_path) {
    LineTransfer transfer;
    transfer.end = run_transfer_script(line, options, script_path, choice.protocol_key,
                                       archive_path, console_stream_for_script(line), 0);
    transfer.carrier = line.port->port_carrier(line.port_handle) != 0;
    return transfer;
}

bool end_transfer(CallerLine& line, const LineTransfer& transfer, bool stored) {
    wait_for_silence(line);
    if (transfer.end.start_error != 0) {
        const std::string message = "Error spawning download batch file. Error Code: " +
                                    std::to_string(transfer.end.start_error);
        report_problem(line, message);
    }
    if (!transfer.end.succeeded()) {
        put_text(line, kMailWaitsText);
        return false;
    }
    if (!stored) {
        show_pointers_not_stored(line);
        return true;
    }
    put_format(line, "%s", kTransferCompletedText);
    return true;
}

void process_mail(DoorRun& run, const DownloadChoice& choice) {
    clear_screen(run.line);
    set_colour(run.line, kBrightCyan);
    put_format(run.line, "\r\nProcessing Mail.........\r\n");
    PendingPointers pending;
    const std::span<const AreaSelection> selections = used_selections(run.profile);
    const int exported =
        choice.packet
            ? export_packet(run.line, run.caller, run.areas, selections, run.paths, run.settings,
                            node_packet_paths(run.settings, run.options), pending)
            : export_bundle(run.line, run.caller, run.areas, selections, run.paths, run.settings,
                            pending);
    deliver_export(run, choice, exported, pending);
    // Nothing of a packet stays for the next call; locally the sysop keeps BBSID.QWK to look at,
    // as the bundle stays (the next D removes it).
    if (choice.packet)
        remove_packet_files(node_packet_paths(run.settings, run.options), run.line.local_mode);
}

void deliver_export(DoorRun& run, const DownloadChoice& choice, int exported,
                    const PendingPointers& pending) {
    if (exported < 0) return;  // the failure has been shown and acknowledged
    // With nothing exported nothing can be lost: the pointers past the messages passed over
    // are stored at once. A pointer not stored only has its area's old messages passed over
    // again next time.
    if (exported == 0) (void)store_pending_pointers(run.caller, pending);
    note_download_export(run.call_log, run.paths.bundle_text_path, exported);
    if (exported == 0) {
        log_download(run, choice, "no new mail");
        press_a_key(run.line);
        return;
    }

    const std::string archive_path = archive_path_of(run.settings, run.options, choice);
    const std::int64_t size = make_archive(run, choice, archive_path);
    if (size < 0) return;
    if (!show_bundle_info(run.line, run.options.baud_rate, choice, size)) {
        set_colour(run.line, kWarningColour);
        put_format(run.line, "You don't have enough time to download this bundle.\r\n");
        log_download(run, choice, "refused for time");
        end_without_sending(run.line, nullptr);
        return;
    }

    set_colour(run.line, kDownloadPromptColour);
    put_format(run.line, "\r\n( Press any key to start downloading this bundle. ) ");
    get_key(run.line);
    put_format(run.line, "\r\n");
    if (run.line.local_mode) {
        put_format(run.line, "%s", kLocalModeText);
        log_download(run, choice, "local mode, nothing sent");
        if (!store_all(run.caller, pending)) show_pointers_not_stored(run.line);
    } else {
        const LineTransfer transfer = send_bundle(
            run.line, run.options, run.paths.download_script_path, choice, archive_path);
        // The mail has reached the caller: its pointers are stored at once, before the pause.
        const bool stored = transfer.end.succeeded() && store_all(run.caller, pending);
        log_download(run, choice, transfer_result(transfer.end, transfer.carrier));
        // The outcome has been shown to the caller.
        (void)end_transfer(run.line, transfer, stored);
    }
    press_a_key(run.line);
}

}  // namespace kz::door
