// The top of every bundle: the banner, then the sysop's include file kz.inc copied line by
// line (read as DOS text, dos_text.h), each line ending in CR LF.
#pragma once

#include <string>

#include "door/line/caller_line.h"
#include "door/run/bundle_charset.h"

namespace kz::door {

class BundleWriter;

inline constexpr const char* kIncludeMissingText =
    "\r\n( Sys Msg:  Trouble opening KZ include file )\r\n";

// Writes the banner and the lines of the include file `include_path` to `bundle`, in the
// bundle's `charset`. When kz.inc cannot be opened, the sysop alone is told on `line`
// (kIncludeMissingText on the console, after the system-message colour) and the bundle goes on
// without it.
void write_bundle_header(CallerLine& line, const std::string& include_path, BundleCharset charset,
                         BundleWriter& bundle);

}  // namespace kz::door
