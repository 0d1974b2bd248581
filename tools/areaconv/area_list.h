// The area list: kz_area's plain text alternative to the BBS's AREA.DAT, for boards that have
// none. One area a line, its words separated by blanks or tabs, in this order:
//
//   name  kind  path  privilege  locks  type  tag  description
//
//   name         the area's name as the caller types it (at most 39 characters; a name of one
//                character is stored right-aligned in two columns, " 7", as from AREA.DAT)
//   kind         how the area's messages are stored: msg (a directory of *.MSG files) or jam
//                (a JAM base), in any letter case
//   path         for msg that directory (a '\' is appended when it ends in neither '\' nor
//                '/'; at most 79 characters with it); for jam the base name, the four files
//                NAME.jhr, .jdt, .jdx and .jlr beside it (it may not end in a separator)
//   privilege    the lowest privilege that sees the area: a name (Twit .. Sysop, any letter
//                case) or a number from -32768 to 32767
//   locks        the lock keys a caller must all hold, as digits 1 to 8; - for none
//   type         local, echo (EchoMail) or net (NetMail); echo+net for both
//   tag          the EchoMail tag (at most 39 characters); - for none
//   description  the rest of the line, blanks at its ends removed (at most 79 characters)
//
// Blank lines and lines whose first non-blank character is ';' or '#' are skipped. Lines end in
// LF or CR LF; a Ctrl-Z ends the list. No word but the description holds a blank.
#pragma once

#include <string>
#include <string_view>

#include "common/area_record.h"

namespace kz::areaconv {

enum class AreaLine { area, skipped, bad };

// Reads one line of the list (its line end removed). For an area fills `out`; for a bad line
// sets `error` to what is wrong with it.
[[nodiscard]] AreaLine parse_area_list_line(std::string_view line, AreaRecord& out,
                                            std::string& error);

}  // namespace kz::areaconv
