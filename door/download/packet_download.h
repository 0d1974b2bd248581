// The download's steps that differ for the offline reader's packet (door/qwk/): where the
// node makes it, the export pass into it, and its files removed again.
//
// Each node has a directory of its own, export_path + "KZQWK" + the node's name piece
// (door/run/door_options.h task_name_piece): the packet's files are made in the directory
// PACKET inside it, and pack.cmd packs them into BBSID.QWK beside that. The name BBSID.QWK is the
// same on every node; the directories keep the nodes apart.
#pragma once

#include <string>

#include "door/bundle/bundle_export.h"

namespace kz::door {

struct DoorRun;

struct PacketPaths {
    std::string node_directory;   // ends in '\'
    std::string files_directory;  // the packet's files; ends in '\'
    std::string archive_path;     // node_directory + BBSID.QWK
};

PacketPaths packet_paths(const std::string& export_path, int task_number, const std::string& bbsid);

// The export pass into a packet made in paths.files_directory (made empty first), with the
// same selection, progress, results and pending pointers as export_bundle
// (door/bundle/bundle_export.h). A packet that cannot be made or written is reported as the
// bundle's file is (kBundleOpenText, kBundleWriteText).
[[nodiscard]] int export_packet(DoorRun& run, const PacketPaths& paths, PendingPointers& pending);

// Removes every file of the node's packet directories and the directories themselves;
// `keep_archive` leaves BBSID.QWK (and so its directory).
void remove_packet_files(const PacketPaths& paths, bool keep_archive);

}  // namespace kz::door
