// The run of one call: the records its subsystems own, side by side. main puts it together
// and hands each function the pieces it reads or changes; only the menus' dispatch and the D
// and U keys' commands, which read nearly every record, take the whole run. It stands above
// every subsystem whose record it holds; of the folders above, only the download and the
// screens stand on it (the export and the offline reader's packet take their pieces). Tests
// build their own and drive it.
#pragma once

#include <string>

#include "door/areas/area_table_state.h"
#include "door/line/caller_line.h"
#include "door/profiles/profile_state.h"
#include "door/run/call_log.h"
#include "door/run/caller_info.h"
#include "door/run/control_file.h"
#include "door/run/door_options.h"

namespace kz::door {

struct DoorRun {
    DoorOptions options;     // the command line
    RunPaths paths;          // every file name
    DoorSettings settings;   // kzp.ctl
    CallerInfo caller;       // the BBS's caller record and what follows from it
    std::string title_line;  // kAnsiTitle or kPlainTitle: shown at the top of every menu screen
    CallerLine line;  // the line, the console, the caller's terms, the More count, the typed line
    AreaTableState areas;
    ProfileState profile;
    // Set when the caller changes a choice in the configuration menu (an archiver, a protocol,
    // a typed line of areas); leaving that menu then saves the profile.
    bool settings_changed = false;
    CallLogState call_log;  // the sysop's call log, when kzp.ctl asks for one
};

}  // namespace kz::door
