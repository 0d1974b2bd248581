// The D key: the download command as the main menu starts it, up to process_mail
// (download.h), which runs its steps.
#pragma once

#include <string>

#include "common/user_profile.h"
#include "door/call/door_run.h"
#include "door/download/download_choice.h"
#include "door/run/control_file.h"

namespace kz::door {

// The D key's download: refuses (telling the caller kNoArchiverText or kNoProtocolText,
// download_choice.h, and running nothing) when kzp.ctl defines no archiver, or outside local
// mode no protocol; otherwise makes the download choice from the profile's choices and runs
// process_mail with it.
void start_download(DoorRun& run);

// The main menu's upload key: the caller's reply packet received and taken in
// (upload_replies, reply_upload.h) with the caller's protocol. It takes the run, as the D key's
// command does: the upload reads the line, the options, the paths, the settings, the caller, the
// areas, the profile's protocol and the call log. REQUIRES: replies_offered.
void start_reply_upload(DoorRun& run);

// The choice of `profile`'s archiver and protocol among the entries of `settings` (a stored
// index beyond the entries kzp.ctl now defines counts as the first entry), the archive named
// `archive_base_name` + the archiver's extension.
DownloadChoice download_choice(const DoorSettings& settings, const UserProfile& profile,
                               const std::string& archive_base_name);

}  // namespace kz::door
