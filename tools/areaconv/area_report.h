// kz_area's fatal error report: the title, the message and the usage text, all for standard
// output. The program ends with exit code 255 after printing it.
#pragma once

#include <string>

namespace kz::areaconv {

inline constexpr std::size_t kMaxAreaErrorMessage = 511;

// The usage lines that end the error report.
std::string area_usage_text();

// What `kz_area --help` writes: the title, the usage lines, the two standard options.
std::string area_help_text();

// The whole report for `message`; the message is cut to kMaxAreaErrorMessage characters.
std::string area_error_report(const std::string& message);

}  // namespace kz::areaconv
