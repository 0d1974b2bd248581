// The door's command line (DoorOptions) and every file name of a run (RunPaths).
//
// The BBS starts the door as   kzp -Pn -B<rate> -K -Tn -# -N   (any order, any subset but none):
//   -Pn  the caller's line: descriptor n, or with -# the device com(n+1)
//   -B   the caller's rate as the BBS writes it (passed on to the transfer script)
//   -K   local mode: the console only, no line, no carrier or time watch
//   -Tn  the node's task number (0: none), which names the node's own files
//   -#   open the line by its device name
//   -N   the line is a telnet connection (a socket from a BBS that takes callers over telnet)
#pragma once

#include <cstdint>
#include <string>

#include "door/run/exit_path.h"
#include "platform/serial_port.h"

namespace kz::door {

struct DoorOptions {
    bool local_mode = false;
    int task_number = 0;  // node number; 0 means none
    int port_number = 0;  // the line counted from 0; the door opens line port_number + 1
    bool open_by_name = false;
    bool telnet_line = false;     // -N: the line speaks the telnet protocol
    std::string baud_text;        // the rate as typed after -B, at most kBaudTextMax characters
    std::uint32_t baud_rate = 0;  // its leading digits' value (0 when none)
    // Which options the command line gave, so that a drop file fills only the others: the
    // line as a whole (any of -K, -P, -#, -N), the rate, the task number; and none at all.
    bool line_given = false;
    bool baud_given = false;
    bool task_given = false;
    bool no_options = false;
};

// The longest -B text kept; a longer one is cut.
inline constexpr std::size_t kBaudTextMax = 15;

// Every file the door uses. The first eight are the door's own drive and directory followed
// by a fixed name (relative to the current directory when the door was started by its bare
// name); the last two come from build_bundle_names.
struct RunPaths {
    std::string include_path;          // kz.inc
    std::string user_data_path;        // kz_user.dat
    std::string user_index_path;       // kz_user.idx
    std::string lock_path;             // kz.sem
    std::string control_path;          // kzp.ctl
    std::string area_file_path;        // kz_area.dat
    std::string pack_script_path;      // pack.cmd
    std::string download_script_path;  // dload.cmd
    std::string program_directory;     // drive + directory the eight are built from
    std::string bundle_text_path;      // export_path + KZ_MSG.TXT / KZ_MSG0d.TXT / KZ_MSGt.TXT
    std::string archive_base_name;     // KZ_MSG. / KZ_MSG0d. / KZ_MSGt. (no directory)
};

// Fills `options` and the first eight `paths` from the command line; argv[0] is the program's
// path as the BBS started it. Returns only when the line is good; any error ends the program
// through fatal_usage (exit code 255) with `report`. No options at all is an error only
// without a drop file, which the control file tells: require_options checks it once that is
// read.
void parse_command_line(DoorOptions& options, RunPaths& paths, int argc, const char* const* argv,
                        const FatalReport& report);

// Ends the door through fatal_usage ("Missing command line options!") with `report` when the
// command line gave no option (`options`) and kzp.ctl names no drop file (`drop_file_used`).
void require_options(const DoorOptions& options, bool drop_file_used, const FatalReport& report);

// How the line speaks: telnet with -N, else raw bytes.
kz::platform::LineKind line_kind(const DoorOptions& options);

// The node's name piece for a task number: "" for 0, "0d" for one digit d, else the number
// as written in decimal ("12", "-3"). Both the bundle names and the last-caller file use it.
std::string task_name_piece(int task_number);

// Fills paths.bundle_text_path and archive_base_name for the node `task_number`, the bundle in
// the control file's `export_path`.
void build_bundle_names(RunPaths& paths, int task_number, const std::string& export_path);

}  // namespace kz::door
