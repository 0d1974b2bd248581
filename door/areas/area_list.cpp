/*
 * Prints the caller's area list straight from the area file, not from the sorted table, so areas
 * come in file order with their descriptions. One pass hands whole records to a callback that
 * stores the record, runs the More prompt, and only then applies the access rule and prints. A
 * false from the callback ends the pass, which also closes the file.
 */
#include "door/areas/area_list.h"

#include "common/area_file.h"
#include "door/areas/area_table.h"
#include "door/line/caller_io.h"
#include "door/text/colours.h"
#include "door/text/one_line_text.h"
#include "door/text/text_format.h"

namespace kz::door {

void report_area_file_unopened(CallerLine& line, const std::string& area_file_path) {
    report_problem(line, format_text(kAreaFileOpenText, area_file_path.c_str()));
}

void show_area_list(CallerLine& line, AreaTableState& areas, const std::string& area_file_path,
                    std::int16_t privilege, std::uint8_t keys) {
    const int fd = open_area_file(area_file_path);
    if (fd < 0) {
        report_area_file_unopened(line, area_file_path);
        return;
    }

    clear_screen(line);
    // A count left over from earlier output would bring the first prompt too early.
    line.page_counter = 0;
    set_colour(line, kBrightYellow);
    put_format(line, " # Description\r\n\r\n");
    for_each_area_record(
        fd,
        [&](const AreaRecord& record, std::int32_t) {
            areas.current_area = record;
            // Stands before the access check so that hidden areas count too; after N the record
            // just read stays unshown.
            more_prompt(line);
            if (line.more_stopped) return false;
            if (area_allowed(privilege, keys, record.priv, record.lock)) {
                set_colour(line, kBrightCyan);
                put_format(line, "%2s ", one_line_text(record.name).c_str());
                set_colour(line, kNormalColour);
                put_format(line, "%s\r\n", one_line_text(record.desc).c_str());
            }
            return true;
        },
        [&] { report_problem(line, kAreaFileReadText); });
}

}  // namespace kz::door
