// The download's steps that differ for the offline reader's packet: where the
// node makes it, the export pass into it, and its files removed again.
//
// Each node has a directory of its own, export_path + "KZQWK" + the node's name piece
// (task_name_piece, as in the bundle's name): the packet's files are made in the directory
// PACKET inside it, and pack.cmd packs them into BBSID.QWK beside that. The name BBSID.QWK is the
// same on every node; the directories keep the nodes apart.
#pragma once

#include <span>
#include <string>

#include "door/bundle/bundle_export.h"

namespace kz::door {

struct AreaTableState;
struct CallerInfo;
struct CallerLine;
struct DoorSettings;
struct RunPaths;

struct PacketPaths {
    std::string node_directory;   // ends in '\'
    std::string files_directory;  // the packet's files; ends in '\'
    std::string archive_path;     // node_directory + BBSID.QWK
};

PacketPaths packet_paths(const std::string& export_path, int task_number, const std::string& bbsid);

// The export pass into a packet made in packet_paths.files_directory (made empty first), with the
// same pieces, selection, progress, results and pending pointers as export_bundle; the board's
// lines and the character set from `settings`, the welcome from run_paths.include_path. A
// packet that cannot be made or written is reported as the bundle's file is (kBundleOpenText,
// kBundleWriteText).
[[nodiscard]] int export_packet(CallerLine& line, const CallerInfo& caller, AreaTableState& areas,
                                std::span<const AreaSelection> selections,
                                const RunPaths& run_paths, const DoorSettings& settings,
                                const PacketPaths& packet_paths, PendingPointers& pending);

// Removes every file of the node's packet directories and the directories themselves;
// `keep_archive` leaves BBSID.QWK (and so its directory).
void remove_packet_files(const PacketPaths& paths, bool keep_archive);

// At the start of a call on node `task_number`: when kzp.ctl offers packets, whatever of a
// packet an earlier call left (one that ended in the middle of its download, by the time
// limit or a killed door, or the sysop's local packet) is removed.
void remove_left_packet(const DoorSettings& settings, int task_number);

}  // namespace kz::door
