#include "door/areas/area_table.h"

#include <algorithm>
#include <array>

#include "common/area_file.h"
#include "door/line/caller_io.h"
#include "door/run/exit_path.h"
#include "platform/file.h"

namespace kz::door {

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

void load_area_table(AreaTableState& areas, const std::string& area_file_path, CallerLine& line) {
    int read_errors = 0;
    if (load_area_entries(area_file_path, areas.area_table, read_errors) != kAreaFileRead)
        fatal_usage_on_file(fatal_report(line), area_file_path, kAreaFileOpenText,
                            area_file_path.c_str());
    for (int i = 0; i < read_errors; ++i) report_problem(line, kAreaFileReadText);
}

const AreaTableEntry* find_area(const std::vector<AreaTableEntry>& table, std::string_view key) {
    // The table is in whole-name order, so the names that begin with `key` stand together and
    // the first of them is the first name not below `key`; that is `key` itself when an area
    // has exactly this name.
    const auto first = std::lower_bound(
        table.begin(), table.end(), key,
        [](const AreaTableEntry& entry, std::string_view wanted) { return entry.name < wanted; });
    if (first == table.end() || compare_area_names(key, first->name) != 0) return nullptr;
    return &*first;
}

int read_area_record(int fd, const AreaTableEntry& entry, AreaRecord& record) {
    std::array<std::uint8_t, kAreaRecordSize> bytes{};
    if (platform::seek_file(fd, entry.offset) != entry.offset) return 0;
    if (platform::read_file(fd, bytes.data(), bytes.size()) != static_cast<long>(bytes.size()))
        return 0;
    record = decode_area_record(bytes);
    return 1;
}

int read_named_area(int fd, const AreaTableEntry* entry, AreaRecord& record) {
    return entry != nullptr && read_area_record(fd, *entry, record) == 1 &&
                   compare_area_names(entry->name, record.name) == 0
               ? 1
               : 0;
}

bool area_allowed(std::int16_t privilege, std::uint8_t keys, std::int16_t priv, std::uint8_t lock) {
    return privilege >= priv && (keys & lock) == lock;
}

}  // namespace kz::door
