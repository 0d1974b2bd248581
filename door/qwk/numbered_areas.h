// The area file's areas with their conference numbers, as the packet offers them and as the
// caller's replies come back by them: numbered among every area of the file, whatever the
// caller may read, so that both sides of a call always agree on a number.
#pragma once

#include <vector>

#include "door/areas/area_table.h"

namespace kz::door {

struct NumberedArea {
    AreaRecord record;
    int conference = 0;
};

// Every area of `table` whose record reads from `area_fd`, in the table's order, each with its
// number by the conference rule. An area whose record cannot be read is left out (and not
// numbered). REQUIRES: `area_fd` open on the area file `table` was read from.
std::vector<NumberedArea> numbered_areas(int area_fd, const std::vector<AreaTableEntry>& table);

}  // namespace kz::door
