#include "tools/check/board_check.h"

#include <set>
#include <string_view>
#include <vector>

#include "bbs/jam_base.h"
#include "bbs/jam_records.h"
#include "common/area_file.h"
#include "common/area_record.h"
#include "common/count_text.h"
#include "common/user_profile.h"
#include "index/index_check.h"
#include "platform/file.h"
#include "tools/check/profile_names.h"

namespace kz::check {

namespace {

// The findings of a check, printed as they come. The report goes to standard output, which has
// nowhere to report its own failure: every write's result is cast away, here and below.
struct Findings {
    std::FILE* out;
    int profile_problems = 0;
    int area_problems = 0;
    int base_problems = 0;

    void profile_problem(const std::string& text) {
        ++profile_problems;
        (void)std::fprintf(out, "Problem: %s\n", text.c_str());
    }
    void area_problem(const std::string& text) {
        ++area_problems;
        (void)std::fprintf(out, "Problem: %s\n", text.c_str());
    }
    void base_problem(const std::string& text) {
        ++base_problems;
        (void)std::fprintf(out, "Problem: %s\n", text.c_str());
    }
    void note(const std::string& text) { (void)std::fprintf(out, "Note: %s\n", text.c_str()); }
};

std::string quoted(std::string_view name) {
    // Built by appending, not joined with "'" +: GCC 12's optimiser takes the join for an
    // overlapping copy (a false -Wrestrict in an optimised build).
    std::string text;
    text.reserve(name.size() + 2);
    text.push_back('\'');
    text.append(name);
    text.push_back('\'');
    return text;
}

// Whether `position` is where a whole record of `data` starts.
bool is_record_position(const ProfileNames& data, std::int32_t position) {
    return position >= 0 && position % static_cast<std::int32_t>(kUserProfileSize) == 0 &&
           static_cast<std::int64_t>(position) + static_cast<std::int64_t>(kUserProfileSize) <=
               data.length;
}

// The problem lines of the entries kept until the index is known to be sound: beyond this
// many bytes (some ten thousand lines) they are given up, and the index is walked again once
// it has proved sound, printing them as they come.
constexpr std::size_t kKeptProblemBytes = std::size_t{1} << 20;

// Each entry of the index against the record it leads to and against its name's records.
// The entries come in key order, strictly ascending, and the names are walked beside them in
// the same order, so each name is met once. The lines go to `print` as they come when it is
// given; otherwise they are kept (up to kKeptProblemBytes) for printing once the whole index
// has proved sound.
class EntryComparison {
  public:
    EntryComparison(const ProfileNames& data, Findings* print)
        : data_(data), print_(print), named_(data.order.size(), false) {
        have_group_ = name_group_at(data_, 0, group_);
    }

    void compare(std::string_view key, std::int32_t position) {
        if (!is_record_position(data_, position)) {
            problem("the entry of " + quoted(key) + " leads to position " +
                    std::to_string(position) + ", where no record is.");
            return;
        }
        while (have_group_ && group_.name < key)
            have_group_ = name_group_at(data_, group_.end, group_);
        const auto record =
            static_cast<std::uint32_t>(static_cast<std::size_t>(position) / kUserProfileSize);
        if (!(have_group_ && group_.name == key && in_group(record))) {
            problem("the entry of " + quoted(key) + " leads to the record of " +
                    quoted(record_name(data_, record)) + " at " + std::to_string(position) + ".");
            return;
        }
        named_[group_.begin] = true;
        if (group_.rightful != position)
            problem("the entry of " + quoted(key) + " names its record at " +
                    std::to_string(position) + ", not its latest call at " +
                    std::to_string(group_.rightful) + ".");
    }

    // Whether an entry led to the name starting at data.order[begin] and to one of its records.
    bool named(std::size_t begin) const { return named_[begin]; }
    // The lines kept, when none had to be given up.
    bool kept_all() const { return !gave_up_; }
    const std::vector<std::string>& kept() const { return kept_; }

  private:
    bool in_group(std::uint32_t record) const {
        for (std::size_t i = group_.begin; i < group_.end; ++i)
            if (data_.order[i].record == record) return true;
        return false;
    }
    void problem(std::string text) {
        if (print_ != nullptr) {
            print_->profile_problem(text);
        } else if (kept_bytes_ + text.size() <= kKeptProblemBytes) {
            kept_bytes_ += text.size();
            kept_.push_back(std::move(text));
        } else {
            gave_up_ = true;
        }
    }

