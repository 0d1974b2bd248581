/*
 * Turns a board's drop file into the caller record and the line options the door runs with.
 * read_drop_file reads the text, has it parsed, looks up the privilege, fills the options and last
 * builds and derives the caller info. Every failure on the way goes to fatal_usage, which does not
 * return, so each step can rely on the one before it.
 */
#include "door/run/drop_file_caller.h"

#include <string>

#include "platform/file.h"

namespace kz::door {

std::string drop_file_path(const DropFileSettings& settings) {
    return settings.directory + std::string(drop_file_name(settings.form));
}

void take_drop_file_line(const DropFileCaller& caller, const DropFileSettings& settings,
                         DoorOptions& options) {
    // The line's four fields are taken together or not at all. With -N alone and a file naming
    // COM3:, the port stays 0 and is not filled with the file's 2.
    if (!options.line_given) {
        options.local_mode = caller.line == DropLine::local;
        options.port_number = caller.port;
        options.open_by_name = caller.line == DropLine::com_port;
        options.telnet_line =
            caller.line == DropLine::descriptor && caller.telnet && !settings.raw_socket;
    }
    if (!options.baud_given) {
        // Only the text is cut, to the same limit as -B's; the numeric rate comes ready from the
        // parser.
        options.baud_text = caller.rate_text.substr(0, kBaudTextMax);
        options.baud_rate = caller.rate;
    }
    if (!options.task_given) options.task_number = caller.node;
}

CallerRecord drop_file_record(const DropFileCaller& caller, std::int16_t privilege,
                              std::uint8_t lock_keys) {
    CallerRecord record;
    record.user_name = caller.user_name;
    record.lastread_slot = static_cast<std::uint16_t>(caller.user_record);
    record.minutes_left = static_cast<std::uint16_t>(caller.minutes_left);
    record.user_flags = caller.ansi ? kCallerAnsiFlag : 0;
    record.keys = lock_keys;
    record.privilege = privilege;
    record.screen_lines = static_cast<std::uint8_t>(caller.screen_lines);
    return record;
}

namespace {

// The file's text, at most kMaxDropFileSize bytes; ends the door when it cannot be read.
std::string drop_file_text(const FatalReport& report, const std::string& path) {
    const int fd = platform::open_file(path, platform::Access::read, platform::Create::never);
    if (fd < 0) fatal_usage(report, "Trouble opening drop file '%s'", path.c_str());
    // One byte more than the limit, so that a file that is too long shows itself: 16384 bytes read
    // pass, 16385 do not.
    std::string text(kMaxDropFileSize + 1, '\0');
    const long count = platform::read_file(fd, text.data(), text.size());
    (void)platform::close_file(fd);  // read only: a failed close loses nothing
    // Must come before the cast below, which would turn a negative count into a huge size and
    // report the wrong error.
    if (count < 0) fatal_usage(report, "Trouble reading drop file '%s'", path.c_str());
    if (static_cast<std::size_t>(count) > kMaxDropFileSize)
        fatal_usage(report, "Drop file '%s' is longer than %zu bytes", path.c_str(),
                    kMaxDropFileSize);
    // Drops the buffer's unused zero bytes, so the parser sees just what was read.
    text.resize(static_cast<std::size_t>(count));
    return text;
}

}  // namespace

void read_drop_file(CallerInfo& info, DoorOptions& options, const DoorSettings& door_settings,
                    int call_log_fd, const FatalReport& report) {
    const DropFileSettings& settings = door_settings.drop_file;
    const std::string path = drop_file_path(settings);
    const DropFileResult parsed =
        parse_drop_file(settings.form, drop_file_text(report, path), settings.name);
    if (!parsed.ok)
        fatal_usage(report, "Drop file '%s', line %d: %s", path.c_str(), parsed.line,
                    parsed.error.c_str());
    const DropFileCaller& caller = parsed.caller;

    // With no security_level range at all no level has a privilege, so such a board's door ends
    // here.
    const std::optional<std::int16_t> privilege =
        privilege_of_level(settings.security_levels, caller.security_level);
    if (!privilege)
        fatal_usage(report,
                    "Drop file '%s', line %d: the security level %d has no privilege in KZ.CTL "
                    "(no security_level line holds it)",
                    path.c_str(), security_level_line(settings.form), caller.security_level);

    take_drop_file_line(caller, settings, options);
    // A handle the BBS did not hand over is nothing, or the one file the door holds open by
    // now: the call log.
    if (!options.line_given && caller.line == DropLine::descriptor &&
        (!platform::descriptor_is_open(caller.port) || caller.port == call_log_fd))
        fatal_usage(report, "Drop file '%s', line %d: the comm handle %d is not an open descriptor",
                    path.c_str(), comm_line(settings.form), caller.port);

    info.lastuser_file = path;
    info.record = drop_file_record(caller, *privilege, settings.lock_keys);
    // The encoded form is made from info.record, so the record has to be complete first;
    // derive_caller_info then gets both.
    encode_caller_record(info.record, info.caller_record);
    derive_caller_info(info, door_settings);
}

}  // namespace kz::door
