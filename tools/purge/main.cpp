// kz_udelp: removes from the profile database the callers not seen for a number of days.
#include <cstdio>
#include <string>

#include "common/profile_files.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/program_exit.h"
#include "tools/purge/day_count.h"
#include "tools/purge/purge_report.h"
#include "tools/purge/purge_users.h"
#ifdef KZ_TEST_HOOKS
#include "testsupport/test_hooks.h"
#endif

namespace {

[[noreturn]] void purge_error(const std::string& message) {
    const std::string report = kz::purge::purge_error_report(message);
    // Console output: nowhere to report its own failure.
    (void)std::fwrite(report.data(), 1, report.size(), stdout);
    kz::platform::exit_program(255);
}

}  // namespace

int main(int argc, char** argv) {
#ifdef KZ_TEST_HOOKS
    kz::testing::install_test_hooks_from_environment();
#endif
    if (argc < 2) purge_error("Missing command line options!");
    int days = 0;
    if (!kz::purge::parse_day_count(argv[1], days))
        purge_error(std::string("Invalid number of days '") + argv[1] +
                    "', it must be a number from 0 to 24855!");

    const kz::ProfileFileNames names =
        kz::profile_file_names(kz::platform::program_directory(argv[0]));
    const std::string title = kz::purge::purge_title_line();
    // Console output: nowhere to report its own failure.
    (void)std::fwrite(title.data(), 1, title.size(), stdout);

    const kz::purge::PurgeResult result =
        kz::purge::purge_users(names, days, kz::platform::now_seconds(), stdout);
    if (!result.error.empty()) purge_error(result.error);
    kz::platform::exit_program(result.exit_code);
}
