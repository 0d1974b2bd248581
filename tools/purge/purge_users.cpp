#include "tools/purge/purge_users.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include "common/le_codec.h"
#include "common/profile_replacement.h"
#include "common/replacement_trouble.h"
#include "common/user_profile.h"
#include "index/index.h"
#include "index/index_build.h"
#include "platform/file.h"
#include "tools/purge/day_count.h"
#include "tools/purge/kept_names.h"

namespace kz::purge {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
// Records are read and written this many at a time.
constexpr std::size_t kRecordsPerChunk = 256;
constexpr std::size_t kChunkBytes = kRecordsPerChunk * kUserProfileSize;
constexpr auto kRecordSize = static_cast<std::int64_t>(kUserProfileSize);

// The open files of one copy pass.
struct CopyPass {
    const ProfileFileNames& names;
    IndexFile old_index{};
    IndexBuilder new_index{};
    KeptNames kept{};  // the kept callers' names, for the new index once all are copied
    int data = -1;
    int temp_data = -1;
    std::vector<std::uint8_t> pending_output{};  // kept records not yet written to kz_user.d$$
    std::int64_t new_length = 0;                 // kz_user.d$$'s length once they are
    std::int64_t old_position = 0;               // the current record's place in kz_user.dat
    bool removed_any = false;
};

// Writes the kept records gathered so far; false on a write failure.
bool flush_output(CopyPass& pass) {
    if (pass.pending_output.empty()) return true;
    const long put = platform::write_file(pass.temp_data, pass.pending_output.data(),
                                          pass.pending_output.size());
    pass.pending_output.clear();
    return put >= 0;
}

// Ends a pass that failed before the commit: everything closed, the temporary files removed.
PurgeResult abandon(CopyPass& pass, std::string message) {
    index_build_abandon(pass.new_index);
    index_close(pass.old_index);
    (void)platform::close_file(pass.data);                                // read only
    if (pass.temp_data >= 0) (void)platform::close_file(pass.temp_data);  // abandoned
    remove_new_pair(pass.names);
    forget_new_pair_guard();
    return PurgeResult{255, std::move(message)};
}

enum class RecordOutcome { done, too_large, unindexable };

// One record: kept (appended to the new data file, its name noted for the index) or removed
// (reported).
// too_large: the new data file would outgrow 32-bit positions; unindexable: the index refused
// the name.
RecordOutcome purge_record(CopyPass& pass, ConstByteSpan record, std::int64_t cut_off,
                           std::int64_t max_age, std::FILE* out) {
    const std::int64_t age = cut_off - profile_last_call(record);
    const std::string_view name = profile_key_in_record(record);
    if (age >= max_age) {
        pass.removed_any = true;
        // "Removing '%s', from KZ user database.\n", put together here and written in one
        // call without a format: a purge prints it for every removed caller.
        constexpr std::string_view kBefore = "Removing '";
        constexpr std::string_view kAfter = "', from KZ user database.\n";
        char text[kBefore.size() + kCallerNameWidth + kAfter.size()];
        const std::size_t shown = std::min(name.size(), std::size_t{kCallerNameWidth});
        std::memcpy(text, kBefore.data(), kBefore.size());
        std::memcpy(text + kBefore.size(), name.data(), shown);
        std::memcpy(text + kBefore.size() + shown, kAfter.data(), kAfter.size());
        // The report on standard output: nowhere to report its own failure.
        (void)std::fwrite(text, 1, kBefore.size() + shown + kAfter.size(), out);
        return RecordOutcome::done;
    }
    const std::int64_t position =
        pass.new_length + static_cast<std::int64_t>(pass.pending_output.size());
    if (position > std::numeric_limits<std::int32_t>::max()) return RecordOutcome::too_large;
    IndexEntry entry{};
    // A name read from the 36-byte field always fits a key.
    if (!set_entry_key(entry, name)) return RecordOutcome::unindexable;
    // Past 32 bits no old index entry can name the record: any number that large tells so.
    const std::int64_t old_record = pass.old_position / kRecordSize;
    add_kept_name(pass.kept, name,
                  static_cast<std::uint32_t>(std::min<std::int64_t>(
                      old_record, std::numeric_limits<std::uint32_t>::max())));
    pass.pending_output.insert(pass.pending_output.end(), record.begin(), record.end());
    return RecordOutcome::done;
}

// Opens the old pair and creates the new one. False with `failure` set when a file cannot be
// opened or created (everything opened so far is closed again); an index that cannot be
// opened or created ends the program in the index library.
bool open_pass(CopyPass& pass, PurgeResult& failure) {
    const ProfileFileNames& names = pass.names;
    index_open(names.index, pass.old_index, 0);
    pass.data = platform::open_file(names.data, platform::Access::read, platform::Create::never);
    if (pass.data < 0) {
        index_close(pass.old_index);
        failure = PurgeResult{255, "Trouble opening KZ user data file, " + names.data + "!"};
        return false;
    }
    pass.temp_data =
        platform::open_file(names.temp_data, platform::Access::write, platform::Create::truncate);
    if (pass.temp_data < 0) {
        index_close(pass.old_index);
        (void)platform::close_file(pass.data);  // read only
        failure = PurgeResult{
            255, "Trouble creating temporary KZ user data file, " + names.temp_data + "!"};
        return false;
    }
    guard_new_pair(names);
    index_build_begin(names.temp_index, pass.new_index);
    return true;
}

// The message for a record that purge_record could not copy; empty for one it handled.
std::string record_trouble(RecordOutcome outcome, const ProfileFileNames& names,
                           ConstByteSpan record) {
    switch (outcome) {
        case RecordOutcome::done:
            break;
        case RecordOutcome::too_large:
            return "KZ user data file too large to pack, " + names.data + "!";
        case RecordOutcome::unindexable:
            return "Trouble adding '" + profile_key_from_record(record) +
                   "' to the new KZ user index!";
    }
    return {};
}

// Copies every whole record of kz_user.dat that stays into kz_user.d$$ and the new index.
// Returns an empty message after the last whole record (a shorter piece behind it is
// dropped), or the message of the failure that stopped the copy.
std::string copy_records(CopyPass& pass, std::int64_t cut_off, std::int64_t max_age,
                         std::FILE* out) {
    std::vector<std::uint8_t> chunk(kChunkBytes);
    pass.pending_output.reserve(kChunkBytes);
    for (;;) {
        const long got = platform::read_file(pass.data, chunk.data(), chunk.size());
        if (got < 0) return "Trouble reading KZ user data area file while packing!";
        const std::size_t whole_records = static_cast<std::size_t>(got) / kUserProfileSize;
        for (std::size_t i = 0; i < whole_records; ++i) {
            const ConstByteSpan record(chunk.data() + i * kUserProfileSize, kUserProfileSize);
            const RecordOutcome outcome = purge_record(pass, record, cut_off, max_age, out);
            pass.old_position += static_cast<std::int64_t>(kUserProfileSize);
            std::string trouble = record_trouble(outcome, pass.names, record);
            if (!trouble.empty()) return trouble;
        }
        pass.new_length += static_cast<std::int64_t>(pass.pending_output.size());
        if (!flush_output(pass)) return new_pair_write_trouble(pass.names);
        // A short read is the end of the file.
        if (static_cast<std::size_t>(got) < chunk.size()) return {};
    }
}

// Which of the kept records of one name, `group` (in file order), keeps the entry. A door that
// died after appending a first-time caller's record and before its index reached the disk
// leaves that record unindexed, and the caller's next call appends another one, which the
// index names. The record the old index names keeps the entry, so that the caller keeps the
// profile the door has been using; without one, the first. Only for such names is the old
// index read.
const KeptName& rightful(CopyPass& pass, const KeptName* group, std::size_t count) {
    if (count == 1) return group[0];
    IndexEntry found{};
    // The name came through set_entry_key already.
    (void)set_entry_key(found, pass.kept.name(group[0].kept));
    if (index_find(found, pass.old_index) != 1) return group[0];
    for (std::size_t i = 0; i < count; ++i)
        if (static_cast<std::int64_t>(group[i].old_record) * kRecordSize == found.record)
            return group[i];
    return group[0];
}

// Writes kz_user.i$$: one entry for each kept name, in key order, leading to its record in
// kz_user.d$$. Returns the message of a failure; empty when the index was written and closed.
std::string write_new_index(CopyPass& pass) {
    sort_kept_names(pass.kept);
    const std::vector<KeptName>& names = pass.kept.names;
    for (std::size_t at = 0; at < names.size();) {
        std::size_t end = at + 1;
        while (end < names.size() && same_name(pass.kept, names[at], names[end])) ++end;
        const KeptName& chosen = rightful(pass, names.data() + at, end - at);
        // Positions were checked to fit 32 bits as the records were copied.
        const auto position = static_cast<std::int32_t>(std::int64_t{chosen.kept} * kRecordSize);
        const std::string_view name = pass.kept.name(chosen.kept);
        // The names ascend and each fits a key: a refusal would be the builder's fault.
        if (index_build_add(pass.new_index, name, position) != 1)
            return "Trouble adding '" + std::string(name) + "' to the new KZ user index!";
        at = end;
    }
    if (index_build_finish(pass.new_index) != 1) return "Trouble writing the new KZ user index!";
    return {};
}

// Closes the old index and kz_user.dat; kz_user.d$$ stays open for its flush.
void close_all_but_temp_data(CopyPass& pass) {
    index_close(pass.old_index);
    (void)platform::close_file(pass.data);  // read only
    pass.data = -1;
}

// Nothing was removed: the new pair goes and the old one stays as it was.
void discard_new_pair(CopyPass& pass) {
    index_build_abandon(pass.new_index);         // the new pair goes
    (void)platform::close_file(pass.temp_data);  // the new pair goes
    pass.temp_data = -1;
    remove_new_pair(pass.names);
    forget_new_pair_guard();
}

// Flushes both new files to the disk and puts them in place of the old pair: kz_user.d$$
// over kz_user.dat (the commit point), then kz_user.i$$ over kz_user.idx. Returns the
// result of the run.
PurgeResult replace_old_pair(CopyPass& pass) {
    const ProfileFileNames& names = pass.names;
    const PairReplacement replaced = put_new_pair_in_place(names, pass.temp_data);
    pass.temp_data = -1;
    if (replaced != PairReplacement::replaced)
        return PurgeResult{
            255, replacement_trouble(replaced, names, "; the next run of this tool finishes it!")};
    return PurgeResult{};
}

}  // namespace

