#include "door/bundle/bundle_export.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "bbs/jam_base.h"
#include "bbs/jam_last_read.h"

#include "bbs/message_base.h"
#include "bbs/message_stream.h"
#include "bbs/msg_header.h"
#include "bbs/utc_date.h"
#include "common/area_file.h"
#include "door/areas/area_list.h"
#include "door/areas/area_table.h"
#include "door/areas/area_table_state.h"
#include "door/areas/caller_last_read.h"
#include "door/bundle/area_box.h"
#include "door/bundle/bundle_header.h"
#include "door/bundle/bundle_writer.h"
#include "door/bundle/export_writer.h"
#include "door/bundle/message_export.h"
#include "door/line/caller_io.h"
#include "door/run/caller_info.h"
#include "door/run/control_file.h"
#include "door/run/door_options.h"
#include "door/text/colours.h"
#include "door/text/fido_date.h"
#include "door/text/one_line_text.h"
#include "platform/file.h"

namespace kz::door {

namespace {

constexpr const char* kNoPersonalNotice =
    "   [ No personal messages OR rest of the messages in ]\r\n"
    "   [ this area are private.                          ]\r\n\r\n";

// What one pass holds while it runs.
struct ExportPass {
    ExportPass(CallerLine& the_line, const CallerInfo& the_caller, AreaTableState& the_areas,
               ExportWriter& the_writer, PendingPointers& the_pending)
        : line(the_line),
          caller(the_caller),
          areas(the_areas),
          writer(the_writer),
          pending(the_pending) {}

