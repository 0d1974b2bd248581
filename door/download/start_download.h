// The D key: the download command as the main menu starts it (door/screens/menus.h), up to
// process_mail (door/download/download.h), which runs its steps.
#pragma once

namespace kz::door {

struct DoorRun;

// The D key's download: refuses (telling the caller kNoArchiverText or kNoProtocolText,
// door/run/download_choice.h, and running nothing) when kzp.ctl defines no archiver, or
// outside local mode no protocol; otherwise fills run.download from the profile's choices and
// runs process_mail.
void start_download(DoorRun& run);

// Fills run.download from the profile's archiver and protocol (a stored index beyond the
// entries kzp.ctl now defines counts as the first entry) and run.paths.archive_base_name.
void fill_download_choice(DoorRun& run);

}  // namespace kz::door
