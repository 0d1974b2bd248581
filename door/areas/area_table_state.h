// The call's table of message areas (area_table.h loads it and looks areas up).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/area_record.h"

namespace kz::door {

// One area in memory: what lookups need; the full record stays on disk at `offset`.
struct AreaTableEntry {
    std::string name;         // the padded name, at most its first 3 characters
    std::int16_t priv = 0;    // lowest privilege that may see and choose the area
    std::uint8_t lock = 0;    // lock bits the caller must all hold
    std::int32_t offset = 0;  // byte position of the record in kz_area.dat
};

// The longest name an entry keeps.
inline constexpr std::size_t kAreaEntryNameLength = 3;

// The run's area table and its one record buffer.
struct AreaTableState {
    // Entries sorted ascending by name (unsigned bytes); every entry is a whole record of the
    // file. Filled once at start-up, only read afterwards.
    std::vector<AreaTableEntry> area_table;
    // The record the last pass read (area list, selected areas, bundling); no one relies on
    // it across calls.
    AreaRecord current_area;

    std::size_t area_count() const { return area_table.size(); }
};

}  // namespace kz::door
