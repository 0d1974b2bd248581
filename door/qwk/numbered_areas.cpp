/*
 * Reads the table's areas one record at a time, then numbers those that could be read in a single
 * pass over their names.
 */
#include "door/qwk/numbered_areas.h"

#include <string>
#include <utility>

#include "door/qwk/conference_numbers.h"

namespace kz::door {

std::vector<NumberedArea> numbered_areas(int area_fd, const std::vector<AreaTableEntry>& table) {
    std::vector<NumberedArea> areas;
    std::vector<std::string> names;
    for (const AreaTableEntry& entry : table) {
        NumberedArea area;
        if (read_area_record(area_fd, entry, area.record) != 1) continue;
        // Both lists grow together, so numbers[i] belongs to areas[i]; the name is taken before
        // the record is moved from.
        names.push_back(area.record.name);
        areas.push_back(std::move(area));
    }
    const std::vector<int> numbers = conference_numbers(names);
    for (std::size_t i = 0; i < areas.size(); ++i) areas[i].conference = numbers[i];
    return areas;
}

}  // namespace kz::door
