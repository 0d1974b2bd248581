#include "door/areas/area_list.h"

#include "common/area_file.h"
#include "door/areas/area_table.h"
#include "door/call/door_run.h"
#include "door/line/caller_io.h"
#include "door/text/colours.h"
#include "door/text/one_line_text.h"
#include "door/text/text_format.h"

namespace kz::door {

void report_area_file_unopened(DoorRun& run) {
    report_problem(run.line, format_text(kAreaFileOpenText, run.paths.area_file_path.c_str()));
}

void show_area_list(DoorRun& run) {
    const int fd = open_area_file(run.paths.area_file_path);
    if (fd < 0) {
        report_area_file_unopened(run);
        return;
    }

    clear_screen(run.line);
    run.line.page_counter = 0;
    set_colour(run.line, kBrightYellow);
    put_format(run.line, " # Description\r\n\r\n");
    for_each_area_record(
        fd,
        [&](const AreaRecord& record, std::int32_t) {
            run.areas.current_area = record;
            more_prompt(run.line);
            if (run.line.more_stopped) return false;
            if (area_allowed(run.caller.record.privilege, run.caller.record.keys, record.priv,
                             record.lock)) {
                set_colour(run.line, kBrightCyan);
                put_format(run.line, "%2s ", one_line_text(record.name).c_str());
                set_colour(run.line, kNormalColour);
                put_format(run.line, "%s\r\n", one_line_text(record.desc).c_str());
            }
            return true;
        },
        [&] { report_problem(run.line, kAreaFileReadText); });
}

}  // namespace kz::door