    const ProfileNames& data_;
    Findings* print_;
    NameGroup group_;
    bool have_group_ = false;
    std::vector<bool> named_;  // by place in data.order, at the first record of each name
    std::vector<std::string> kept_;
    std::size_t kept_bytes_ = 0;
    bool gave_up_ = false;
};

// The names kept in more than one record: the door uses the latest call's.
void note_duplicates(const ProfileNames& data, Findings& findings) {
    NameGroup group;
    for (std::size_t at = 0; name_group_at(data, at, group); at = group.end) {
        if (group.count() < 2) continue;
        findings.note(quoted(group.name) + " is in " + std::to_string(group.count()) +
                      " records (" + positions_text(group_positions(data, group)) +
                      "); its entry belongs to the latest call, at " +
                      std::to_string(group.rightful) + ".");
    }
}

// A file that exists and cannot be opened ends the check with its own error.
bool openable_or_missing(const std::string& path, bool& exists) {
    const int fd = platform::open_file(path, platform::Access::read, platform::Create::never);
    exists = fd != platform::kFileMissing;
    if (fd >= 0) (void)platform::close_file(fd);  // read only
    return fd >= 0 || fd == platform::kFileMissing;
}

// The note on a kz_user.d$$ found without kz_user.i$$, with its size when it can be opened.
std::string lone_temp_data_note(const std::string& path) {
    std::string size;
    const int fd = platform::open_file(path, platform::Access::read, platform::Create::never);
    if (fd >= 0) {
        const std::int64_t length = platform::file_length(fd);
        (void)platform::close_file(fd);  // read only
        if (length >= 0)
            size = " (" + std::to_string(length) + " byte" + (length == 1 ? "" : "s") + ")";
    }
    return "kz_user.d$$" + size +
           " is left alone from a purge or repair that never finished; the old files are "
           "in use and whole, and the next purge or repair overwrites it.";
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
    const bool temp_data = platform::path_exists(names.temp_data);
    if (temp_data && platform::path_exists(names.temp_index)) {
        findings.note(
            "kz_user.d$$ and kz_user.i$$ are left from a replacement that never "
            "finished; the old files are in use, and the next replacement overwrites "
            "them.");
    } else if (temp_data) {
        // A run stopped before it began the new index, or while it removed its temporary
        // files: kz_user.d$$ alone never means a passed commit.
        findings.note(lone_temp_data_note(names.temp_data));
    }
    return true;
}

// Reads kz_user.dat into `data` and finds whether kz_user.idx exists. False with `error` set
// when one cannot be opened or read.
bool read_profile_files(const ProfileFileNames& names, ProfileNames& data, bool& index_exists,
                        std::string& error) {
    switch (read_profile_names(names.data, data)) {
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
void note_cut_record(const ProfileNames& data, Findings& findings) {
    const std::int64_t cut = data.length % static_cast<std::int64_t>(kUserProfileSize);
    if (cut != 0)
        findings.profile_problem("kz_user.dat is " + count_text(data.length, "byte", "bytes") +
                                 " long; its last " + count_text(cut, "byte", "bytes") +
                                 (cut == 1 ? " is" : " are") + " no whole record.");
}

// The problem line of an index that is no sound tree.
std::string damaged_index_line(const IndexWalk& index) {
    return "kz_user.idx is damaged (" + index.problem +
           "); a door that meets the damage ends at once, and the entries cannot be compared "
           "with the records.";
}

// kz_user.idx, which exists, checked as a tree and, in the same walk, entry by entry against
// the records; then each name of the data file against its entry.
void check_index_against_records(const ProfileFileNames& names, const ProfileNames& data,
                                 Findings& findings) {
    const auto walk = [&names](EntryComparison& comparison) {
        return walk_index_file(names.index,
                               [&comparison](std::string_view key, std::int32_t record) {
                                   comparison.compare(key, record);
                               });
    };
    EntryComparison kept(data, nullptr);
    const IndexWalk index = walk(kept);
    if (!index.ok) {
        findings.profile_problem(damaged_index_line(index));
        return;
    }
    (void)std::fprintf(findings.out, "kz_user.idx is sound: %lld entr%s, %d level%s.\n",
                       static_cast<long long>(index.entries), index.entries == 1 ? "y" : "ies",
                       index.depth, index.depth == 1 ? "" : "s");
    EntryComparison printed(data, &findings);
    const EntryComparison* comparison = &kept;
    if (kept.kept_all()) {
        for (const std::string& problem : kept.kept()) findings.profile_problem(problem);
    } else {
        // Too many lines to keep: the same walk again, printing them. An index that a door
        // changed in between can fail it.
        comparison = &printed;
        if (const IndexWalk again = walk(printed); !again.ok) {
            findings.profile_problem(damaged_index_line(again));
            return;
        }
    }
    NameGroup group;
    for (std::size_t at = 0; name_group_at(data, at, group); at = group.end)
        if (!comparison->named(group.begin))
            findings.profile_problem("the record of " + quoted(group.name) + " at " +
                                     std::to_string(group.rightful) + " is named by no entry.");
}

// kz_user.dat and kz_user.idx. False with `error` set when one cannot be opened or read.
bool check_profiles(const ProfileFileNames& names, Findings& findings, std::string& error) {
    if (!finish_replacement(names, findings)) return true;
    ProfileNames data;
    bool index_exists = false;
    if (!read_profile_files(names, data, index_exists, error)) return false;
    (void)std::fprintf(findings.out, "Checking %s (%zu profile%s) and %s.\n", names.data.c_str(),
                       data.record_count(), data.record_count() == 1 ? "" : "s",
                       names.index.c_str());
    if (!data.exists && !index_exists) {
        findings.note("no profiles yet: neither file exists.");
        return true;
    }
    note_cut_record(data, findings);
    if (index_exists) {
        check_index_against_records(names, data, findings);
    } else if (data.record_count() > 0) {
        findings.profile_problem(
            "kz_user.idx is missing; the door would start a new one "
            "and find none of the " +
            count_text(static_cast<long long>(data.record_count()), "profile", "profiles") + ".");
    }
    note_duplicates(data, findings);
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

// Each JAM base of the areas: opened and every message read as the door reads them, and its
// last-read file's length, which must be a whole number of records for a caller's pointers to
// be stored.
void check_jam_bases(const std::vector<std::string>& base_paths, Findings& findings) {
    std::set<std::string> seen;
    for (const std::string& base : base_paths) {
        if (!seen.insert(base).second) continue;
        door::JamBase jam;
        const int opened = jam.open(base);
        if (opened == door::kJamNoBase) {
            findings.note(door::jam_file_name(base, ".jhr") +
                          " is missing; that area has no messages.");
            continue;
        }
        if (opened != door::kJamRead) {
            findings.base_problem(jam.problem() + "; the door cannot read that area.");
            continue;
        }
        std::vector<door::JamIndexEntry> index;
        if (const int read = jam.read_index(index); read != door::kJamRead) {
            findings.base_problem(jam.problem() + "; the door cannot read that area.");
            continue;
        }
        long long damaged = 0;
        std::string first;
        bool unreadable = false;
        for (std::uint32_t position = 0; position < index.size() && !unreadable; ++position) {
            door::JamMessage message;
            const int read = jam.read_message(position, index[position], true, message);
            if (read == door::kJamDamaged && damaged++ == 0) first = jam.problem();
            if (read == door::kJamUnreadable) {
                findings.base_problem(jam.problem() + "; the door cannot read that area.");
                unreadable = true;
            }
        }
        if (damaged > 0) {
            std::string text = count_text(damaged, "message", "messages");
            text += " of ";
            text += base;
            text += damaged == 1 ? " is" : " are";
            text += " damaged, the door leaves them out; the first: ";
            text += first;
            text += '.';
            findings.base_problem(text);
        }
        const std::string last_read = door::jam_file_name(base, ".jlr");
        const int fd =
            platform::open_file(last_read, platform::Access::read, platform::Create::never);
        if (fd < 0) continue;  // no caller has a pointer yet, or the door reported it above
        const std::int64_t length = platform::file_length(fd);
        (void)platform::close_file(fd);  // read only
        const std::int64_t cut = length % static_cast<std::int64_t>(door::kJamLastReadSize);
        if (length > 0 && cut != 0)
            findings.base_problem(last_read + " is " + count_text(length, "byte", "bytes") +
                                  " long; its last " + count_text(cut, "byte", "bytes") +
                                  (cut == 1 ? " is" : " are") +
                                  " no whole record, so the door stores no pointers there.");
    }
}

// kz_area.dat, the last-read files of its *.MSG areas and its JAM bases. False with `error` set
// when the file exists and cannot be opened.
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
    std::vector<std::string> bases;
    std::int64_t records = 0;
    std::vector<std::int64_t> unreadable;
    for_each_area_record(
        fd,
        [&](const AreaRecord& record, std::int32_t) {
            ++records;
            if (record.kind == AreaKind::msg) paths.push_back(record.path);
            if (record.kind == AreaKind::jam) bases.push_back(record.path);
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
    check_jam_bases(bases, findings);
    return true;
}

}  // namespace

CheckResult check_board(const ProfileFileNames& names, const std::string& area_file,
                        std::FILE* out) {
    Findings findings{out};
    std::string error;
    if (!check_profiles(names, findings, error) || !check_areas(area_file, findings, error))
        return CheckResult{255, error};
    const int problems =
        findings.profile_problems + findings.area_problems + findings.base_problems;
    if (problems == 0) {
        (void)std::fputs("\nEverything is sound.\n", out);
        return CheckResult{};
    }
    (void)std::fprintf(out, "\n%d problem%s found.\n", problems, problems == 1 ? "" : "s");
    if (findings.profile_problems > 0)
        (void)std::fputs("\"kz_check --repair\" rebuilds kz_user.idx from kz_user.dat.\n", out);
    if (findings.area_problems > 0)
        (void)std::fputs("kz_area makes kz_area.dat again from the BBS's AREA.DAT.\n", out);
    if (findings.base_problems > 0)
        (void)std::fputs("A damaged JAM base is mended with the BBS's or the tosser's own tools.\n",
                         out);
    return CheckResult{1, {}};
}

}  // namespace kz::check
