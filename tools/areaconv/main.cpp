// kz_area: converts the BBS's AREA.DAT, or an area list, into kz_area.dat in the program's own
// directory.
#include <cstdio>
#include <string>
#include <vector>

#include "common/program_options.h"
#include "platform/file.h"
#include "platform/program_exit.h"
#include "tools/areaconv/area_command_line.h"
#include "tools/areaconv/area_converter.h"
#include "tools/areaconv/area_list_converter.h"
#include "tools/areaconv/area_report.h"
#ifdef KZ_TEST_HOOKS
#include "testsupport/test_hooks.h"
#endif

namespace {

// Callers rely on this never returning: main has no other branch after an error, and would go on
// to convert with options that failed to parse.
[[noreturn]] void fatal_area_error(const std::string& message) {
    const std::string report = kz::areaconv::area_error_report(message);
    // Console output: nowhere to report its own failure.
    (void)std::fwrite(report.data(), 1, report.size(), stdout);
    kz::platform::exit_program(255);
}

}  // namespace

int main(int argc, char** argv) {
#ifdef KZ_TEST_HOOKS
    kz::testing::install_test_hooks_from_environment();
#endif
    // Comes before the parsing, so that the standard options are answered before
    // parse_area_command_line sees them.
    kz::answer_help_or_version(argc, argv, "kz_area", kz::areaconv::area_help_text());
    // Leaves out the program name. With argc 0 the range starts at argv itself and is empty; argv
    // + 1 would lie past its end.
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const kz::areaconv::AreaCommandLine line = kz::areaconv::parse_area_command_line(args);
    if (!line.error.empty()) fatal_area_error(line.error);

    // The program's directory, not the current one, decides where the result goes.
    const std::string output_name =
        kz::platform::program_directory(argc > 0 ? argv[0] : "") + "kz_area.dat";
    const kz::areaconv::ConvertResult result =
        line.area_list ? kz::areaconv::convert_area_list(line.input_name, output_name)
                       : kz::areaconv::convert_areas(line.input_name, output_name);
    // An error text takes precedence: the exit code is then 255, whatever result.exit_code holds.
    if (!result.error.empty()) fatal_area_error(result.error);
    kz::platform::exit_program(result.exit_code);
}