    CallerLine& line;
    const CallerInfo& caller;
    AreaTableState& areas;
    ExportWriter& writer;
    PendingPointers& pending;
    MessageStream message;  // the message being examined, open for one message at a time
    // The examined message's file name and header, kept from message to message so that
    // their strings are made once for the pass.
    std::string message_name;
    MsgHeader header;
    int area_fd = -1;
    // Counted in int: a pass over many full areas can pass 32767 messages.
    int exported_total = 0;
    int area_exported = 0;
    bool limit_reached = false;
};

// The pending entry for the last-read file `file_key`, or nullptr.
PendingPointer* pending_for(PendingPointers& pending, const std::string& file_key) {
    for (PendingPointer& entry : pending.entries)
        if (entry.file_key == file_key) return &entry;
    return nullptr;
}

std::string lastread_key(const CallerInfo& caller, const std::string& area_path) {
    return platform::host_path(lastread_file_name(area_path, caller.record.lastread_slot));
}

void keep_pending(ExportPass& pass, const std::string& area_path, const std::string& file_key,
                  std::int16_t value) {
    if (PendingPointer* entry = pending_for(pass.pending, file_key)) {
        entry->value = value;
        return;
    }
    pass.pending.entries.push_back(PendingPointer{area_path, file_key, value});
}

void show_limit_reached(CallerLine& line, std::int16_t msg_limit) {
    set_colour(line, kWarningColour);
    put_format(line, "The sysop has set an upper limit of %d messages\r\n", msg_limit);
    put_format(line, "per caller per SESSION in KZ.\r\n\r\n");
    put_format(line, "Please proceed to download this bundle now.\r\n\r\n");
    put_format(line, "Come back and bundle the rest of the messages\r\n");
    put_format(line, "once you've downloaded the first batch of the.\r\n");
    put_format(line, "messages.\r\n\r\n");
}

// Counts the message and hands it to the writer.
void export_message(ExportPass& pass, int number, const MsgHeader& header, MessageStream& message) {
    ++pass.exported_total;
    ++pass.area_exported;
    pass.writer.message(number, header, message);
}

// Opens message `number` of the area and exports it when it is for the caller. A file that
// cannot be opened or is shorter than its header is passed over.
void examine_message(ExportPass& pass, const std::string& area_path, int number, char kind) {
    std::string& name = pass.message_name;
    name.assign(area_path);
    std::array<char, 12> digits{};  // an int's longest, "-2147483648"
    name.append(digits.data(),
                std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr);
    name.append(".MSG");
    if (pass.message.open(name) != 1) return;
    if (read_msg_header(pass.message, pass.header) == 1 &&
        message_wanted(pass.header, kind, pass.caller.record.user_name))
        export_message(pass, number, pass.header, pass.message);
    pass.message.close();
}

// Writes every message above the pointer that is for the caller, up to the message limit;
// keeps the area's new pointer pending for its last-read file `file_key`. A failed write ends
// it at once, with no pointer kept.
void export_area(ExportPass& pass, const AreaRecord& area, const std::string& area_path,
                 const std::string& file_key, const AreaScan& scan, char kind) {
    pass.writer.begin_area(area);
    pass.area_exported = 0;
    std::int16_t last_examined = scan.highest;
    for (const std::int16_t number : scan.numbers) {
        if (number <= scan.last_read || number > scan.highest) continue;
        examine_message(pass, area_path, number, kind);
        if (pass.writer.failed()) return;
        if (pass.exported_total >= pass.caller.msg_limit) {
            pass.limit_reached = true;
            show_limit_reached(pass.line, pass.caller.msg_limit);
            last_examined = number;
            break;
        }
    }
    pass.writer.end_area(pass.area_exported);
    if (pass.writer.failed()) return;
    keep_pending(pass, area_path, file_key, last_examined);
}

void show_pointers(CallerLine& line, long last_read, long highest, char kind) {
    set_colour(line, kBrightGreen);
    put_format(line, "Last message you read: ");
    set_colour(line, kBrightCyan);
    put_format(line, "#%5ld   ", last_read);
    set_colour(line, kBrightGreen);
    put_format(line, "Highest in this area: ");
    set_colour(line, kBrightCyan);
    put_format(line, "#%5ld\r\n", highest);
    set_colour(line, kCyan);
    put_format(line, "%s",
               kind == kSelectAll ? "( Exporting all NEW messages )\r\n\r\n"
                                  : "( Exporting PERSONAL messages Only )\r\n\r\n");
}

// A JAM date (Unix seconds, the writer's clock taken as UTC) in the stored-message form,
// "DD Mon YY  HH:MM:SS", into `text`.
void stored_message_date(std::uint32_t seconds, std::string& text) {
    const UtcDate date = utc_date(seconds);
    format_fido_date_into({date.year, date.month, date.day, date.hour, date.minute, date.second},
                          text);
}

// `text` as a stored message's field of `width` bytes keeps it: at most width - 1 of them.
void assign_field(std::string& field, std::string_view text, std::size_t width) {
    field.assign(text.substr(0, width - 1));
}

// The JAM message's header as the writers take a stored message's.
void jam_to_msg_header(const JamShownMessage& message, MsgHeader& header) {
    assign_field(header.from_name, message.fields.sender, kMsgFromWidth);
    assign_field(header.to_name, message.fields.receiver, kMsgToWidth);
    assign_field(header.subject, message.fields.subject, kMsgSubjectWidth);
    stored_message_date(message.header.date_written, header.date_time);
    header.reply_to = message.header.reply_to <= 0xFFFF
                          ? static_cast<std::uint16_t>(message.header.reply_to)
                          : std::uint16_t{0};
    header.attribute = (message.header.attribute & kJamAttrPrivate) != 0 ? kMsgAttrPrivate : 0;
}

// Writes the messages of the open JAM base above `last_read` that are for the caller, up to
// the message limit, and keeps the new pointer pending under `file_key`. The text is handed to
// the writer as the body of a stored message: the kludges, SEEN-BY and PATH lines a stored
// message keeps in its body are subfields here, so the body has none to hide. A message that
// is deleted or damaged is passed over. A failed write ends it at once, with no pointer kept.
void export_jam_area(ExportPass& pass, const AreaRecord& area, JamBase& base,
                     const std::vector<JamIndexEntry>& index, std::uint32_t last_read,
                     const std::string& file_key, char kind) {
    pass.writer.begin_area(area);
    pass.area_exported = 0;
    const std::uint32_t first = base.header().base_msg_num;
    std::uint32_t last_examined = first + static_cast<std::uint32_t>(index.size() - 1);
    JamShownMessage jam;
    std::string_view text;
    for (std::uint32_t position = 0; position < index.size(); ++position) {
        const std::uint32_t number = first + position;
        if (number <= last_read) continue;
        // The text is looked at only once the header says the message is wanted, and then
        // where the base holds it, uncopied.
        if (base.read_shown(position, index[position], jam) != kJamRead) continue;
        jam_to_msg_header(jam, pass.header);
        if (!message_wanted(pass.header, kind, pass.caller.record.user_name)) continue;
        if (base.view_text(jam.number, jam.header, text) != kJamRead) continue;
        pass.message.open_bytes(text);
        export_message(pass, static_cast<int>(number), pass.header, pass.message);
        pass.message.close();
        if (pass.writer.failed()) return;
        if (pass.exported_total >= pass.caller.msg_limit) {
            pass.limit_reached = true;
            show_limit_reached(pass.line, pass.caller.msg_limit);
            last_examined = number;
            break;
        }
    }
    pass.writer.end_area(pass.area_exported);
    if (pass.writer.failed()) return;
    if (PendingPointer* entry = pending_for(pass.pending, file_key)) {
        entry->jam_value = last_examined;
        return;
    }
    PendingPointer entry{area.path, file_key, 0};
    entry.jam = true;
    entry.jam_value = last_examined;
    pass.pending.entries.push_back(entry);
}

// A JAM area's slot, after the access checks: the caller's pointer from the base's last-read
// file, then the messages above it.
void export_jam_slot(ExportPass& pass, const AreaRecord& area, char kind) {
    CallerLine& line = pass.line;
    JamBase base;
    std::vector<JamIndexEntry> index;
    std::vector<JamLastRead> records;
    const int opened = base.open(area.path);
    if (opened != kJamNoBase && (opened != kJamRead || base.read_index(index) != kJamRead ||
                                 base.read_last_reads(records) != kJamRead)) {
        set_colour(line, kBrightBlue);
        put_format(line, "%s", kAreaDamagedText);
        return;
    }
    if (index.empty()) {
        set_colour(line, kBrightBlue);
        put_format(line, "%s", kNoNewMessagesText);
        return;
    }
    const CallerRecord& caller = pass.caller.record;
    std::uint32_t last_read = 0;
    if (const auto mine = find_jam_last_read(records, caller.user_name, caller.lastread_slot))
        last_read = records[*mine].last_read;
    const std::uint32_t highest =
        base.header().base_msg_num + static_cast<std::uint32_t>(index.size() - 1);
    const std::string file_key = platform::host_path(jam_file_name(area.path, ".jlr"));
    // An earlier slot of this pass used the same base: go on from where it stopped.
    if (const PendingPointer* earlier = pending_for(pass.pending, file_key))
        last_read = earlier->jam_value;
    if (last_read >= highest) {
        set_colour(line, kBrightBlue);
        put_format(line, "%s", kNoNewMessagesText);
        return;
    }
    show_pointers(line, last_read, highest, kind);
    export_jam_area(pass, area, base, index, last_read, file_key, kind);
}

// One selection slot: the progress lines, then the area's messages.
void export_slot(ExportPass& pass, const AreaSelection& selection) {
    CallerLine& line = pass.line;
    const CallerInfo& caller = pass.caller;
    set_colour(line, kBrightMagenta);
    put_format(line, "Area: ");
    set_colour(line, kBrightYellow);
    put_format(line, "%s ", selection.area_name.c_str());
    set_colour(line, kCyan);
    if (read_named_area(pass.area_fd, find_area(pass.areas.area_table, selection.area_name),
                        pass.areas.current_area) != 1) {
        report_problem(line, kAreaMissingText);
        return;
    }
    const AreaRecord& area = pass.areas.current_area;
    set_colour(line, kBrightWhite);
    put_format(line, "%s\r\n", one_line_text(area.desc).c_str());
    if (!area_allowed(caller.record.privilege, caller.record.keys, area.priv, area.lock)) {
        set_colour(line, kBrightBlue);
        put_format(line, "%s", kAreaRefusedText);
        return;
    }
    const char kind = selection.kind == kSelectPersonal ? kSelectPersonal : kSelectAll;
    if (area.kind == AreaKind::jam) {
        export_jam_slot(pass, area, kind);
        return;
    }
    if (area.kind != AreaKind::msg) {
        set_colour(line, kBrightBlue);
        put_format(line, "%s", kAreaNotMsgText);
        return;
    }

    const std::string area_path = area_directory(area.path);
    AreaScan scan;
    scan_area(area_path, scan);
    (void)read_lastread(line, caller, area_path,
                        scan);  // shown by it; the scan goes on from 0
    const std::string file_key = lastread_key(caller, area_path);
    // An earlier slot of this pass used the same last-read file: go on from where it stopped.
    if (const PendingPointer* earlier = pending_for(pass.pending, file_key))
        scan.last_read = earlier->value < scan.highest ? earlier->value : scan.highest;
    if (scan.last_read == scan.highest) {
        set_colour(line, kBrightBlue);
        put_format(line, "%s", kNoNewMessagesText);
        return;
    }

    show_pointers(line, static_cast<long>(scan.last_read), static_cast<long>(scan.highest), kind);
    export_area(pass, area, area_path, file_key, scan, kind);
}

}  // namespace

void BundleExportWriter::begin_area(const AreaRecord& area) {
    write_area_box(bundle_, area, ansi_, charset_);
}

void BundleExportWriter::message(int number, const MsgHeader& header, MessageStream& message) {
    if (charset_ == BundleCharset::utf8) {
        write_utf8_message(bundle_, number, header, message);
        return;
    }
    write_message_heading(bundle_, number, header, charset_);
    write_message_body(message, bundle_, charset_);
}

void BundleExportWriter::end_area(int exported) {
    if (exported == 0) bundle_.write(kNoPersonalNotice);
}

int export_messages(CallerLine& line, const CallerInfo& caller, AreaTableState& areas,
                    std::span<const AreaSelection> selections, int area_fd, ExportWriter& writer,
                    PendingPointers& pending) {
    pending.entries.clear();
    ExportPass pass(line, caller, areas, writer, pending);
    pass.area_fd = area_fd;
    for (const AreaSelection& selection : selections) {
        if (pass.limit_reached || writer.failed()) break;
        export_slot(pass, selection);
    }
    if (!writer.failed()) return pass.exported_total;
    pending.entries.clear();
    return kExportFailed;
}

void show_export_summary(CallerLine& line, std::span<const AreaSelection> selections,
                         int exported_total) {
    if (selections.empty()) {
        set_colour(line, kRefusalColour);
        put_format(line, "No active areas in your profile. Please go to the \r\n");
        put_format(line, "Configuration section and select a few areas.\r\n");
        return;
    }
    set_colour(line, kBrightGreen);
    put_format(line, "Exported %d messages.\r\n", exported_total);
}

int export_bundle(CallerLine& line, const CallerInfo& caller, AreaTableState& areas,
                  std::span<const AreaSelection> selections, const RunPaths& paths,
                  const DoorSettings& settings, PendingPointers& pending) {
    pending.entries.clear();
    const int area_fd = open_area_file(paths.area_file_path);
    if (area_fd < 0) {
        report_area_file_unopened(line, paths.area_file_path);
        return kExportFailed;
    }
    BundleWriter bundle;
    if (bundle.open(paths.bundle_text_path) != 1) {
        (void)platform::close_file(area_fd);  // read only
        report_file_problem(line, kBundleOpenText, paths.bundle_text_path);
        return kExportFailed;
    }
    write_bundle_header(line, paths.include_path, settings.bundle_charset, bundle);
    BundleExportWriter writer(bundle, line.ansi, settings.bundle_charset);
    const int exported = export_messages(line, caller, areas, selections, area_fd, writer, pending);
    (void)platform::close_file(area_fd);  // read only
    if (bundle.close() != 1 || exported == kExportFailed) {
        pending.entries.clear();
        report_file_problem(line, kBundleWriteText, paths.bundle_text_path);
        return kExportFailed;
    }
    show_export_summary(line, selections, exported);
    return exported;
}

}  // namespace kz::door
