#include "tools/check/profile_repair.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/count_text.h"
#include "common/profile_replacement.h"
#include "common/replacement_trouble.h"
#include "common/user_profile.h"
#include "index/index_build.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "tools/check/profile_names.h"

namespace kz::check {

namespace {

constexpr std::size_t kCopyChunk = 256 * kUserProfileSize;

// Copies the first `length` bytes of kz_user.dat into the open kz_user.d$$; false on a
// failure.
bool copy_records(const ProfileFileNames& names, std::int64_t length, int temp_data) {
    if (length == 0) return true;
    const int data =
        platform::open_file(names.data, platform::Access::read, platform::Create::never);
    if (data < 0) return false;
    std::vector<std::uint8_t> chunk(kCopyChunk);
    bool copied = true;
    for (std::int64_t at = 0; copied && at < length;) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::int64_t>(length - at, kCopyChunk));
        copied = platform::read_file(data, chunk.data(), want) == static_cast<long>(want) &&
                 platform::write_file(temp_data, chunk.data(), want) == static_cast<long>(want);
        at += static_cast<std::int64_t>(want);
    }
    (void)platform::close_file(data);  // read only
    return copied;
}

// Ends a repair that failed before the commit: the temporary files removed.
RepairResult abandon(const ProfileFileNames& names, int temp_data, std::string message) {
    (void)platform::close_file(temp_data);  // abandoned: the new pair goes
    remove_new_pair(names);
    forget_new_pair_guard();
    return RepairResult{255, std::move(message)};
}

// Why kz_user.dat could not be read for a repair; empty when it was read.
std::string data_trouble(DataRead read, const ProfileFileNames& names) {
    switch (read) {
        case DataRead::read:
            break;
        case DataRead::cannot_open:
            return "Trouble opening KZ user data file, " + names.data + "!";
        case DataRead::cannot_read:
            return "Trouble reading KZ user data file, " + names.data + "!";
        case DataRead::too_large:
            return "KZ user data file too large to repair, " + names.data + "!";
    }
    return {};
}

// Writes kz_user.i$$ with one entry for each name, leading to its latest call's record, in
// key order as the names come. Returns why that failed; empty when the index was written.
std::string write_new_index(const ProfileFileNames& names, const ProfileNames& data,
                            std::size_t& written) {
    IndexBuilder index;
    index_build_begin(names.temp_index, index);
    NameGroup group;
    written = 0;
    for (std::size_t at = 0; name_group_at(data, at, group); at = group.end) {
        // A name read from the 36-byte field always fits a key, and the names ascend.
        if (index_build_add(index, group.name, group.rightful) != 1) {
            index_build_abandon(index);  // the new pair goes
            return "Trouble adding '" + std::string(group.name) + "' to the new KZ user index!";
        }
        ++written;
    }
    if (index_build_finish(index) != 1) return "Trouble writing the new KZ user index!";
    return {};
}

// Tells which record keeps the entry of each name held more than once, and what is cut off
// the data file's end (`length` bytes long, of which the first `whole` are whole records).
void report_duplicates_and_cut(std::FILE* out, const ProfileNames& data, std::int64_t whole) {
    NameGroup group;
    for (std::size_t at = 0; name_group_at(data, at, group); at = group.end) {
        if (group.count() < 2) continue;
        (void)std::fprintf(out,
                           "'%s' is in %zu records (%s): the one at %ld, last call %s, keeps the "
                           "entry.\n",
                           std::string(group.name).c_str(), group.count(),
                           positions_text(group_positions(data, group)).c_str(),
                           static_cast<long>(group.rightful),
                           platform::local_time_text(group.rightful_last_call).c_str());
    }
    if (data.length > whole)
        (void)std::fprintf(out,
                           "Dropping the last %lld bytes of kz_user.dat: they are no whole "
                           "record.\n",
                           static_cast<long long>(data.length - whole));
}

}  // namespace

// The report goes to standard output, which has nowhere to report its own failure: every
// write's result to `out` is cast away.
RepairResult repair_profiles(const ProfileFileNames& names, std::FILE* out) {
    if (finish_interrupted_purge(names) == PurgeRecovery::failed)
        return RepairResult{255, "Trouble finishing the last replacement: cannot rename " +
                                     names.temp_index + " to " + names.index + "!"};
    ProfileNames data;
    if (std::string trouble = data_trouble(read_profile_names(names.data, data), names);
        !trouble.empty())
        return RepairResult{255, std::move(trouble)};
    if (!data.exists && !platform::path_exists(names.index)) {
        (void)std::fputs("No profiles yet: nothing to repair.\n", out);
        return RepairResult{};
    }
    const std::string rebuilding =
        "Rebuilding " + names.index + " from " + names.data + " (" +
        count_text(static_cast<long long>(data.record_count()), "profile", "profiles") + ").\n";
    (void)std::fwrite(rebuilding.data(), 1, rebuilding.size(), out);

    // kz_user.d$$ first: a lone kz_user.i$$ would be taken for a passed commit.
    const int temp_data =
        platform::open_file(names.temp_data, platform::Access::write, platform::Create::truncate);
    if (temp_data < 0)
        return RepairResult{
            255, "Trouble creating temporary KZ user data file, " + names.temp_data + "!"};
    guard_new_pair(names);
    const std::int64_t whole = static_cast<std::int64_t>(data.record_count() * kUserProfileSize);
    if (!copy_records(names, whole, temp_data))
        return abandon(names, temp_data, new_pair_write_trouble(names));

    std::size_t written = 0;
    if (std::string trouble = write_new_index(names, data, written); !trouble.empty())
        return abandon(names, temp_data, std::move(trouble));
    report_duplicates_and_cut(out, data, whole);

    const PairReplacement replaced = put_new_pair_in_place(names, temp_data);
    if (replaced != PairReplacement::replaced)
        return RepairResult{
            255, replacement_trouble(replaced, names,
                                     "; the next start of kz_check, kz_udelp or kzp finishes it!")};
    const std::string done = "\nDone! " +
                             count_text(static_cast<long long>(written), "entry", "entries") +
                             " written, one for each name.\n";
    (void)std::fwrite(done.data(), 1, done.size(), out);
    return RepairResult{};
}

}  // namespace kz::check
