// The framed title that opens each area in the bundle: five lines 77 columns wide, then three
// empty lines. Callers with ANSI get code page 437 box characters, the others plain ASCII.
//
//   .---------------------------------------------------------------------------.
//   | AREA:  1                                                         (Local) |
//   |                                                                           |
//   | Local chat for everyone                                                   |
//   `---------------------------------------------------------------------------'
//
// The title names the kind of area from its attributes: Matrix/Netmail (bit 0, which wins),
// EchoMail (bit 5), or Local. A name or description longer than its field widens its line;
// nothing is cut.
// Name and description are shown as one_line_text shows the BBS's texts: no control
// byte of the area file reaches the bundle.
#pragma once

#include <string>

#include "common/area_record.h"
#include "door/run/bundle_charset.h"

namespace kz::door {

class BundleWriter;

// The box's bytes for `area`, CR LF line ends and the three empty lines included.
std::string area_box_text(const AreaRecord& area, bool ansi);

// Writes area_box_text to the bundle; in UTF-8 converted from code page 437 (one character per
// byte, so the box keeps its columns).
void write_area_box(BundleWriter& bundle, const AreaRecord& area, bool ansi,
                    BundleCharset charset = BundleCharset::as_stored);

}  // namespace kz::door
