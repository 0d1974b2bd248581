/*
 * Builds the tool's console texts as strings for the caller to print; the help and the
 * command-line error embed the same usage text, so one edit changes both.
 */
#include "tools/check/check_report.h"

#include "common/program_options.h"

namespace kz::check {

std::string check_title_line() {
    return std::string("\n") + kCheckTitle + "\n\n";
}

std::string check_usage() {
    // The range 0 to 1440 and the default of 10 are plain words here and do not follow a change of
    // the parser's limits.
    return "Usage: KZ_CHECK [--repair [minutes]]\n\n"
           "       with no option, checks kz_user.dat, kz_user.idx and kz_area.dat\n"
           "          in this program's directory and the areas' last-read files.\n\n"
           "       --repair ,rebuilds kz_user.idx from kz_user.dat, once no call\n"
           "          is active (doors starting meanwhile wait for it).\n"
           "       minutes ,how long --repair waits for the active calls to\n"
           "          end: 0 to 1440, 10 when not given.\n\n"
           "          eg, KZ_CHECK --repair 5\n\n"
           "       --help ,shows this text.  --version ,shows the version.\n"
           "          See kz_check(1) for the files and the exit codes.\n\n";
}

std::string check_help() {
    return check_title_line() + check_usage();
}

std::string check_version_line() {
    return version_line("kz_check");
}

std::string check_usage_error_report(const std::string& message) {
    // Carries the title itself, since main has not printed the title line when it rejects a
    // command line.
    return std::string(kCheckTitle) + "\n\nError: " + message + "\n\n" + check_usage();
}

std::string check_error_report(const std::string& message) {
    return "Error: " + message + "\n\n";
}

}  // namespace kz::check
