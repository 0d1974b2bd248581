// The archiver and protocol chosen for one download: made by the main menu's D key from the
// caller's profile and kzp.ctl just before the download command runs, read by that command.
// Also the rule by which a stored choice stands for an entry of kzp.ctl, and what the caller is
// told when kzp.ctl defines no entry to choose.
#pragma once

#include <cstdint>
#include <string>

namespace kz::door {

struct DownloadChoice {
    std::string packer_key;     // the archiver's key letter (1 character); N: no compression
    std::string protocol_key;   // the protocol's key letter (1 character)
    std::string protocol_name;  // the protocol's description
    std::string archive_name;   // archive_base_name + the archiver's extension, e.g. KZ_MSG.ZIP
    // The archiver makes the offline reader's packet (archive_name is then BBSID.QWK).
    bool packet = false;
};

// The entry a stored index stands for: the index itself while kzp.ctl defines that many
// entries, else the first (the stored index stays in the profile until the caller chooses).
inline int effective_choice(std::uint8_t stored_index, int entry_count) {
    return stored_index < entry_count ? stored_index : 0;
}

// The D key's refusals (start_download.h).
inline constexpr const char* kNoArchiverText =
    "No archiver is defined in KZ's control file, please inform your sysop";
inline constexpr const char* kNoProtocolText =
    "No transfer protocol is defined in KZ's control file, please inform your sysop";
// The choice screens'.
inline constexpr const char* kNoArchiversText =
    "No archivers are defined, please inform your sysop";
inline constexpr const char* kNoProtocolsText =
    "No transfer protocols are defined, please inform your sysop";

}  // namespace kz::door
