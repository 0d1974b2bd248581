// kzp, the offline-mail door. The BBS starts it once per caller; it ends with exit code 0
// after the call (also on carrier loss, when the caller's time is up, or when the line cannot
// be opened), 255 on a start-up error.
#include <memory>

#include "door/areas/area_table.h"
#include "door/call/door_run.h"
#include "door/download/packet_download.h"
#include "door/download/reply_upload.h"
#include "door/line/caller_io.h"
#include "door/profiles/profile_store.h"
#include "door/run/call_log.h"
#include "door/run/caller_info.h"
#include "door/run/control_file.h"
#include "door/run/door_options.h"
#include "door/run/drop_file_caller.h"
#include "door/run/exit_path.h"
#include "door/run/titles.h"
#include "door/screens/menus.h"
#include "door/text/colours.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/serial_port.h"
#include "platform/signals.h"
#ifdef KZ_TEST_HOOKS
#include "testsupport/test_hooks.h"
#endif

using namespace kz::door;

int main(int argc, char** argv) {
#ifdef KZ_TEST_HOOKS
    kz::testing::install_test_hooks_from_environment();
#endif
    kz::platform::install_hangup_handling();
    // The run and what it talks through live until the exit handlers have run: static
    // objects made before register_close_port are destroyed only after those handlers.
    static std::unique_ptr<kz::platform::Console> console = kz::platform::make_system_console();
    // The run is put together here from the subsystems' records: the line talks through the
    // console and tells its problems to the call log; each step below fills its own record.
    static DoorRun run;
    run.line.console = console.get();
    run.line.call_log = &run.call_log;

    // 1. The command line and the door's own file names.
    parse_command_line(run.options, run.paths, argc, argv, fatal_report(run.line));
    // 2. The control file.
    read_control_file(run.paths.control_path, run.settings, fatal_report(run.line));
    require_options(run.options, run.settings.drop_file.used, fatal_report(run.line));
    open_call_log(run.call_log, run.settings.call_log_path, run.options.task_number,
                  run.line.console);
    // 3. The caller record, or the drop file kzp.ctl names (decides ANSI; a drop file also
    // the line, the rate and the node where the command line leaves them open).
    if (run.settings.drop_file.used)
        read_drop_file(run.caller, run.options, run.settings, run.call_log.fd,
                       fatal_report(run.line));
    else
        read_caller_record(run.caller, run.settings, run.options.task_number,
                           fatal_report(run.line));
    static std::unique_ptr<kz::platform::SerialPort> port =
        kz::platform::make_system_serial_port(run.paths.program_directory, line_kind(run.options));
    set_up_line(run.line, run.caller, run.options.local_mode, port.get());
    // 4. The node's bundle names; what an earlier call left of a packet goes.
    build_bundle_names(run.paths, run.options.task_number, run.settings.export_path);
    remove_left_packet(run.settings, run.options.task_number);
    log_call_start(run.call_log, run.caller.record.user_name, run.options.local_mode,
                   run.options.telnet_line, run.options.baud_text);
    // 5. From here on every exit closes the line.
    register_close_port(run.line);
    // 6. The caller's line; the message is already shown when it will not open.
    if (!run.line.local_mode && open_port(run.line, run.options) != 0) {
        note_call_end(run.call_log, "the line would not open");
        end_run(run.line.console, run.line.ansi, 0);
    }
    // 7. The title.
    run.title_line = run.line.ansi ? kAnsiTitle : kPlainTitle;

    // 8. The area table from kz_area.dat.
    load_area_table(run.areas, run.paths.area_file_path, run.line);
    // 9. The caller's profile, found or made under the lock file.
    open_profile(run.profile, run.paths, run.caller.record.user_name, run.line);
    // 10. Every entry stamps the profile; the purge tool goes by it. A stamp not saved is shown
    // on the console; the call goes on.
    (void)stamp_profile(run.profile, run.paths.user_data_path, run.line);

    // 11. A clean screen.
    set_colour(run.line, kNormalColour);
    put_text(run.line, " \r\n");
    clear_screen(run.line);
    run.line.page_counter = 0;

    // 12. The main menu until the caller quits; it offers the upload where kzp.ctl offers the
    // offline reader's packet.
    const bool upload_offered = replies_offered(run.settings);
    while (main_dispatch(run, main_menu(run.line, run.title_line, upload_offered)) != 0) {
    }

    // 13. Back to the BBS.
    put_text(run.line, "\r\n");
    note_call_end(run.call_log, "quit");
    end_run(run.line.console, run.line.ansi, 0);
}
