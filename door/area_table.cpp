#include "door/area_table.h"

#include <algorithm>
#include <array>
#include <limits>

#include "door/caller_io.h"
#include "door/colours.h"
#include "door/door_run.h"
#include "door/exit_path.h"
#include "platform/file.h"

namespace kz::door {

namespace {

// Positions are signed 32-bit: records beyond that cannot be addressed.
constexpr std::int64_t kLastRecordStart = std::numeric_limits<std::int32_t>::max();

int open_area_file(std::string_view path) {
    return platform::open_file(path, platform::Access::read, platform::Create::never);
}

// One pass over the open area file `fd` in file order. `on_record(record, offset)` gets every
// whole record and returns false to stop; `on_error()` is told of each record that cannot be
// read, and the pass goes on with the next. A trailing piece shorter than a record ends the
// pass. Closes the file.
template <typename OnRecord, typename OnError>
void for_each_area_record(int fd, OnRecord on_record, OnError on_error) {
    // The length bounds the pass, so a file that fails every read still ends it.
    const std::int64_t length = platform::file_length(fd);
    std::array<std::uint8_t, kAreaRecordSize> bytes{};
    for (std::int64_t at = 0; at < length && at <= kLastRecordStart;
         at += static_cast<std::int64_t>(kAreaRecordSize)) {
        const long got = platform::seek_file(fd, at) == at
                             ? platform::read_file(fd, bytes.data(), bytes.size())
                             : -1;
        if (got < 0) {
            on_error();
            continue;
        }
        if (got < static_cast<long>(bytes.size())) break;
        if (!on_record(decode_area_record(bytes), static_cast<std::int32_t>(at))) break;
    }
    platform::close_file(fd);
}

}  // namespace

int compare_area_names(std::string_view a, std::string_view b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        const int ca = static_cast<unsigned char>(a[i]);
        const int cb = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        if (ca != cb) return ca - cb;
    }
    return 0;
}

std::string padded_area_name(std::string_view name) {
    std::string padded(name);
    if (padded.size() < 2) padded.insert(0, 2 - padded.size(), ' ');
    return padded;
}

int load_area_entries(std::string_view path, std::vector<AreaTableEntry>& table, int& read_errors) {
    table.clear();
    read_errors = 0;
    const int fd = open_area_file(path);
    if (fd < 0) return kAreaFileUnopened;
    for_each_area_record(
        fd,
        [&](const AreaRecord& record, std::int32_t offset) {
            table.push_back(AreaTableEntry{record.name.substr(0, kAreaEntryNameLength), record.priv,
                                           record.lock, offset});
            return true;
        },
        [&] { ++read_errors; });
    // Whole names in unsigned byte order: the names that begin with any key then stand
    // together, which is what find_area's comparison over the key's length needs. (The
    // comparison itself calls a name equal to its extensions, so it cannot order the table.)
    std::sort(table.begin(), table.end(),
              [](const AreaTableEntry& x, const AreaTableEntry& y) { return x.name < y.name; });
    return kAreaFileRead;
}

void load_area_table(DoorRun& run) {
    int read_errors = 0;
    if (load_area_entries(run.paths.area_file_path, run.areas.area_table, read_errors) !=
        kAreaFileRead)
        fatal_usage(run, kAreaFileOpenText, run.paths.area_file_path.c_str());
    for (int i = 0; i < read_errors; ++i) report_problem(run, kAreaFileReadText);
}

void show_area_list(DoorRun& run) {
    const int fd = open_area_file(run.paths.area_file_path);
    if (fd < 0) fatal_usage(run, kAreaFileOpenText, run.paths.area_file_path.c_str());

    clear_screen(run);
    run.io.page_counter = 0;
    set_colour(run, kBrightYellow);
    put_format(run, " # Description\r\n\r\n");
    for_each_area_record(
        fd,
        [&](const AreaRecord& record, std::int32_t) {
            run.areas.current_area = record;
            more_prompt(run);
            if (run.io.more_stopped) return false;
            if (area_allowed(run.caller.record.privilege, run.caller.record.keys, record.priv,
                             record.lock)) {
                set_colour(run, kBrightCyan);
                put_format(run, "%2s ", record.name.c_str());
                set_colour(run, kNormalColour);
                put_format(run, "%s\r\n", record.desc.c_str());
            }
            return true;
        },
        [&] { report_problem(run, kAreaFileReadText); });
}

const AreaTableEntry* find_area(const std::vector<AreaTableEntry>& table, std::string_view key) {
    std::size_t low = 0;
    std::size_t high = table.size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        const int order = compare_area_names(key, table[middle].name);
        if (order == 0) return &table[middle];
        if (order < 0) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return nullptr;
}

int read_area_record(int fd, const AreaTableEntry& entry, AreaRecord& record) {
    std::array<std::uint8_t, kAreaRecordSize> bytes{};
    if (platform::seek_file(fd, entry.offset) != entry.offset) return 0;
    if (platform::read_file(fd, bytes.data(), bytes.size()) != static_cast<long>(bytes.size()))
        return 0;
    record = decode_area_record(bytes);
    return 1;
}

bool area_allowed(std::int16_t privilege, std::uint8_t keys, std::int16_t priv, std::uint8_t lock) {
    return privilege >= priv && (keys & lock) == lock;
}

}  // namespace kz::door
