// convert_area_list: builds the door's area file kz_area.dat from an area list
// (parse_area_list_line, line by line), with the same safe replacement as from AREA.DAT: the whole
// list is read and checked first, and the new file takes the old one's place only when it is
// complete.
#pragma once

#include <string>

#include "tools/areaconv/area_converter.h"

namespace kz::areaconv {

// The longest line of an area list; a longer one is an error.
inline constexpr std::size_t kMaxAreaListLine = 1024;

// Reads every line of `input_name`, keeps its areas in list order, and puts the result in
// place of `output_name`. The first bad line ends the run with its number and the fault
// (exit code 255) before anything is written; other failures are as convert_areas reports them.
[[nodiscard]] ConvertResult convert_area_list(const std::string& input_name,
                                              const std::string& output_name);

}  // namespace kz::areaconv