PurgeResult purge_users(const ProfileFileNames& names, int days, platform::TimeSeconds now,
                        std::FILE* out) {
    assert(days >= 0 && days <= kMaxDayCount);
    if (finish_interrupted_purge(names) == PurgeRecovery::failed)
        return PurgeResult{255, "Trouble finishing the last purge: cannot rename " +
                                    names.temp_index + " to " + names.index + "!"};

    const int probe =
        platform::open_file(names.index, platform::Access::read, platform::Create::never);
    if (probe < 0) {
        // The report on standard output: nowhere to report its own failure.
        (void)std::fputs("\nUser index file empty or non-existant, nothing to do.\n", out);
        return PurgeResult{};
    }
    (void)platform::close_file(probe);  // read only

    CopyPass pass{names};
    PurgeResult failure;
    if (!open_pass(pass, failure)) return failure;

    const std::int64_t cut_off = platform::end_of_local_day(now);
    const std::int64_t max_age = days * kSecondsPerDay;
    // The report on standard output: nowhere to report its own failure.
    (void)std::fprintf(out, "Removing accounts older than %d days.\n\n", days);
    std::string trouble = copy_records(pass, cut_off, max_age, out);
    if (!trouble.empty()) return abandon(pass, std::move(trouble));
    if (!pass.removed_any) {
        close_all_but_temp_data(pass);
        discard_new_pair(pass);
        // The report on standard output: nowhere to report its own failure.
        (void)std::fprintf(
            out, "\nWow! Everyone's been taking their roll-calls for the last %d days.\n", days);
        return PurgeResult{};
    }
    trouble = write_new_index(pass);
    if (!trouble.empty()) return abandon(pass, std::move(trouble));
    close_all_but_temp_data(pass);
    PurgeResult replaced = replace_old_pair(pass);
    // The report on standard output: nowhere to report its own failure.
    if (replaced.exit_code == 0) (void)std::fputs("\nDone!\n", out);
    return replaced;
}

}  // namespace kz::purge
