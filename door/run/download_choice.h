// The archiver and protocol chosen for one download: filled by the main menu's D key from the
// caller's profile and kzp.ctl just before the download command runs, read by that command.
#pragma once

#include <string>

namespace kz::door {

struct DownloadChoice {
    std::string packer_key;     // the archiver's key letter (1 character); N: no compression
    std::string protocol_key;   // the protocol's key letter (1 character)
    std::string protocol_name;  // the protocol's description
    std::string archive_name;   // archive_base_name + the archiver's extension, e.g. KZ_MSG.ZIP
};

}  // namespace kz::door
