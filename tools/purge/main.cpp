// kz_udelp: removes from the profile database the callers not seen for a number of days.
//
//   kz_udelp days [minutes]
//
// The purge rewrites the profile files, so it runs only while no call is active: it takes the
// board's maintenance hold (hold_board_for_maintenance) before it reads anything and keeps it to
// the end. While calls are active it waits for a moment when none is, at most `minutes` (10 when
// not given, 0 for no wait); doors keep serving callers meanwhile. When no such moment came it
// ends with exit code 255, having changed nothing.
#include <cstdio>
#include <string>

#include "common/board_hold.h"
#include "common/profile_files.h"
#include "common/program_options.h"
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

[[noreturn]] void purge_refused(const std::string& message) {
    const std::string report = kz::purge::purge_refusal_report(message);
    // Console output: nowhere to report its own failure.
    (void)std::fwrite(report.data(), 1, report.size(), stdout);
    kz::platform::exit_program(255);
}

}  // namespace

int main(int argc, char** argv) {
#ifdef KZ_TEST_HOOKS
    kz::testing::install_test_hooks_from_environment();
#endif
    kz::answer_help_or_version(argc, argv, "kz_udelp", kz::purge::purge_help_text());
    if (argc < 2) purge_error("Missing command line options!");
    int days = 0;
    if (!kz::purge::parse_day_count(argv[1], days))
        purge_error(std::string("Invalid number of days '") + argv[1] +
                    "', it must be a number from 0 to 24855!");
    int wait_minutes = kz::purge::kDefaultWaitMinutes;
    if (argc >= 3 && !kz::purge::parse_wait_minutes(argv[2], wait_minutes))
        purge_error(std::string("Invalid waiting time '") + argv[2] +
                    "', it must be a number of minutes from 0 to 1440!");

    const kz::ProfileFileNames names =
        kz::profile_file_names(kz::platform::program_directory(argv[0]));
    const std::string title = kz::purge::purge_title_line();
    // Console output: nowhere to report its own failure.
    (void)std::fwrite(title.data(), 1, title.size(), stdout);

    const int wait_seconds = wait_minutes * 60;
    switch (kz::hold_board_for_maintenance(names, wait_seconds, stdout)) {
        case kz::BoardHoldResult::held:
            break;
        case kz::BoardHoldResult::timed_out:
            purge_refused(wait_seconds == 0
                              ? std::string("Callers are using KZ, nothing was changed!")
                              : "Callers were using KZ for the whole " +
                                    kz::wait_length_text(wait_seconds) + ", nothing was changed!");
        case kz::BoardHoldResult::failed:
            purge_refused("Cannot hold " + kz::board_hold_path(names) +
                          " to keep callers out, nothing was changed!");
    }

    const kz::purge::PurgeResult result =
        kz::purge::purge_users(names, days, kz::platform::now_seconds(), stdout);
    if (!result.error.empty()) purge_error(result.error);
    kz::platform::exit_program(result.exit_code);
}
