#include "common/profile_replacement.h"

#include <cstdlib>
#include <string>

#include "platform/file.h"

namespace kz {

namespace {

// The temporary files of a replacement that has not reached its commit point, for removal
// when the program ends through exit. The programs are single-threaded and run one
// replacement each.
struct GuardedPair {
    bool armed = false;
    ProfileFileNames names;
};
GuardedPair guarded;

void remove_guarded_pair() {
    if (!guarded.armed) return;
    guarded.armed = false;
    remove_new_pair(guarded.names);
}

// Flushes a file, by name, to the disk; true when that worked.
bool sync_named_file(const std::string& name) {
    const int fd = platform::open_file(name, platform::Access::read, platform::Create::never);
    if (fd < 0) return false;
    const bool synced = platform::sync_file(fd) == 0;
    return platform::close_file(fd) == 0 && synced;
}

}  // namespace

void remove_new_pair(const ProfileFileNames& names) {
    const int removed = platform::remove_file(names.temp_index);
    // A kz_user.d$$ that stays is overwritten by the next purge.
    if (removed == 0 || removed == platform::kFileMissing)
        (void)platform::remove_file(names.temp_data);
}

void guard_new_pair(const ProfileFileNames& names) {
    static bool registered = false;
    // Without the handler a fatal end leaves the temporaries, which the next run overwrites;
    // the registration is tried again at the next guard.
    if (!registered) registered = std::atexit(remove_guarded_pair) == 0;
    guarded = GuardedPair{true, names};
}

void forget_new_pair_guard() {
    guarded.armed = false;
}

PairReplacement put_new_pair_in_place(const ProfileFileNames& names, int temp_data_fd) {
    const bool data_synced = platform::sync_file(temp_data_fd) == 0;
    const bool data_closed = platform::close_file(temp_data_fd) == 0;
    if (!data_synced || !data_closed || !sync_named_file(names.temp_index)) {
        remove_new_pair(names);
        forget_new_pair_guard();
        return PairReplacement::not_flushed;
    }
    if (platform::rename_file(names.temp_data, names.data) != 0) {
        remove_new_pair(names);
        forget_new_pair_guard();
        return PairReplacement::not_committed;
    }
    // The commit is passed: kz_user.i$$ must now reach kz_user.idx, never be removed. The
    // directory is flushed in between so that the disk never holds the new index beside the
    // old data file; when that flush fails, kz_user.i$$ stays alone, which the next start of
    // any program finishes.
    forget_new_pair_guard();
    if (platform::sync_directory_of(names.data) != 0) return PairReplacement::data_not_flushed;
    if (platform::rename_file(names.temp_index, names.index) != 0)
        return PairReplacement::index_not_renamed;
    if (platform::sync_directory_of(names.index) != 0) return PairReplacement::index_not_flushed;
    return PairReplacement::replaced;
}

}  // namespace kz
