// The export pass: every new message of the caller's selected areas written into one text
// bundle (the paths' bundle_text_path), with the progress shown to the caller area by area.
//
// The bundle is written untranslated, CR LF line ends, in the message base's own bytes:
//   the banner and kz.inc (bundle_header.h);
//   for each selected area, in slot order, that has messages above the caller's pointer: the
//   area box (area_box.h), each message the caller gets (message_export.h), and a
//   two-line notice when none of them was for the caller;
//   nothing after the last area.
// A slot whose area is gone from the area table (or whose record no longer reads whole under
// that name) is reported and passed over; an area the caller may no longer see is passed
// over with one line; the pass stops at the caller's message limit.
//
// A JAM area (its path the base's name) is read from the base: the caller's pointer is the
// caller's record of the base's last-read file (none: 0), the messages above it are taken in
// number order, deleted and damaged ones passed over, by the same rules and into the same
// headings as *.MSG messages. A base whose header, index or last-read file does not read is
// passed over with kAreaDamagedText.
//
// The pass computes each area's new last-read pointer but does not store it: the pointers wait
// in a PendingPointers until the bundle has reached the caller (door/download/), so that mail
// that never arrived is offered again at the next download.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/user_profile.h"

namespace kz::door {

struct AreaTableState;
struct CallerInfo;
struct CallerLine;
struct DoorSettings;
struct RunPaths;
class ExportWriter;

// One area's new pointer, waiting to be stored.
struct PendingPointer {
    std::string area_path;  // the area's message directory, ending in a separator
    std::string file_key;   // its last-read file as the system names it: one entry per file
    std::int16_t value = 0;
    // A JAM area's pointer: area_path is then the base name, and the pointer is the caller's
    // record of the base's own last-read file, 32-bit as the base numbers its messages.
    bool jam = false;
    std::uint32_t jam_value = 0;
};

// The pointers of one pass, one per last-read file. Two slots whose areas share a message
// directory share an entry: the later slot starts from the earlier one's pending value.
struct PendingPointers {
    std::vector<PendingPointer> entries;
};

// export_bundle's result when the pass failed (the problem has been shown to the caller).
inline constexpr int kExportFailed = -1;

// Texts the caller may see from the pass (report_problem adds the "!").
inline constexpr const char* kBundleOpenText =
    "Trouble openning KZ's export message file. Please inform your sysop.";
inline constexpr const char* kBundleWriteText =
    "Trouble writing KZ's export message file, please inform your sysop";
inline constexpr const char* kNoNewMessagesText = "(No new messages....... skipping)\r\n\r\n";
inline constexpr const char* kAreaRefusedText = "(No access to area..... skipping)\r\n\r\n";
// An area whose messages are not stored as *.MSG files (a JAM base): the door cannot read it
// yet, and must not take its path for a *.MSG directory (it would make a LASTREAD.BBS there).
inline constexpr const char* kAreaNotMsgText = "(Not a *.MSG area...... skipping)\r\n\r\n";
// A JAM base whose header, index or last-read file does not hold together.
inline constexpr const char* kAreaDamagedText = "(Damaged message base.. skipping)\r\n\r\n";

// Runs the export pass for the caller's `selections` into the bundle at paths.bundle_text_path,
// in the character set of `settings`, with the banner of paths.include_path, over the area file
// at paths.area_file_path. Returns:
//  - a count above 0: the messages exported; `pending` holds the pass's new pointers, which
//    the download stores once the bundle has reached the caller;
//  - 0: nothing was exported; `pending` holds the pointers past the messages the pass passed
//    over, which the download stores at once (nothing can be lost);
//  - kExportFailed: the area file could not be opened, or the bundle could not be created or
//    written; the problem has been reported, no pointer is stored and `pending` is empty.
// REQUIRES: `areas` holds the area table.
[[nodiscard]] int export_bundle(CallerLine& line, const CallerInfo& caller, AreaTableState& areas,
                                std::span<const AreaSelection> selections, const RunPaths& paths,
                                const DoorSettings& settings, PendingPointers& pending);

// The pass itself, for any ExportWriter: walks `selections` over the area file open at
// `area_fd` and hands the writer every message `caller` gets (by name, access and message
// limit), showing the progress on `line` as export_bundle does; the last record read stays in
// areas.current_area. Returns the count exported with `pending` filled as export_bundle says,
// or kExportFailed (pending empty) once the writer has failed; the writer's failure is not
// shown. REQUIRES: `areas` holds the area table.
[[nodiscard]] int export_messages(CallerLine& line, const CallerInfo& caller, AreaTableState& areas,
                                  std::span<const AreaSelection> selections, int area_fd,
                                  ExportWriter& writer, PendingPointers& pending);

// The line that ends a pass that did not fail: the count exported, or the advice to select
// areas when the caller has selected none.
void show_export_summary(CallerLine& line, std::span<const AreaSelection> selections,
                         int exported_total);

}  // namespace kz::door
