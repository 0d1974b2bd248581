/*
 * Words the outcome of replacing the profile pair as one message. Results from before the commit
 * point say that the old files are unchanged; those from after it name the step that failed.
 */
#include "common/replacement_trouble.h"

namespace kz {

std::string new_pair_write_trouble(const ProfileFileNames& names) {
    return "Trouble writing the new KZ user database, " + names.temp_data + " and " +
           names.temp_index + " (is the disk full?); the old files are unchanged.";
}

// `finish_later` is joined on without a space or punctuation, so the caller's text must begin with
// its own. It is used for the two results that leave kz_user.i$$ waiting for a later start.
std::string replacement_trouble(PairReplacement replaced, const ProfileFileNames& names,
                                std::string_view finish_later) {
    switch (replaced) {
        case PairReplacement::replaced:
            break;
        case PairReplacement::not_flushed:
            return new_pair_write_trouble(names);
        case PairReplacement::not_committed:
            return "Trouble replacing KZ user data file, " + names.data +
                   "; the old files are unchanged.";
        case PairReplacement::data_not_flushed:
            return "Trouble flushing the new " + names.data + " to the disk" +
                   std::string(finish_later);
        case PairReplacement::index_not_renamed:
            return "Trouble renaming " + names.temp_index + " to " + names.index +
                   std::string(finish_later);
        case PairReplacement::index_not_flushed:
            return "Trouble flushing the new " + names.index +
                   " to the disk; the new files are in place but may not survive a power cut!";
    }
    // Reached for `replaced`: empty text means there is no trouble to report.
    return {};
}

}  // namespace kz
