// The main menu's upload of the caller's reply packet (BBSID.REP), from the key to the replies
// saved in their areas.
//
// The packet comes from outside and is hostile until checked. Each node receives it in a
// directory of its own, export_path + "KZREP" + the node's name piece (task_name_piece), made
// fresh for the upload and readable by the door's user alone, with two directories in it:
//   IN\    where the sysop's uload.cmd receives BBSID.REP over the caller's line
//   OUT\   where the sysop's unpack.cmd unpacks BBSID.MSG from it
// Both scripts run with a file size limit just above kzp.ctl's limit (the archive's for
// uload.cmd, BBSID.MSG's for unpack.cmd), so a larger file stops while it is written, not
// after; a file that reached the limit is refused as too large. The limit binds every file a
// script writes, so where the door's console is a regular file (a log) the scripts get
// /dev/null for it instead. Only BBSID.MSG at the top of
// OUT\ is read, in any letter case of its name, never through a link and only when it is a
// plain file. The node's directory goes when the upload ends, whatever happened.
//
//   uload.cmd   <protocol key> <the path BBSID.REP is to have in IN\> <port + 1> [<rate>]
//               on the caller's line, as dload.cmd runs; exit status 0 when the packet came
//   unpack.cmd  <archiver key> <BBSID.REP's path> <OUT\'s path> <BBSID.MSG>
//               its input /dev/null, its output on the console
//
// The archiver key is that of kzp.ctl's packet archiver (the one whose extension is QWK).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "door/areas/area_table_state.h"
#include "door/line/caller_line.h"
#include "door/qwk/reply_import.h"
#include "door/run/call_log.h"
#include "door/run/caller_info.h"
#include "door/run/control_file.h"
#include "door/run/door_options.h"

namespace kz::door {

struct ReplyPaths {
    std::string node_directory;     // ends in '\'
    std::string receive_directory;  // IN\ inside it
    std::string unpack_directory;   // OUT\ inside it
    std::string archive_path;       // receive_directory + BBSID.REP
    std::string packet_name;        // BBSID.MSG, without a directory
};

ReplyPaths reply_paths(const std::string& export_path, int task_number, const std::string& bbsid);

// The areas a caller may reply into.
struct ReplyAreas {
    std::vector<ReplyArea> areas;          // by conference number, as the packet numbers them
    std::map<int, std::string> echo_tags;  // each EchoMail area's tag, by conference number
};

// The areas of `table` (read from the open area file `area_fd`) the caller with `privilege`
// and `keys` may read, numbered as the packet numbers its conferences, with what `replies`
// says of each: an area not on kzp.ctl's reply list, an area of a kind the door does not know,
// and an EchoMail area of a board without an FTN address are left out (their replies are
// refused as closed); a NetMail area is in, refusing every reply for its reason. A JAM area's
// replies are appended to its base.
ReplyAreas reply_areas(int area_fd, const std::vector<AreaTableEntry>& table,
                       std::int16_t privilege, std::uint8_t keys, const ReplySettings& replies);

// True when kzp.ctl offers the packet and an archiver that makes it: the main menu then shows
// the upload key.
bool replies_offered(const DoorSettings& settings);

// The texts of the upload that tests and other code look for.
inline constexpr const char* kUploadHeading = "\r\nUploading replies.........\r\n";
inline constexpr const char* kUploadPromptText =
    "( Press any key to start uploading your reply packet. ) ";
inline constexpr const char* kLocalUploadText =
    "\r\nLocal mode: no reply packet can be received on this line.\r\n";

// What the caller is told for one reply of the import ("Area 12: reply to Bob Brown saved as
// #1234"), without the line end.
std::string reply_outcome_line(const ImportedReply& reply);

// What the upload needs of the run.
struct ReplyUploadRun {
    const DoorSettings& settings;
    const DoorOptions& options;           // the line's port and rate, the node
    const std::string& script_directory;  // where uload.cmd and unpack.cmd lie (ends in '\')
    const std::string& area_file_path;
    const std::string& record_path;  // the record of replies taken
    const CallerInfo& caller;
    const std::vector<AreaTableEntry>& table;
    std::string protocol_key;  // the caller's protocol
};

// The upload key: receives, unpacks and imports the caller's reply packet as described above,
// telling the caller one line per reply (or why the packet was refused) and writing the call
// log's line; ends with a key press. In local mode nothing can be received: says so.
void upload_replies(CallerLine& line, CallLogState& log, const ReplyUploadRun& run);

}  // namespace kz::door
