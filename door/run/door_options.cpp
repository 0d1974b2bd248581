/*
 * Turns the command line into DoorOptions and, from the program's own name, the fixed file paths
 * in RunPaths. parse_command_line has to run first: it resets the options and sets the path of
 * kzp.ctl, which can name a drop file and an export directory. require_options then decides
 * whether a bare command line is acceptable, and build_bundle_names adds the output names to the
 * same RunPaths. Bad options end the door through fatal_usage.
 */
#include "door/run/door_options.h"

#include <limits>
#include <string>

#include "common/program_options.h"
#include "door/text/ascii.h"
#include "door/text/decimal_value.h"

namespace kz::door {

namespace {

// Task and port numbers: far more than any BBS has nodes or lines, and room to add one.
constexpr std::int64_t kNumberLimit = std::numeric_limits<std::int32_t>::max() - 1;

// The drive ("C:" or empty) and directory (up to and including the last '\' or '/') of the
// program's name as started.
std::string drive_and_directory(std::string_view argv0) {
    std::string drive;
    // The drive is split off first so that a name without a slash keeps it: "C:kzp.exe" gives
    // "C:", "C:\BBS\kzp.exe" gives "C:\BBS\", and plain "kzp" gives an empty string, which leaves
    // the paths relative to the current directory.
    if (argv0.size() >= 2 && argv0[1] == ':') {
        drive = std::string(argv0.substr(0, 2));
        argv0.remove_prefix(2);
    }
    const std::size_t last = argv0.find_last_of("\\/");
    return drive + (last == std::string_view::npos ? std::string()
                                                   : std::string(argv0.substr(0, last + 1)));
}

}  // namespace

void parse_command_line(DoorOptions& options, RunPaths& paths, int argc, const char* const* argv,
                        const FatalReport& report) {
    answer_help_or_version(argc, argv, "kzp", door_help_text());
    options = DoorOptions{};
    options.no_options = argc < 2;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.empty() || arg[0] != '-')
            fatal_usage(report, "All command line options must be prefixed by a '-'.");
        // A value is joined to its letter: "-T5" gives "5", while in "-T 5" the "5" is an argument
        // of its own and fails the '-' check.
        const std::string_view value = arg.size() > 2 ? arg.substr(2) : std::string_view();
        // Letters match in either case; a lone "-" becomes '\0' and ends as an unknown option.
        switch (arg.size() > 1 ? ascii_upper(arg[1]) : '\0') {
            case '#':
                options.open_by_name = true;
                options.line_given = true;
                break;
            case 'B':
                // Only the kept text is cut to kBaudTextMax; the rate is read from the whole
                // value.
                options.baud_text = std::string(value.substr(0, kBaudTextMax));
                options.baud_rate = leading_digits_value(value);
                options.baud_given = true;
                break;
            case 'K':
                options.local_mode = true;
                options.line_given = true;
                break;
            case 'N':
                options.telnet_line = true;
                options.line_given = true;
                break;
            case 'P':
                options.port_number =
                    static_cast<int>(decimal_value(value, -kNumberLimit, kNumberLimit));
                options.line_given = true;
                break;
            case 'T':
                options.task_number =
                    static_cast<int>(decimal_value(value, -kNumberLimit, kNumberLimit));
                options.task_given = true;
                break;
            default:
                fatal_usage(report, "Unknown option '%s'", argv[i]);
        }
    }

    const std::string dir = drive_and_directory(argv[0]);
    paths.program_directory = dir;
    paths.include_path = dir + "kz.inc";
    paths.user_data_path = dir + "kz_user.dat";
    paths.user_index_path = dir + "kz_user.idx";
    paths.lock_path = dir + "kz.sem";
    paths.control_path = dir + "kzp.ctl";
    paths.area_file_path = dir + "kz_area.dat";
    paths.pack_script_path = dir + "pack.cmd";
    paths.download_script_path = dir + "dload.cmd";
}

// Separate from parsing because the drop file is known only once kzp.ctl has been read.
void require_options(const DoorOptions& options, bool drop_file_used, const FatalReport& report) {
    if (options.no_options && !drop_file_used) fatal_usage(report, "Missing command line options!");
}

kz::platform::LineKind line_kind(const DoorOptions& options) {
    return options.telnet_line ? kz::platform::LineKind::telnet : kz::platform::LineKind::raw;
}

// 0 gives no piece, 7 gives "07", 12 gives "12" and 123 stays "123".
std::string task_name_piece(int task_number) {
    if (task_number == 0) return "";
    std::string piece = std::to_string(task_number);
    // Inserted rather than joined with "0" +: GCC 12's optimiser takes the join for an
    // overlapping copy (a false -Wrestrict in an optimised build).
    if (task_number >= 1 && task_number <= 9) piece.insert(piece.begin(), '0');
    return piece;
}

void build_bundle_names(RunPaths& paths, int task_number, const std::string& export_path) {
    const std::string piece = task_name_piece(task_number);
    // The directory is joined as it stands, so it must be empty or end in a separator. Task 7
    // gives KZ_MSG07.TXT and the base "KZ_MSG07.", which has no directory and ends in the dot
    // before an extension.
    paths.bundle_text_path = export_path + "KZ_MSG" + piece + ".TXT";
    paths.archive_base_name = "KZ_MSG" + piece + ".";
}

}  // namespace kz::door
