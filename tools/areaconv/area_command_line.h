// The command line of kz_area: one or more -A or -L options, the last naming the input: the
// BBS's area file (-A) or an area list (-L).
#pragma once

#include <string>
#include <vector>

namespace kz::areaconv {

inline constexpr const char* kDefaultMaximusAreaFile = "AREA.DAT";

struct AreaCommandLine {
    std::string input_name;  // the BBS's AREA.DAT or the area list to read
    bool area_list = false;  // input_name is an area list
    std::string error;       // empty when the command line is good; else the fatal message
};

// `args` are the arguments after the program's name. Checks them left to right: at least one,
// each "-A" or "-a" directly followed by a file name (none: "AREA.DAT"), or "-L" or "-l"
// directly followed by one (none: an error); the last one wins.
// The first fault gives its message and stops the check.
AreaCommandLine parse_area_command_line(const std::vector<std::string>& args);

}  // namespace kz::areaconv
