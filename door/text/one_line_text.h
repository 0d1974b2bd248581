// Texts from the BBS's files (area names and descriptions) as the door shows them on one line,
// on the caller's screen and in the bundle. The sysop's area list may hold any bytes: a bare CR
// would break the bundle's CR LF lines, and ESC or BEL would act on the caller's terminal.
#pragma once

#include <string>
#include <string_view>

namespace kz::door {

// `text` with a TAB as one space and every other byte below 0x20, and DEL (0x7F), left out.
// Bytes from 0x80 on are code page 437 characters and stay. Each byte left takes one column,
// so the text lines up in a field of fixed width.
std::string one_line_text(std::string_view text);

}  // namespace kz::door
