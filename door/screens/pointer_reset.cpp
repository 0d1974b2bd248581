/*
 * Moves a caller's last-read pointers back so that messages dated within a chosen number of days
 * count as new again. The dialogue turns a typed line into a day count, and reset_selected_areas
 * turns that into one cutoff time shared by the whole pass. Each selected slot then goes through
 * reset_slot, which looks up the area, checks access and branches by area kind to a *.MSG or a JAM
 * path. Both paths compute the new pointer first and store it only if it differs. The outcome
 * travels back as a SlotResult, which decides what is shown, reported and counted.
 */
#include "door/screens/pointer_reset.h"

#include <optional>
#include <string>

#include "bbs/jam_base.h"
#include "bbs/jam_last_read.h"
#include "bbs/message_base.h"
#include "bbs/msg_header.h"
#include "bbs/utc_date.h"
#include "common/area_file.h"
#include "door/areas/area_list.h"
#include "door/areas/area_table.h"
#include "door/areas/caller_last_read.h"
#include "door/line/caller_io.h"
#include "door/run/call_log.h"
#include "door/text/colours.h"
#include "door/text/fido_date.h"
#include "platform/file.h"

namespace kz::door {

namespace {

// What became of one slot's pointer.
enum class SlotReset { missing, refused, not_msg, damaged, moved, unchanged, not_stored };

// The pointers as the area numbers its messages: 16-bit in a *.MSG area, 32-bit in a JAM base.
struct SlotResult {
    // These defaults are a complete answer in themselves: reset_jam_slot returns them untouched
    // when there is no base or no record for the caller, which shows as "#0 (unchanged)".
    SlotReset reset = SlotReset::unchanged;
    std::int64_t before = 0;
    std::int64_t after = 0;
};

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// Results of message_within.
constexpr int kWithin = 1;
constexpr int kBefore = 0;
// window_pointer acts on kWithin alone, so an unreadable file is skipped just like a message that
// is too old.
constexpr int kUnreadable = -1;

// Whether message `number` of the area was written at or after `since`.
int message_within(std::string_view area_path, std::int16_t number, platform::TimeSeconds since) {
    // The number is appended directly to the path, so area_path must already end in a separator;
    // reset_slot gets it from area_directory.
    const std::string name = std::string(area_path) + std::to_string(number) + ".MSG";
    const int fd = platform::open_file(name, platform::Access::read, platform::Create::never);
    if (fd < 0) return kUnreadable;
    MsgHeader header;
    const int read = read_msg_header(fd, header);
    (void)platform::close_file(fd);  // read only
    if (read != 1) return kUnreadable;
    const std::optional<platform::TimeSeconds> written = fido_date_seconds(header.date_time);
    // A date that cannot be parsed yields kWithin, so such a message can itself become the point
    // the pointer goes back to.
    return !written.has_value() || *written >= since ? kWithin : kBefore;
}

// A JAM area's slot: the caller's record of the base's last-read file gets the last read
// window_pointer would give, under the base's lock; its highest read stays, as the caller has
// read that far. A caller without a record has pointer 0, which no reset moves.
SlotResult reset_jam_slot(const CallerRecord& caller, const std::string& base_path,
                          platform::TimeSeconds since) {
    SlotResult result;
    JamBase base;
    std::vector<JamIndexEntry> index;
    std::vector<JamLastRead> records;
    const int opened = base.open(base_path);
    if (opened == kJamNoBase) return result;
    // The order matters: index and last-read records are read only once the base has opened, and
    // any status but kJamRead ends the slot before something is stored.
    if (opened != kJamRead || base.read_index(index) != kJamRead ||
        base.read_last_reads(records) != kJamRead) {
        result.reset = SlotReset::damaged;
        return result;
    }
    const std::optional<std::size_t> mine =
        find_jam_last_read(records, caller.user_name, caller.lastread_slot);
    if (!mine) return result;
    const JamLastRead& record = records[*mine];
    result.before = record.last_read;
    // Must run while the base is still open, since it reads message headers through it.
    const std::uint32_t after = jam_window_pointer(base, index, record.last_read, since);
    base.close();  // the store locks .jhr, and a record lock goes with any descriptor closed
    result.after = after;
    if (after == record.last_read) return result;
    std::string problem;
    // high_read is passed back as it was read, so only the last-read value differs in what is
    // stored.
    if (store_jam_last_read(base_path, caller.user_name, caller.lastread_slot, after,
                            record.high_read, problem) == kJamStored) {
        result.reset = SlotReset::moved;
    } else {
        result.reset = SlotReset::not_stored;
        result.after = result.before;
    }
    return result;
}

SlotResult reset_slot(CallerLine& line, AreaTableState& areas, const CallerInfo& caller,
                      int area_fd, const AreaSelection& selection, platform::TimeSeconds since) {
    SlotResult result;
    // A reference, not a copy: the record read here overwrites areas.current_area and remains
    // there after the slot is done.
    AreaRecord& area = areas.current_area;
    if (read_named_area(area_fd, find_area(areas.area_table, selection.area_name), area) != 1) {
        result.reset = SlotReset::missing;
        return result;
    }
    // Access is checked before the area's path is used, so a refused area has neither its messages
    // nor its pointer read.
    if (!area_allowed(caller.record.privilege, caller.record.keys, area.priv, area.lock)) {
        result.reset = SlotReset::refused;
        return result;
    }
    if (area.kind == AreaKind::jam) return reset_jam_slot(caller.record, area.path, since);
    if (area.kind != AreaKind::msg) {
        result.reset = SlotReset::not_msg;
        return result;
    }
    const std::string area_path = area_directory(area.path);
    AreaScan scan;
    scan_area(area_path, scan);
    // A last-read file that cannot be read has been reported there and gives pointer 0, which
    // no reset moves.
    (void)read_lastread(line, caller, area_path, scan);
    // Taken after both calls, as read_lastread works on the scanned area: with messages 1 to 5 and
    // a stored pointer of 120, this is 5. It is read afresh for each slot, so when two areas share
    // a directory the second sees the pointer the first one stored.
    result.before = scan.last_read;
    const std::int16_t after = window_pointer(area_path, scan, since);
    result.after = after;
    if (result.after == result.before) {
        result.reset = SlotReset::unchanged;
    } else if (write_lastread(caller, area_path, after) == 1) {
        result.reset = SlotReset::moved;
    } else {
        result.reset = SlotReset::not_stored;
        result.after = result.before;
    }
    return result;
}

void show_slot_result(CallerLine& line, const AreaSelection& selection, const SlotResult& result) {
    set_colour(line, kBrightMagenta);
    put_format(line, "Area: ");
    set_colour(line, kBrightYellow);
    put_format(line, "%s ", selection.area_name.c_str());
    // Every case but missing ends its own line. The two outcomes that leave the pointer alone
    // share one text; for not_stored the loop adds a problem report afterwards.
    switch (result.reset) {
        case SlotReset::missing:  // report_problem follows on the line, as in the export
            return;
        case SlotReset::refused:
            set_colour(line, kBrightBlue);
            put_format(line, "(No access to area..... skipping)\r\n");
            return;
        case SlotReset::not_msg:
            set_colour(line, kBrightBlue);
            put_format(line, "(Not a *.MSG area...... skipping)\r\n");
            return;
        case SlotReset::damaged:
            set_colour(line, kBrightBlue);
            put_format(line, "(Damaged message base.. skipping)\r\n");
            return;
        case SlotReset::moved:
            set_colour(line, kBrightCyan);
            put_format(line, "#%lld", static_cast<long long>(result.before));
            set_colour(line, kBrightGreen);
            put_format(line, " -> ");
            set_colour(line, kBrightCyan);
            put_format(line, "#%lld\r\n", static_cast<long long>(result.after));
            return;
        case SlotReset::unchanged:
        case SlotReset::not_stored:
            set_colour(line, kBrightCyan);
            put_format(line, "#%lld", static_cast<long long>(result.before));
            set_colour(line, kBrightBlue);
            put_format(line, " (unchanged)\r\n");
            return;
    }
}

}  // namespace

int typed_day_count(std::string_view line) {
    std::size_t at = 0;
    while (at < line.size() && is_blank(line[at])) ++at;
    int days = 0;
    std::size_t digits = 0;
    for (; at < line.size() && line[at] >= '0' && line[at] <= '9'; ++at, ++digits) {
        days = days * 10 + (line[at] - '0');
        // Checked after every digit, so days is at most 365 before the next multiplication and a
        // very long number cannot overflow. Leading zeros are harmless: "007" gives 7.
        if (days > kMostResetDays) return 0;
    }
    while (at < line.size() && is_blank(line[at])) ++at;
    // Stopping short of the end means something followed the number: in "3 0" the scan halts at
    // the 0, and in "7x" at the x.
    if (digits == 0 || at != line.size() || days < 1) return 0;
    return days;
}

std::int16_t window_pointer(std::string_view area_path, const AreaScan& scan,
                            platform::TimeSeconds since) {
    // Relies on scan.numbers being in ascending order, as the first hit is returned and the first
    // number above the pointer ends the search. Example: 10 is dated 1 Dec, 11 is 17 Dec, 12 is 3
    // Dec and 13 is 19 Dec; with a cutoff of 13 Dec and pointer 13, message 11 is the first
    // within, so the result is 10 and the older 12 becomes new again too.
    for (const std::int16_t number : scan.numbers) {
        // From here on every candidate is at or above the pointer already.
        if (number > scan.last_read) break;
        if (message_within(area_path, number, since) == kWithin)
            return static_cast<std::int16_t>(number - 1);
    }
    return scan.last_read;
}

std::uint32_t jam_window_pointer(JamBase& base, const std::vector<JamIndexEntry>& index,
                                 std::uint32_t last_read, platform::TimeSeconds since) {
    JamMessage message;
    for (std::uint32_t position = 0; position < index.size(); ++position) {
        // Message numbers follow from the index position: with base_msg_num 1 and last_read 5,
        // positions 0 to 4 are examined.
        const std::uint32_t number = base.header().base_msg_num + position;
        if (number > last_read) break;
        if (base.read_message(position, index[position], false, message) != kJamRead) continue;
        // The writer's wall-clock time stored as if it were UTC: read back as that local time.
        const UtcDate d = utc_date(message.header.date_written);
        // The date is split into calendar fields and rebuilt as local time, which puts it on the
        // same scale as `since`; comparing date_written directly would be off by the local UTC
        // offset.
        if (platform::local_time_seconds(d.year, d.month, d.day, d.hour, d.minute, d.second) >=
            since)
            return number == 0 ? 0 : number - 1;  // a base numbered from 0 has nothing below
    }
    return last_read;
}

void reset_selected_areas(CallerLine& line, AreaTableState& areas,
                          const std::string& area_file_path, const CallerInfo& caller,
                          std::span<const AreaSelection> selections, CallLogState& call_log,
                          int days) {
    // Computed once, so all slots share the same cutoff however long the caller waits at a prompt.
    // Seven days subtracts 604800 seconds.
    const platform::TimeSeconds since = platform::now_seconds() - days * kSecondsPerDay;
    const int area_fd = open_area_file(area_file_path);
    if (area_fd < 0) {
        report_area_file_unopened(line, area_file_path);
        return;
    }
    line.page_counter = 0;
    bool lines_shown = true;
    int reset_areas = 0;
    int moved = 0;
    for (const AreaSelection& selection : selections) {
        // The reset comes before the prompt, so the pointer is already settled when the caller
        // answers. After an N, lines_shown stays false and no further prompt appears.
        const SlotResult result = reset_slot(line, areas, caller, area_fd, selection, since);
        ++reset_areas;
        if (result.reset == SlotReset::moved) ++moved;
        if (lines_shown) {
            more_prompt(line);
            lines_shown = !line.more_stopped;
        }
        if (lines_shown) show_slot_result(line, selection, result);
        // Problem reports do not depend on lines_shown, so they reach a caller who has hidden the
        // remaining lines.
        if (result.reset == SlotReset::missing) report_problem(line, kAreaMissingText);
        if (result.reset == SlotReset::not_stored) report_problem(line, kResetStoreFailedText);
    }
    (void)platform::close_file(area_fd);  // read only
    // reset_areas counts each slot gone through, including refused and missing ones, while moved
    // counts stored changes only. An area file that fails to open returns earlier and logs
    // nothing.
    log_pointer_reset(call_log, days, reset_areas, moved);
}

void reset_pointers_dialogue(CallerLine& line, AreaTableState& areas,
                             const std::string& area_file_path, const CallerInfo& caller,
                             std::span<const AreaSelection> selections, CallLogState& call_log) {
    clear_screen(line);
    if (selections.empty()) {
        set_colour(line, kRefusalColour);
        put_format(line, "%s", kResetNoAreasText);
        press_a_key(line);
        return;
    }
    set_colour(line, kBrightGreen);
    put_format(line, "Take mail again: in each of your selected areas the last-read pointer\r\n");
    put_format(line,
               "goes back to just before the first message of the last days you name.\r\n\r\n");
    set_colour(line, kBrightWhite);
    put_format(line, "Number of days (1-%d, Enter cancels): ", kMostResetDays);
    get_line(line);
    put_format(line, "\r\n");
    // Zero doubles as the cancel signal, so whatever reaches reset_selected_areas is already
    // between 1 and kMostResetDays.
    const int days = typed_day_count(line.input_line);
    if (days == 0) {
        set_colour(line, kRefusalColour);
        put_format(line, "%s", kResetCancelledText);
    } else {
        put_format(line, "\r\n");
        reset_selected_areas(line, areas, area_file_path, caller, selections, call_log, days);
    }
    press_a_key(line);
}

}  // namespace kz::door
