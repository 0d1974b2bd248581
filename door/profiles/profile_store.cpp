#include "door/profiles/profile_store.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string>

#include "common/profile_files.h"
#include "door/areas/area_table.h"
#include "door/line/caller_io.h"
#include "door/profiles/profile_lock.h"
#include "door/profiles/profile_search.h"
#include "door/run/call_log.h"
#include "door/run/exit_path.h"
#include "index/index.h"
#include "platform/clock.h"
#include "platform/file.h"

namespace kz::door {

namespace {

constexpr int kNoDuplicates = 0;

// What opening the profile works on: the call's profile, the profile files, the caller's name
// and the line the problems are told on.
struct ProfileCall {
    ProfileState& profile;
    const RunPaths& paths;
    const std::string& user_name;
    CallerLine& line;
};

// Lets go of kz.sem. One that cannot be removed is told to the sysop: it stays behind, and
// every later door takes it for a dead door's and removes it (or cannot either).
void let_go_of_lock(ProfileCall& call) {
    if (!release_lock())
        put_console_text(call.line,
                         "! Trouble removing the lock file " + call.paths.lock_path + ".\n");
}

// Ends the call with a problem report. A lock this door holds goes first, so that other
// nodes are not kept waiting while the caller reads the report.
[[noreturn]] void end_with_problem(ProfileCall& call, const char* text, int code) {
    if (lock_held()) let_go_of_lock(call);
    report_problem(call.line, text);
    end_run(call.line.console, call.line.ansi, code);
}

// The profile pair as the door names it, from its own paths.
ProfileFileNames door_profile_names(const RunPaths& paths) {
    ProfileFileNames names = profile_file_names(paths.program_directory);
    names.data = paths.user_data_path;
    names.index = paths.user_index_path;
    return names;
}

// A full disk ends every call at the lock, with the caller told only of trouble with the user
// data file: the sysop learns the cause on the console and in the call log.
void tell_disk_full(ProfileCall& call) {
    const std::string what = "disk is full: the lock file " +
                             platform::absolute_host_path(call.paths.lock_path) +
                             " cannot be written";
    put_console_text(call.line, "! The " + what + ".\r\n");
    tell_call_end(call.line, "exit code " + std::to_string(kExitLockFailed) + ", the " + what);
}

// Takes the call's activity hold, then kz.sem, waiting while a maintenance run holds the board
// or another node holds the lock: both waits together within one bound. The waits are counted
// in the time slept, so a test clock makes them cost nothing. Each try opens the files by name
// again, so a door that waited for a purge sees the files the purge put in place.
void acquire_lock(ProfileCall& call, const ProfileFileNames& names) {
    constexpr int kPatienceMs = kLockWaits * kLockWaitMs;
    for (int waited_ms = 0;; waited_ms += kLockPollMs) {
        const CallHoldResult hold = hold_board_for_call(names, call.profile.board_hold);
        if (hold == CallHoldResult::failed) {
            put_console_text(
                call.line, "! Trouble holding the activity file " + board_hold_path(names) + ".\n");
            end_with_problem(call, kLockAccessText, kExitLockFailed);
        }
        if (hold == CallHoldResult::held) {
            const LockResult result = take_lock(call.paths.lock_path);
            if (result == LockResult::taken) return;
            if (result == LockResult::disk_full) tell_disk_full(call);
            if (result == LockResult::failed || result == LockResult::disk_full)
                end_with_problem(call, kLockAccessText, kExitLockFailed);
        }
        if (waited_ms >= kPatienceMs) end_with_problem(call, kLockSharingText, kExitLockHeld);
        platform::sleep_ms(kLockPollMs);
    }
}

// Opens the index, creating it only when it does not exist. Any other failure is left to the
// index library's open, which ends the program with its error line.
void open_index(const std::string& path, IndexFile& index) {
    const int fd = platform::open_file(path, platform::Access::read, platform::Create::never);
    if (fd == platform::kFileMissing) {
        (void)index_create(path, index, kNoDuplicates);  // 1 or a fatal end
        return;
    }
    if (fd >= 0) (void)platform::close_file(fd);   // read only
    (void)index_open(path, index, kNoDuplicates);  // 1 or a fatal end
}

// Makes sure the profile file exists, creating it empty only when it does not. False when it
// exists but cannot be opened (or cannot be created).
bool data_file_ready(const std::string& path) {
    int fd = platform::open_file(path, platform::Access::read, platform::Create::never);
    if (fd == platform::kFileMissing)
        fd = platform::open_file(path, platform::Access::read_write, platform::Create::if_missing);
    if (fd < 0) return false;
    (void)platform::close_file(fd);  // nothing written to lose
    return true;
}

// Appends the new profile as a whole record and returns its position, or -1 when it could not
// be written whole (the file is then cut back to its old length). A file that does not end on
// a whole record (a crash during an append) gets the new record at the next whole position,
// so every record stays where a pass over whole records finds it.
std::int32_t append_profile(const std::string& path, const UserProfile& profile) {
    const int fd = platform::open_file(path, platform::Access::write, platform::Create::never);
    if (fd < 0) return -1;
    const std::int64_t end = platform::seek_end(fd);
    const auto record = static_cast<std::int64_t>(kUserProfileSize);
    const std::int64_t position = end < 0 ? -1 : (end + record - 1) / record * record;
    std::array<std::uint8_t, kUserProfileSize> bytes{};
    encode_user_profile(profile, bytes);
    // A position must fit the index's signed 32-bit record numbers.
    const bool fits =
        position >= 0 && position <= std::numeric_limits<std::int32_t>::max() - record;
    bool written =
        fits && platform::seek_file(fd, position) == position &&
        platform::write_file(fd, bytes.data(), bytes.size()) == static_cast<long>(bytes.size());
    if (!written && end >= 0) (void)platform::truncate_file(fd, end);  // see remove_appended_record
    if (platform::close_file(fd) != 0) written = false;
    return written ? static_cast<std::int32_t>(position) : -1;
}

// Cuts the profile file back to `position`, where append_profile has just put a record. A
// record that stays for want of the cut risks nothing: it has no index entry, the door never
// finds it, and the purge copies it along without one.
void remove_appended_record(const std::string& path, std::int32_t position) {
    const int fd = platform::open_file(path, platform::Access::write, platform::Create::never);
    if (fd < 0) return;
    (void)platform::truncate_file(fd, position);  // a record left risks nothing (above)
    (void)platform::close_file(fd);               // as the cut
}

// The caller's name as the records hold it.
std::string record_name(const ProfileCall& call) {
    return call.user_name.substr(0, kCallerNameWidth - 1);
}

// Takes `stored`, the caller's own record at `position`, as the call's profile.
void use_record(ProfileState& state, std::int32_t position, const UserProfile& stored) {
    state.profile_position = position;
    state.profile = stored;
    state.has_record = true;
    count_selections(state);
}

// A new profile kept in memory only: nothing of this call is saved.
void use_unsaved_profile(ProfileCall& call) {
    ProfileState& state = call.profile;
    new_profile(state, call.user_name, static_cast<std::int32_t>(platform::now_seconds()));
    state.has_record = false;
}

// The stored profile at `position` when the record there is the caller's. False for a record
// that cannot be read or holds another caller's name (an index entry left pointing past the
// end of a cut-back data file meets the next newcomer's record there, and taking it would put
// two callers on one record).
bool use_stored_profile(ProfileCall& call, std::int32_t position) {
    UserProfile stored;
    if (load_profile(call.paths.user_data_path, position, stored) != 1 ||
        stored.caller_name != record_name(call))
        return false;
    use_record(call.profile, position, stored);
    return true;
}

// Tells the sysop, on the console and in the call log, what the index did wrong and what the
// data file's search made of it; `entry_position` is where the index led (-1: no entry).
void tell_index_misses(ProfileCall& call, std::int32_t entry_position, const RecordSearch& search) {
    const std::string name = "'" + call.user_name + "'";
    const std::string& data = call.paths.user_data_path;
    std::string text = entry_position < 0 ? "The KZ user index has no entry for " + name
                                          : "The KZ user index leads " + name + " to " +
                                                std::to_string(entry_position) +
                                                ", which is not the caller's record";
    switch (search.outcome) {
        case RecordSearchOutcome::found:
            text += ", but " + data + " holds the caller's record at " +
                    std::to_string(search.position) + ": this call uses it.";
            break;
        case RecordSearchOutcome::absent:
            text += ", and " + data + " holds none: this call's settings are not kept.";
            break;
        case RecordSearchOutcome::unfinished:
            text += ", and " + data + " could not be searched for the caller within " +
                    std::to_string(kSearchSeconds) + " seconds: this call's settings are not kept.";
            break;
        case RecordSearchOutcome::unreadable:
            text += ", and " + data +
                    " could not be read to search for the caller: this call's settings are not "
                    "kept.";
            break;
    }
    text += " Run kz_check --repair!";
    put_console_text(call.line, "\r\n! " + text + "\r\n");
    if (call.line.call_log != nullptr) log_sysop_problem(*call.line.call_log, text);
}

// The caller's record looked for in the data file itself, for a caller the index misses
// (`entry_position` as for tell_index_misses). Returns whether the call is settled: the record
// found and used, or a profile that is not saved because the search could not say that the
// caller has none. False when the whole file holds no record of the caller.
bool search_data_file(ProfileCall& call, std::int32_t entry_position) {
    const RecordSearch search = find_record_by_name(call.paths.user_data_path, record_name(call),
                                                    platform::now_seconds() + kSearchSeconds);
    if (search.outcome == RecordSearchOutcome::absent && entry_position < 0) return false;
    if (search.outcome == RecordSearchOutcome::found) {
        use_record(call.profile, search.position, search.profile);
    } else {
        use_unsaved_profile(call);
    }
    tell_index_misses(call, entry_position, search);
    return true;
}

}  // namespace

void open_profile(ProfileState& state, const RunPaths& paths, const std::string& user_name,
                  CallerLine& line) {
    ProfileCall call{state, paths, user_name, line};
    const ProfileFileNames names = door_profile_names(call.paths);
    acquire_lock(call, names);

    // Before anything reads the pair: a purge interrupted after its new data file was put in
    // place still has its new index beside it.
    if (finish_interrupted_purge(names) == PurgeRecovery::failed)
        end_with_problem(call, kLockAccessText, kExitLockFailed);

    IndexFile index;
    open_index(call.paths.user_index_path, index);
    if (!data_file_ready(call.paths.user_data_path)) {
        index_close(index);
        end_with_problem(call, kLockAccessText, kExitLockFailed);
    }

    IndexEntry entry{};
    // A caller's name (at most 35 characters, no NUL) always fits.
    (void)set_entry_key(entry, user_name);
    if (index_find(entry, index) == 1) {
        // An entry that leads elsewhere: the caller's record may still be in the file.
        if (!use_stored_profile(call, entry.record)) (void)search_data_file(call, entry.record);
    } else if (!search_data_file(call, -1)) {
        // Not in the index, and no record of the name in the whole file: a first-time caller.
        new_profile(state, user_name, static_cast<std::int32_t>(platform::now_seconds()));
        const std::int32_t position = append_profile(call.paths.user_data_path, state.profile);
        if (position < 0) {
            index_close(index);
            end_with_problem(call, kLockAccessText, kExitLockFailed);
        }
        entry = IndexEntry{};
        (void)set_entry_key(entry, user_name);  // fits, as above
        entry.record = position;
        if (index_insert(entry, index) == 1) {
            state.profile_position = position;
            state.has_record = true;
        } else {
            // The index cannot take another key (it would need a ninth level). The record
            // goes again, so that no unindexed copy is left for the next call to duplicate;
            // this call goes on with the profile in memory.
            remove_appended_record(call.paths.user_data_path, position);
            state.has_record = false;
            put_console_text(call.line, kIndexFullText);
        }
    }
    index_close(index);
    let_go_of_lock(call);
}

std::string record_moved_console_text(std::string_view caller_name, std::int32_t position) {
    return "\r\n! The KZ user data record of '" + std::string(caller_name) + "' at " +
           std::to_string(position) +
           " holds another name now; no save of this call is written."
           "\r\n";
}

int save_profile(ProfileState& state, const std::string& data_path, CallerLine& line) {
    sort_selections(state);
    if (!state.has_record) return 0;
    const int fd =
        platform::open_file(data_path, platform::Access::read_write, platform::Create::never);
    if (fd < 0) return 0;
    // The record at the position must still be this caller's: a file put back from a backup or
    // edited by hand may hold another caller there now, whom the write would wipe out.
    std::array<std::uint8_t, kUserProfileSize> bytes{};
    const bool ours =
        platform::read_file_at(fd, state.profile_position, bytes.data(), kCallerNameWidth) ==
            static_cast<long>(kCallerNameWidth) &&
        profile_key_from_record(ConstByteSpan(bytes.data(), bytes.size())) ==
            state.profile.caller_name;
    if (!ours) {
        (void)platform::close_file(fd);  // nothing was written through it
        state.has_record = false;
        put_console_text(
            line, record_moved_console_text(state.profile.caller_name, state.profile_position));
        report_problem(line, kRecordMovedText);
        return -1;
    }
    encode_user_profile(state.profile, bytes);
    const bool written =
        platform::seek_file(fd, state.profile_position) == state.profile_position &&
        platform::write_file(fd, bytes.data(), bytes.size()) == static_cast<long>(bytes.size());
    const bool closed = platform::close_file(fd) == 0;
    return written && closed ? 1 : 0;
}

int stamp_profile(ProfileState& state, const std::string& data_path, CallerLine& line) {
    state.profile.last_call = static_cast<std::int32_t>(platform::now_seconds());
    const int saved = save_profile(state, data_path, line);
    if (saved != 1) put_console_text(line, kStampFailedText);
    return saved;
}

int load_profile(std::string_view data_path, std::int32_t position, UserProfile& profile) {
    // Records stand at whole multiples of their size; any other position is a damaged index
    // entry, and a save there would write over two callers' records.
    if (position < 0 || position % static_cast<std::int32_t>(kUserProfileSize) != 0) return 0;
    const int fd = platform::open_file(data_path, platform::Access::read, platform::Create::never);
    if (fd < 0) return 0;
    std::array<std::uint8_t, kUserProfileSize> bytes{};
    const bool read =
        platform::seek_file(fd, position) == position &&
        platform::read_file(fd, bytes.data(), bytes.size()) == static_cast<long>(bytes.size());
    (void)platform::close_file(fd);  // read only: a failed close loses nothing
    if (!read) return 0;
    profile = decode_user_profile(bytes);
    return 1;
}

void new_profile(ProfileState& state, std::string_view user_name, std::int32_t now) {
    state.profile = UserProfile{};
    for (AreaSelection& slot : state.profile.selections) slot = AreaSelection{"", kSelectEmpty};
    state.profile.caller_name = std::string(user_name.substr(0, kCallerNameWidth - 1));
    state.profile.last_call = now;
    state.profile.packer_index = 0;
    state.profile.protocol_index = 0;
    state.selection_count = 0;
}

void count_selections(ProfileState& state) {
    const auto& slots = state.profile.selections;
    const auto first_empty = std::find_if(
        slots.begin(), slots.end(), [](const AreaSelection& s) { return s.kind == kSelectEmpty; });
    state.selection_count = static_cast<std::int16_t>(first_empty - slots.begin());
}

void sort_selections(ProfileState& state) {
    const auto count = static_cast<std::size_t>(
        std::clamp<int>(state.selection_count, 0, static_cast<int>(kSelectionSlots)));
    auto& slots = state.profile.selections;
    // Whole names in unsigned byte order. compare_selections calls a name equal to the names
    // it begins, which is no order a sort may be given; on the two-character names the slots
    // hold the two agree.
    std::sort(
        slots.begin(), slots.begin() + static_cast<std::ptrdiff_t>(count),
        [](const AreaSelection& a, const AreaSelection& b) { return a.area_name < b.area_name; });
}

int compare_selections(const AreaSelection& a, const AreaSelection& b) {
    return compare_area_names(a.area_name, b.area_name);
}

}  // namespace kz::door
