// What kz_check prints around its work: the title line, the usage text (also its --help),
// the version line and its error reports.
#pragma once

#include <string>

namespace kz::check {

inline constexpr const char* kCheckTitle = "KZ_CHECK v0.01a - KZ Database Check and Repair Util";

// "\n<title>\n\n", printed once the command line is good.
std::string check_title_line();

// The usage text.
std::string check_usage();

// --help: the title line and the usage text.
std::string check_help();

// --version: "kz_check <version>\n".
std::string check_version_line();

// A command line that is no good: the title, "Error: <message>" and the usage text.
std::string check_usage_error_report(const std::string& message);

// An error of the run, printed below the title line: "Error: <message>", without the title
// again or the usage text.
std::string check_error_report(const std::string& message);

}  // namespace kz::check
