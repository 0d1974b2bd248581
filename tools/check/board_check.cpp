#include "tools/check/board_check.h"

#include <set>
#include <vector>

#include "common/area_file.h"
#include "common/area_record.h"
#include "common/count_text.h"
#include "common/user_profile.h"
#include "index/index_check.h"
#include "platform/file.h"
#include "tools/check/profile_records.h"

namespace kz::check {

namespace {

// The findings of a check, printed as they come. The report goes to standard output, which has
// nowhere to report its own failure: every write's result is cast away, here and below.
struct Findings {
    std::FILE* out;
    int profile_problems = 0;
    int area_problems = 0;

    void profile_problem(const std::string& text) {
        ++profile_problems;
        (void)std::fprintf(out, "Problem: %s\n", text.c_str());
    }
    void area_problem(const std::string& text) {
        ++area_problems;
        (void)std::fprintf(out, "Problem: %s\n", text.c_str());
    }
    void note(const std::string& text) { (void)std::fprintf(out, "Note: %s\n", text.c_str()); }
};

std::string quoted(const std::string& name) {
    return "'" + name + "'";
}

// Whether `position` is where a whole record of `data` starts.
bool is_record_position(const ProfileData& data, std::int32_t position) {
    return position >= 0 && position % static_cast<std::int32_t>(kUserProfileSize) == 0 &&
           static_cast<std::int64_t>(position) + static_cast<std::int64_t>(kUserProfileSize) <=
               data.length;
}

// Each entry against the record it leads to, and each name of the data file against its entry.
void compare_entries_and_records(const IndexCheck& index, const ProfileData& data,
                                 const std::map<std::string, NameRecords>& names,
                                 Findings& findings) {
    std::map<std::string, std::int32_t> entries;
    for (const auto& [key, position] : index.entries) {
        entries.emplace(key, position);
        if (!is_record_position(data, position)) {
            findings.profile_problem("the entry of " + quoted(key) + " leads to position " +
                                     std::to_string(position) + ", where no record is.");
            continue;
        }
        const std::string& holder =
            data.records[static_cast<std::size_t>(position) / kUserProfileSize].name;
        if (holder != key) {
            findings.profile_problem("the entry of " + quoted(key) + " leads to the record of " +
                                     quoted(holder) + " at " + std::to_string(position) + ".");
            continue;
        }
        const NameRecords& own = names.at(key);
        if (own.rightful != position)
            findings.profile_problem("the entry of " + quoted(key) + " names its record at " +
                                     std::to_string(position) + ", not its latest call at " +
                                     std::to_string(own.rightful) + ".");
    }
    for (const auto& [name, records] : names) {
        const auto entry = entries.find(name);
        if (entry == entries.end() || !is_record_position(data, entry->second) ||
            data.records[static_cast<std::size_t>(entry->second) / kUserProfileSize].name != name)
            findings.profile_problem("the record of " + quoted(name) + " at " +
                                     std::to_string(records.rightful) + " is named by no entry.");
    }
}

// The names kept in more than one record: the door uses the latest call's.
void note_duplicates(const std::map<std::string, NameRecords>& names, Findings& findings) {
    for (const auto& [name, records] : names) {
        if (records.positions.size() < 2) continue;
        findings.note(quoted(name) + " is in " + std::to_string(records.positions.size()) +
                      " records (" + positions_text(records.positions) +
                      "); its entry belongs to the latest call, at " +
                      std::to_string(records.rightful) + ".");
    }
}

// A file that exists and cannot be opened ends the check with its own error.
bool openable_or_missing(const std::string& path, bool& exists) {
    const int fd = platform::open_file(path, platform::Access::read, platform::Create::never);
    exists = fd != platform::kFileMissing;
    if (fd >= 0) (void)platform::close_file(fd);  // read only
    return fd >= 0 || fd == platform::kFileMissing;
}

// Finishes a replacement of the index that a purge left half done, and notes one that never
// got that far. False when the replacement cannot be finished: the check goes no further.
bool finish_replacement(const ProfileFileNames& names, Findings& findings) {
    switch (finish_interrupted_purge(names)) {
        case PurgeRecovery::nothing_to_do:
            break;
        case PurgeRecovery::finished:
            findings.note(
                "an interrupted replacement was finished: kz_user.i$$ is now "
                "kz_user.idx.");
            break;
        case PurgeRecovery::failed:
            findings.profile_problem(
                "kz_user.i$$ is to replace kz_user.idx but cannot be "
                "renamed; no program may use the profiles until it is.");
            return false;
    }
    if (platform::path_exists(names.temp_data) && platform::path_exists(names.temp_index))
        findings.note(
            "kz_user.d$$ and kz_user.i$$ are left from a replacement that never "
            "finished; the old files are in use, and the next replacement overwrites "
            "them.");
    return true;
}

// Reads kz_user.dat into `data` and finds whether kz_user.idx exists. False with `error` set
// when one cannot be opened or read.
bool read_profile_files(const ProfileFileNames& names, ProfileData& data, bool& index_exists,
                        std::string& error) {
    switch (read_profile_data(names.data, data)) {
        case DataRead::read:
            break;
        case DataRead::cannot_open:
            error = "Trouble opening KZ user data file, " + names.data + "!";
            return false;
        case DataRead::cannot_read:
            error = "Trouble reading KZ user data file, " + names.data + "!";
            return false;
        case DataRead::too_large:
            error = "KZ user data file too large to check, " + names.data + "!";
            return false;
    }
    if (!openable_or_missing(names.index, index_exists)) {
        error = "Trouble opening KZ user index file, " + names.index + "!";
        return false;
    }
    return true;
}

// A data file whose length is no whole number of records.
void note_cut_record(const ProfileData& data, Findings& findings) {
    const std::int64_t cut = data.length % static_cast<std::int64_t>(kUserProfileSize);
    if (cut != 0)
        findings.profile_problem("kz_user.dat is " + count_text(data.length, "byte", "bytes") +
                                 " long; its last " + count_text(cut, "byte", "bytes") +
                                 (cut == 1 ? " is" : " are") + " no whole record.");
}

// kz_user.idx, which exists, checked as a tree and then entry by entry against the records.
void check_index_against_records(const ProfileFileNames& names, const ProfileData& data,
                                 const std::map<std::string, NameRecords>& by_name,
                                 Findings& findings) {
    const IndexCheck index = check_index_file(names.index);
    if (!index.ok) {
        findings.profile_problem("kz_user.idx is damaged (" + index.problem +
                                 "); a door that meets the damage ends at once, and the "
                                 "entries cannot be compared with the records.");
        return;
    }
    (void)std::fprintf(findings.out, "kz_user.idx is sound: %zu entr%s, %d level%s.\n",
                       index.entries.size(), index.entries.size() == 1 ? "y" : "ies", index.depth,
                       index.depth == 1 ? "" : "s");
    compare_entries_and_records(index, data, by_name, findings);
}

// kz_user.dat and kz_user.idx. False with `error` set when one cannot be opened or read.
bool check_profiles(const ProfileFileNames& names, Findings& findings, std::string& error) {
    if (!finish_replacement(names, findings)) return true;
    ProfileData data;
    bool index_exists = false;
    if (!read_profile_files(names, data, index_exists, error)) return false;
    (void)std::fprintf(findings.out, "Checking %s (%zu profile%s) and %s.\n", names.data.c_str(),
                       data.records.size(), data.records.size() == 1 ? "" : "s",
                       names.index.c_str());
    if (!data.exists && !index_exists) {
        findings.note("no profiles yet: neither file exists.");
        return true;
    }
    const std::map<std::string, NameRecords> by_name = records_by_name(data);
    note_cut_record(data, findings);
    if (index_exists) {
        check_index_against_records(names, data, by_name, findings);
    } else if (!data.records.empty()) {
        findings.profile_problem(
            "kz_user.idx is missing; the door would start a new one "
            "and find none of the " +
            count_text(static_cast<long long>(data.records.size()), "profile", "profiles") + ".");
    }
    note_duplicates(by_name, findings);
    return true;
}

// The last-read files of an area's directory whose length ends inside a slot.
void check_last_read_files(const std::vector<std::string>& area_paths, Findings& findings) {
    std::set<std::string> seen;
    for (const std::string& path : area_paths) {
        // The door's names: LASTREAD.BBS for every slot but 0, LASTREAD for slot 0.
        for (const char* file : {"LASTREAD.BBS", "LASTREAD"}) {
            const std::string name = path + file;
            if (!seen.insert(name).second) continue;
            const int fd =
                platform::open_file(name, platform::Access::read, platform::Create::never);
            if (fd < 0) continue;
            const std::int64_t length = platform::file_length(fd);
            (void)platform::close_file(fd);  // read only
            if (length > 0 && length % 2 != 0)
                findings.note(name + " is " + std::to_string(length) +
                              " bytes long; its last slot is cut short, so that caller reads 0 "
                              "until the door writes the slot.");
        }
    }
}

// kz_area.dat and the last-read files of its areas. False with `error` set when the file
// exists and cannot be opened.
bool check_areas(const std::string& area_file, Findings& findings, std::string& error) {
    const int fd = open_area_file(area_file);
    if (fd == platform::kFileMissing) {
        (void)std::fprintf(findings.out, "Checking %s.\n", area_file.c_str());
        findings.area_problem("kz_area.dat is missing; the door ends at every call.");
        return true;
    }
    if (fd < 0) {
        error = "Trouble opening KZ's area file, " + area_file + "!";
        return false;
    }
    const std::int64_t length = platform::file_length(fd);
    std::vector<std::string> paths;
    std::int64_t records = 0;
    std::vector<std::int64_t> unreadable;
    for_each_area_record(
        fd,
        [&](const AreaRecord& record, std::int32_t) {
            ++records;
            paths.push_back(record.path);
            return true;
        },
        [&] {
            // Records are met in file order: each is either handed over or reported.
            unreadable.push_back((records + static_cast<std::int64_t>(unreadable.size())) *
                                 static_cast<std::int64_t>(kAreaRecordSize));
        });
    (void)std::fprintf(findings.out, "Checking %s (%lld area%s).\n", area_file.c_str(),
                       static_cast<long long>(records), records == 1 ? "" : "s");
    for (const std::int64_t at : unreadable)
        findings.area_problem("kz_area.dat: the record at " + std::to_string(at) +
                              " cannot be read.");
    const std::int64_t cut = length % static_cast<std::int64_t>(kAreaRecordSize);
    if (length > 0 && cut != 0)
        findings.area_problem("kz_area.dat is " + count_text(length, "byte", "bytes") +
                              " long; its last " + count_text(cut, "byte", "bytes") +
                              (cut == 1 ? " is" : " are") + " no whole record.");
    check_last_read_files(paths, findings);
    return true;
}

}  // namespace

CheckResult check_board(const ProfileFileNames& names, const std::string& area_file,
                        std::FILE* out) {
    Findings findings{out};
    std::string error;
    if (!check_profiles(names, findings, error) || !check_areas(area_file, findings, error))
        return CheckResult{255, error};
    const int problems = findings.profile_problems + findings.area_problems;
    if (problems == 0) {
        (void)std::fputs("\nEverything is sound.\n", out);
        return CheckResult{};
    }
    (void)std::fprintf(out, "\n%d problem%s found.\n", problems, problems == 1 ? "" : "s");
    if (findings.profile_problems > 0)
        (void)std::fputs("\"kz_check --repair\" rebuilds kz_user.idx from kz_user.dat.\n", out);
    if (findings.area_problems > 0)
        (void)std::fputs("kz_area makes kz_area.dat again from the BBS's AREA.DAT.\n", out);
    return CheckResult{1, {}};
}

}  // namespace kz::check
