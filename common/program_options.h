// The two options every program of the kit answers alike, before its own command line:
// --help (the program's usage on standard output) and --version (one line with the kit's
// version, which comes from the build). Both end the program with exit status 0. They count
// only as the first argument; everything else is left to the program's own parser.
#pragma once

#include <string>
#include <string_view>

namespace kz {

// The kit's version, as the build was configured ("1.0.0").
const char* kit_version();

// "<program> (kz) <version>\n".
std::string version_line(std::string_view program);

// When argv[1] is "--help" or "--version": writes `help_text` or version_line(program) to
// standard output and ends the program with exit status 0. Otherwise returns.
void answer_help_or_version(int argc, const char* const* argv, std::string_view program,
                            const std::string& help_text);

}  // namespace kz
