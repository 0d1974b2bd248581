// What kz_udelp prints around the purge: its title line and its error report (the title, the
// message and the usage text; the program then ends with exit code 255).
#pragma once

#include <string>

namespace kz::purge {

inline constexpr const char* kPurgeTitle =
    "KZ_UDEL v0.01a.OS/2 - KZ User Database Maintenance Util";

// "\n<title>\n\n", printed once the command line is good.
std::string purge_title_line();

// The usage lines that end the error report.
std::string purge_usage_text();

// What `kz_udelp --help` writes: the title, the usage lines, the two standard options.
std::string purge_help_text();

// The whole error report for `message`.
std::string purge_error_report(const std::string& message);

// The report of a run that did not start its work, printed below the title line: the message
// alone, without the title again or the usage text (the command line was good).
std::string purge_refusal_report(const std::string& message);

}  // namespace kz::purge
