/*
 * Makes the offline reader's packet on disk for one node and clears it away again. export_packet
 * wipes what an earlier packet left, creates the directories, opens the packet, numbers the
 * conferences, runs the shared export pass and finishes the packet. Whatever it made is still on
 * disk when it returns, after a failure too, so removal is a separate call to remove_packet_files.
 * The last-read pointers are only collected in `pending`; nothing here stores them.
 */
#include "door/download/packet_download.h"

#include <algorithm>
#include <map>
#include <vector>

#include "common/area_file.h"
#include "door/areas/area_list.h"
#include "door/areas/area_table.h"
#include "door/areas/area_table_state.h"
#include "door/line/caller_io.h"
#include "door/qwk/numbered_areas.h"
#include "door/qwk/packet_export_writer.h"
#include "door/qwk/packet_writer.h"
#include "door/run/caller_info.h"
#include "door/run/control_file.h"
#include "door/run/door_options.h"
#include "door/text/one_line_text.h"
#include "platform/clock.h"
#include "platform/dir_search.h"
#include "platform/file.h"

namespace kz::door {

namespace {

// The packet's conferences: one per area of the area file that the caller may read, in the
// order of their numbers; `conference_of` gets every area's number by its record's name.
std::vector<QwkConference> packet_conferences(int area_fd, const std::vector<AreaTableEntry>& table,
                                              const CallerInfo& caller,
                                              std::map<std::string, int>& conference_of) {
    std::vector<QwkConference> conferences;
    for (const NumberedArea& area : numbered_areas(area_fd, table)) {
        const AreaRecord& record = area.record;
        conference_of[record.name] = area.conference;
        if (!area_allowed(caller.record.privilege, caller.record.keys, record.priv, record.lock))
            continue;
        std::string name = one_line_text(record.desc);
        // A description that comes out empty falls back to the record's name.
        if (name.empty()) name = one_line_text(record.name);
        conferences.push_back(QwkConference{area.conference, name});
    }
    // Sorting by number keeps the list the same when the area file is rebuilt in another order.
    std::sort(conferences.begin(), conferences.end(),
              [](const QwkConference& a, const QwkConference& b) { return a.number < b.number; });
    return conferences;
}

// Fills blanks in a copy, so the settings keep what was configured; the fields without a fallback
// pass through even when empty.
QwkBoard board_lines(const QwkBoard& settings) {
    QwkBoard board = settings;
    if (board.bbs_name.empty()) board.bbs_name = board.bbsid;
    if (board.sysop.empty()) board.sysop = "Sysop";
    return board;
}

// Gives the last two decimal digits with a leading zero: 7 becomes "07" and 2026 becomes "26". The
// value must not be negative, as its remainders would fall below '0'.
std::string two_digits(int value) {
    return {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
}

// Removes every normal file of `directory` (ending in a separator); `kept` names one to leave.
void empty_directory(const std::string& directory, const std::string& kept) {
    platform::DirSearch search;
    std::string name;
    for (bool found = platform::find_first(directory + "*", search, name); found;
         found = platform::find_next(search, name)) {
        // Both names are compared in host form, so the separators used to build them do not
        // matter. An empty `kept` spares nothing.
        if (!kept.empty() && platform::host_path(directory + name) == platform::host_path(kept))
            continue;
        (void)platform::remove_file(directory + name);  // what stays is found at the next start
    }
    platform::find_close(search);
}

}  // namespace

PacketPaths packet_paths(const std::string& export_path, int task_number,
                         const std::string& bbsid) {
    PacketPaths paths;
    // export_path is joined as it stands and must end in a separator: "out/" gives a directory
    // inside out, "out" a sibling whose name starts with "outKZQWK".
    paths.node_directory = export_path + "KZQWK" + task_name_piece(task_number) + "\\";
    paths.files_directory = paths.node_directory + "PACKET\\";
    paths.archive_path = paths.node_directory + bbsid + ".QWK";
    return paths;
}

void remove_packet_files(const PacketPaths& paths, bool keep_archive) {
    // The inner directory goes first, because a directory can be removed only when it is empty and
    // PACKET lies inside the node's.
    empty_directory(paths.files_directory, {});
    (void)platform::remove_directory(paths.files_directory);  // gone or kept, nothing is lost
    empty_directory(paths.node_directory, keep_archive ? paths.archive_path : std::string());
    if (!keep_archive) (void)platform::remove_directory(paths.node_directory);
}

void remove_left_packet(const DoorSettings& settings, int task_number) {
    if (!packets_offered(settings.qwk)) return;
    remove_packet_files(packet_paths(settings.export_path, task_number, settings.qwk.bbsid), false);
}

int export_packet(CallerLine& line, const CallerInfo& caller, AreaTableState& areas,
                  std::span<const AreaSelection> selections, const RunPaths& run_paths,
                  const DoorSettings& settings, const PacketPaths& packet_paths,
                  PendingPointers& pending) {
    // Cleared before anything can fail, so an early return leaves no pointers of a previous pass
    // to be stored.
    pending.entries.clear();
    const int area_fd = open_area_file(run_paths.area_file_path);
    if (area_fd < 0) {
        report_area_file_unopened(line, run_paths.area_file_path);
        return kExportFailed;
    }
    remove_packet_files(packet_paths, false);
    QwkPacketWriter packet;
    // The order matters: PACKET needs its parent, and the packet's files need PACKET. The first
    // failure skips the remaining steps.
    if (platform::make_directory(packet_paths.node_directory) != 0 ||
        platform::make_directory(packet_paths.files_directory) != 0 ||
        packet.open(packet_paths.files_directory, settings.bundle_charset == BundleCharset::utf8) !=
            1) {
        (void)platform::close_file(area_fd);  // read only
        report_problem(line, kBundleOpenText);
        return kExportFailed;
    }
    std::map<std::string, int> conference_of;
    const std::vector<QwkConference> conferences =
        packet_conferences(area_fd, areas.area_table, caller, conference_of);

    // One clock reading serves all the stamps, so they agree even if the minute turns during the
    // export. Month 3, day 9, year 2026 at 8:05:07 gives made_on "03-09-26", made_at "08:05" and
    // stamp "03-09-2026,08:05:07".
    const platform::LocalTime now = platform::local_time(platform::now_seconds());
    const std::string made_on =
        two_digits(now.month) + "-" + two_digits(now.day) + "-" + two_digits(now.year);
    const std::string made_at = two_digits(now.hour) + ":" + two_digits(now.minute);
    PacketExportWriter writer(packet, conference_of, caller.record.user_name,
                              settings.bundle_charset, made_on, made_at);
    const int exported = export_messages(line, caller, areas, selections, area_fd, writer, pending);
    (void)platform::close_file(area_fd);  // read only

    const std::string stamp = two_digits(now.month) + "-" + two_digits(now.day) + "-" +
                              std::to_string(now.year) + "," + made_at + ":" +
                              two_digits(now.second);
    // finish stands first so that it runs even when the export pass failed; with the operands
    // swapped, a failed pass would skip it.
    if (packet.finish(board_lines(settings.qwk), conferences, caller.record.user_name, stamp,
                      run_paths.include_path) != 1 ||
        exported == kExportFailed) {
        // The pass may already have queued pointers; storing them would mark messages as read that
        // the caller never received.
        pending.entries.clear();
        report_problem(line, kBundleWriteText);
        return kExportFailed;
    }
    show_export_summary(line, selections, exported);
    return exported;
}

}  // namespace kz::door
