// The caller's words of the areas' last-read files (as the BBS keeps them), the one place the door
// reads and writes them: the export starts from the word, the download stores the pass's new
// words once the mail has reached the caller, the pointer reset sets them back. The caller's
// word is the one of the caller record's lastread_slot.
#pragma once

#include <cstdint>
#include <string_view>

#include "bbs/last_read.h"
#include "bbs/message_base.h"
#include "door/line/caller_line.h"
#include "door/run/caller_info.h"

namespace kz::door {

// read_lastread for `caller`; when the missing file cannot be created the caller sees
// "\r\nCan't open <name>\r\n" in colour 12 on `line`; a file that could not be extended is
// reported as "\r\nCan't extend <name>\r\n" on the console alone (the caller's later write of
// the word extends the file by itself).
[[nodiscard]] int read_lastread(CallerLine& line, const CallerInfo& caller,
                                std::string_view area_path, AreaScan& scan);

// write_lastread for `caller`.
[[nodiscard]] int write_lastread(const CallerInfo& caller, std::string_view area_path,
                                 std::int16_t value);

}  // namespace kz::door
