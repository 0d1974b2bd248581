// The door's two one-key menus. The main menu offers configuration, download and quit; the
// configuration menu the area selection, the archiver (shown as the compressor), the
// transfer protocol and, where kzp.ctl switches it on, the reset of the last-read pointers. Keys
// are read with get_key and taken in capitals; a key a menu does not offer is ignored, with nothing
// echoed. Carrier loss and the end of the caller's time end the door inside get_key, also while a
// menu waits.
#pragma once

#include <string>

namespace kz::door {

struct CallerLine;
struct DoorRun;

// Draws the main menu under `title_line` and waits for C, D or Q (either case); returns it in
// capitals. With `upload_offered` (kzp.ctl offers the offline reader's packet,
// replies_offered) the menu offers U as well ("[U]pload replies", before "[Q]uit").
int main_menu(CallerLine& line, const std::string& title_line, bool upload_offered);

// Acts on a main menu key: 'C' runs the configuration menu until its Q (with
// run.settings_changed cleared on entry); 'D' runs the download command (start_download); 'U'
// (only where replies are offered) the reply upload (start_reply_upload); 'Q' does nothing.
// Returns 0 for 'Q', 1 otherwise. The menus hand each screen the pieces of the run it reads or
// changes; the download and the upload take the run.
int main_dispatch(DoorRun& run, int key);

// Draws the configuration menu under `title_line` and waits for A, C, P or Q; returns it in
// capitals. With `reset_offered` (kzp.ctl's lastread_reset) the menu offers R as well
// ("[R]eset", before "[Q]uit this menu").
int configuration_menu(CallerLine& line, const std::string& title_line, bool reset_offered);

// Acts on a configuration menu key: 'A' the area selection dialogue, 'C' the archiver choice,
// 'P' the protocol choice, 'R' (only with run.settings.lastread_reset) the pointer reset
// (pointer_reset.h), 'Q' saves the profile when run.settings_changed is set (a save that
// fails is reported to the caller). A typed line of areas or another archiver or protocol sets
// run.settings_changed. Returns 0 for 'Q', 1 otherwise.
int configuration_dispatch(DoorRun& run, int key);

inline constexpr const char* kSaveFailedText =
    "Trouble saving your settings, please inform your sysop";

}  // namespace kz::door
