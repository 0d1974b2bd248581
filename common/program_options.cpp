/*
 * Answers the two common options before a program parses its own arguments. The text is chosen
 * first, then written and flushed in one place before the process ends.
 */
#include "common/program_options.h"

#include <cstdio>

#include "platform/program_exit.h"

namespace kz {

const char* kit_version() {
    return KZ_VERSION;
}

std::string version_line(std::string_view program) {
    return std::string(program) + " (kz) " + kit_version() + "\n";
}

void answer_help_or_version(int argc, const char* const* argv, std::string_view program,
                            const std::string& help_text) {
    // With no first argument, argv[1] may be null, which a string_view cannot be built from.
    if (argc < 2) return;
    const std::string_view first = argv[1];
    std::string text;
    if (first == "--help")
        text = help_text;
    else if (first == "--version")
        text = version_line(program);
    else
        return;
    // Console output: nowhere to report its own failure.
    (void)std::fwrite(text.data(), 1, text.size(), stdout);
    (void)std::fflush(stdout);
    platform::exit_program(0);
}

}  // namespace kz
