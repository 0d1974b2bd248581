// The run's caller's word of an area's last-read file (bbs/last_read.h), read for the run's
// slot where the export starts, with what the caller and the console are told when the file
// fails. The download writes the words (door/download/last_read.h).
#pragma once

#include <string_view>

#include "bbs/last_read.h"
#include "bbs/message_base.h"

namespace kz::door {

struct DoorRun;

// read_lastread for the run's caller (run.caller's lastread_slot); when the missing file cannot
// be created the caller sees "\r\nCan't open <name>\r\n" in colour 12; a file that could not
// be extended is reported as "\r\nCan't extend <name>\r\n" on the console alone (the caller's
// later write of the word extends the file by itself).
[[nodiscard]] int read_lastread(DoorRun& run, std::string_view area_path, AreaScan& scan);

}  // namespace kz::door
