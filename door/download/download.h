// The download command of the main menu's D key: export the bundle, have pack.cmd compress it,
// show the caller its size and the estimated time, and have dload.cmd send it over the
// caller's line.
//
// The new last-read pointers of the export pass are stored only once the mail has reached the
// caller: when dload.cmd ends with exit status 0 (at once, before the pause after the
// transfer), or in local mode at "Local mode: No downloading necessary!" (the bundle stays on
// the sysop's disk). On every other way out (not enough time, no archive made, an old archive
// that would not go, a script that cannot start, a transfer that ends with another status or
// by a signal) nothing is stored and the caller is told that the new mail waits for the next
// download, so a later D bundles the same messages again. (A pass that exported nothing has
// stored its pointers itself.)
//
// For the offline reader's packet (the choice's packet) the export writes the packet's files
// in the node's own directory and pack.cmd packs them (export_packet); when the command ends,
// by any way, the packet's files are removed (in local mode the packet itself stays until the
// next call on the node removes it, remove_left_packet).
//
// What is measured and sent is always a file made in this command: the archive that pack.cmd
// made after the old one was deleted, or (the 'N' archiver with extension TXT, which names the
// bundle itself) the bundle just written.
#pragma once

#include <cstdint>
#include <string>

#include "door/bundle/bundle_export.h"
#include "door/call/door_run.h"
#include "door/download/download_choice.h"
#include "door/download/last_read.h"
#include "door/run/door_options.h"
#include "platform/program.h"

namespace kz::door {

// The texts of the command that other code and tests look for.
inline constexpr const char* kMailWaitsText =
    "Your new mail has not been sent; it waits for your next download.\r\n";
inline constexpr const char* kTransferCompletedText = "File transfer completed.\r\n";
inline constexpr const char* kPointersNotStoredText =
    "Your mail was sent, but the door could not note what you have read:\r\n"
    "some of it comes again at your next download.\r\n";
inline constexpr const char* kLocalModeText = "\r\nLocal mode: No downloading necessary!\r\n";

// The D command with the caller's `choice` of archiver and protocol: the export pass
// (export_bundle, or export_packet for the packet), then deliver_export with what it gave, then
// a packet's files removed. Shows everything to the caller and ends with a key press in every
// path. It and deliver_export take the run: between them they read the line, the command line's
// options, the paths, the settings, the caller, the areas, the selections and the call log.
void process_mail(DoorRun& run, const DownloadChoice& choice);

// The steps after the export pass, for the pass's result `exported` (export_bundle's) and its
// `pending` pointers: a failed pass ends here; with nothing exported the pointers are stored
// at once; else the archive is made, its size and time shown, the bundle sent and, once it has
// reached the caller, the pointers stored (the ways out as above).
void deliver_export(DoorRun& run, const DownloadChoice& choice, int exported,
                    const PendingPointers& pending);

// Runs pack.cmd at `script_path` with (the choice's packer key, archive path, `packed_path`: the
// bundle, or the directory of a packet's files), its input from /dev/null and its output on the
// console (or /dev/null when the console is the caller's line). A script that cannot be started
// is reported with report_problem; what the script does is not examined. Returns true when the
// script was started.
[[nodiscard]] bool run_packer(CallerLine& line, const std::string& script_path,
                              const DownloadChoice& choice, const std::string& archive_path,
                              const std::string& packed_path);

// The information screen for the choice's archive of `size` bytes: file name, size, protocol and
// the estimated time in minutes at `baud_rate`. Returns true when the caller's remaining time
// exceeds the estimate (equal is not enough). Local mode estimates at 2400 bit/s.
[[nodiscard]] bool show_bundle_info(CallerLine& line, std::uint32_t baud_rate,
                                    const DownloadChoice& choice, std::int64_t size);

// How dload.cmd's transfer over the line ended.
struct LineTransfer {
    platform::ProgramEnd end;  // the script's end (or why it could not start)
    bool carrier = false;      // the caller was still there when the line came back
};

// Hands the line to dload.cmd at `script_path`, run with (the choice's protocol key, archive
// path, options.port_number + 1, options.baud_text when there is one) on the line as its
// standard input and output, then takes the line back. REQUIRES: not local mode, the line
// open.
[[nodiscard]] LineTransfer send_bundle(CallerLine& line, const DoorOptions& options,
                                       const std::string& script_path, const DownloadChoice& choice,
                                       const std::string& archive_path);

// After the transfer: lets the remote side fall silent (for 15 seconds it throws away what the
// line brings, answering each Zmodem ZFIN with "OO" as the sender would have, zmodem_end.h,
// then waits for a short quiet, a few seconds at most, and purges), then shows the outcome: a
// script that cannot be started is reported; after status 0 "File transfer completed." when
// the mail's pointers were all `stored`, else kPointersNotStoredText; kMailWaitsText after any
// other end. Returns true after status 0. REQUIRES: not local mode, the line open.
[[nodiscard]] bool end_transfer(CallerLine& line, const LineTransfer& transfer, bool stored);

}  // namespace kz::door
