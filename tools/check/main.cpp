// kz_check: checks the board's profile pair, area file and last-read files, and with --repair
// rebuilds the profile index from the profile data file.
#include <cstdio>
#include <string>
#include <vector>

#include "common/board_hold.h"
#include "common/profile_files.h"
#include "platform/file.h"
#include "platform/program_exit.h"
#include "tools/check/board_check.h"
#include "tools/check/check_command_line.h"
#include "tools/check/check_report.h"
#include "tools/check/profile_repair.h"
#ifdef KZ_TEST_HOOKS
#include "testsupport/test_hooks.h"
#endif

namespace {

// Console output: nowhere to report its own failure.
void print(const std::string& text) {
    (void)std::fwrite(text.data(), 1, text.size(), stdout);
}

// Ends the run with 255, which keeps a run that failed apart from a check that found damage and
// ends with 1. It never returns, so callers need no break or return after it.
[[noreturn]] void check_error(const std::string& message) {
    print(kz::check::check_error_report(message));
    kz::platform::exit_program(255);
}

}  // namespace

int main(int argc, char** argv) {
#ifdef KZ_TEST_HOOKS
    // Comes first, so that the hooks are in place before the command line is parsed or a file is
    // touched.
    kz::testing::install_test_hooks_from_environment();
#endif
    // Drops the program's name. With argc 0 the range must start at argv itself: argv + 1 would
    // lie past its end.
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const kz::check::CheckCommandLine line = kz::check::parse_check_command_line(args);
    if (!line.error.empty()) {
        print(kz::check::check_usage_error_report(line.error));
        kz::platform::exit_program(255);
    }
    if (line.mode == kz::check::CheckMode::help) {
        print(kz::check::check_help());
        kz::platform::exit_program(0);
    }
    if (line.mode == kz::check::CheckMode::version) {
        print(kz::check::check_version_line());
        kz::platform::exit_program(0);
    }

    // The files are looked for in the directory derived from argv[0]; an argc of 0 passes an empty
    // name instead.
    const std::string directory = kz::platform::program_directory(argc > 0 ? argv[0] : "");
    const kz::ProfileFileNames names = kz::profile_file_names(directory);
    print(kz::check::check_title_line());

    if (line.mode == kz::check::CheckMode::check) {
        // The area file's name is appended with no separator, so `directory` has to bring its own.
        const kz::check::CheckResult result =
            kz::check::check_board(names, directory + "kz_area.dat", stdout);
        // An error takes precedence over the result's exit code, which counts only when the error
        // text is empty.
        if (!result.error.empty()) check_error(result.error);
        kz::platform::exit_program(result.exit_code);
    }

    // Nothing is read before the hold: no call is active while the pair is rebuilt, and none
    // starts until this program ends.
    switch (kz::hold_board_for_maintenance(names, line.wait_minutes * 60, stdout)) {
        // The only case that goes on to the repair; the other two end the program in check_error.
        case kz::BoardHoldResult::held:
            break;
        case kz::BoardHoldResult::timed_out:
            // A wait of 0 has its own wording, as no time passed in which calls could have stayed
            // active. Otherwise the minutes are turned into seconds, as for the hold itself: 5
            // gives 300.
            check_error((line.wait_minutes == 0
                             ? std::string("Calls are active and no wait was given")
                             : "Calls stayed active for the whole " +
                                   kz::wait_length_text(line.wait_minutes * 60)) +
                        "; nothing was repaired. Try again when the board is quiet!");
        case kz::BoardHoldResult::failed:
            check_error("Trouble taking the board's maintenance hold beside " + names.data +
                        "; nothing was repaired!");
    }
    const kz::check::RepairResult result = kz::check::repair_profiles(names, stdout);
    if (!result.error.empty()) check_error(result.error);
    kz::platform::exit_program(result.exit_code);
}
