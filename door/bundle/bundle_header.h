// The top of every bundle: the banner, then the sysop's include file kz.inc copied line by
// line (read as DOS text, dos_text.h), each line ending in CR LF.
#pragma once

namespace kz::door {

struct DoorRun;
class BundleWriter;

inline constexpr const char* kIncludeMissingText =
    "\r\n( Sys Msg:  Trouble opening KZ include file )\r\n";

// Writes the banner and the lines of run.paths.include_path to `bundle`. When kz.inc cannot be
// opened, the sysop alone is told (kIncludeMissingText on the console, after the system-message
// colour) and the bundle goes on without it.
void write_bundle_header(DoorRun& run, BundleWriter& bundle);

}  // namespace kz::door
