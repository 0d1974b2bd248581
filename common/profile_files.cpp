#include "common/profile_files.h"

#include "platform/file.h"

namespace kz {

ProfileFileNames profile_file_names(const std::string& directory) {
    return ProfileFileNames{directory + "kz_user.dat", directory + "kz_user.idx",
                            directory + "kz_user.d$$", directory + "kz_user.i$$"};
}

PurgeRecovery finish_interrupted_purge(const ProfileFileNames& names) {
    if (!platform::path_exists(names.temp_index) || platform::path_exists(names.temp_data))
        return PurgeRecovery::nothing_to_do;
    if (platform::rename_file(names.temp_index, names.index) != 0) return PurgeRecovery::failed;
    // The rename is done either way; a directory that cannot be flushed only risks the rename
    // itself, which the next start repeats.
    (void)platform::sync_directory_of(names.index);
    return PurgeRecovery::finished;
}

}  // namespace kz
