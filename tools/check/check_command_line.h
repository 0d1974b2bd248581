// The command line of kz_check: nothing (check), --repair with an optional wait in minutes,
// --help or --version.
#pragma once

#include <string>
#include <vector>

namespace kz::check {

inline constexpr int kDefaultWaitMinutes = 10;
inline constexpr int kMaxWaitMinutes = 1440;  // a day

enum class CheckMode { check, repair, help, version };

struct CheckCommandLine {
    CheckMode mode = CheckMode::check;
    int wait_minutes = kDefaultWaitMinutes;  // --repair: how long to wait for the calls to end
    std::string error;  // empty when the command line is good; else the report's message
};

// `args` are the arguments after the program's name: none; "--repair" and at most one more,
// a whole number of minutes from 0 to 1440; or "--help" or "--version" alone.
CheckCommandLine parse_check_command_line(const std::vector<std::string>& args);

}  // namespace kz::check
