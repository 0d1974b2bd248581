// The packet's conference numbers: each message area's number, derived from the area's name
// alone, so that it stays the same from call to call, when kz_area rebuilds the area file and
// when the sysop reorders the areas (the reader's replies come back by it).
//
// The rule, applied to the names of every area of the area file (leading and trailing blanks
// removed):
//   1. A name that is a decimal number from 1 to 999, written without a leading zero, is its
//      own number ("7" is 7, " 20" is 20; "007" is no number).
//   2. Every other name is hashed: FNV-1a (32 bits) over the name with ASCII letters in upper
//      case, then 1 + hash % 999.
//   3. Two names on one number: numbered names keep theirs first; the hashed names then take
//      theirs in the byte order of their upper-cased form (ties by their own bytes), each the
//      first free number from its own upward (999 wraps round to 1). A board with more areas
//      than 999 gives the rest the numbers from 1000 upward in that order.
// So a name's number moves only when an area is added whose name takes it first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kz::door {

inline constexpr int kMostPlainConference = 999;

// The number the name asks for by steps 1 and 2, before any clash.
int wanted_conference_number(std::string_view area_name);

// The numbers of `area_names` by the whole rule, in their order. The same name twice (after
// the blanks are removed) gets the same number.
std::vector<int> conference_numbers(const std::vector<std::string>& area_names);

}  // namespace kz::door
