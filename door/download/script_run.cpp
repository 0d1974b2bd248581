/*
 * Builds the command for a sysop's script, runs it and waits for it to end, either as a plain
 * local program or on the caller's line. The calls nest: the transfer function picks the line's
 * streams and suspends the port, the general runner inside it lends the keyboard, and the start
 * builder only fills in data. Each step is undone in reverse order once the script has ended. The
 * two stream functions at the end choose what a script gets as its console.
 */
#include "door/download/script_run.h"

#include "platform/file.h"

namespace kz::door {

namespace {

constexpr const char* kInterpreterName = "CMD.EXE";
constexpr const char* kFallbackShell = "/bin/sh";

}  // namespace

platform::ProgramStart script_start(const std::string& script_path,
                                    const std::vector<std::string>& arguments,
                                    const ScriptStreams& streams) {
    platform::ProgramStart start;
    start.path = platform::find_on_path(kInterpreterName);
    if (start.path.empty()) {
        start.path = kFallbackShell;
        start.arguments = {"sh"};
    } else {
        // The first argument is the fixed name, not the path found: a file bin/Cmd.Exe is started
        // by its own path but still sees CMD.EXE as its name.
        start.arguments = {kInterpreterName, "/c"};
    }
    // The script exists: its name is found in any letter case, as the door's files are.
    start.arguments.push_back(platform::host_path(script_path));
    for (const std::string& argument : arguments)
        start.arguments.push_back(platform::argument_path(argument));
    start.input = streams.input;
    start.output = streams.output;
    start.error = streams.error;
    start.file_size_limit = streams.file_size_limit;
    return start;
}

platform::ProgramEnd run_script(CallerLine& line, const std::string& script_path,
                                const std::vector<std::string>& arguments,
                                const ScriptStreams& streams) {
    const platform::ProgramStart start = script_start(script_path, arguments, streams);
    // Flushed before the script starts, so that pending console output does not turn up after the
    // script's own.
    line.console->flush();
    line.console->lend_keyboard();
    const platform::ProgramEnd end = streams.on_line
                                         ? line.port->run_program_on_line(line.port_handle, start)
                                         : platform::run_program(start);
    line.console->take_back_keyboard();
    return end;
}

platform::ProgramEnd run_transfer_script(CallerLine& line, const DoorOptions& options,
                                         const std::string& script_path,
                                         const std::string& protocol_key,
                                         const std::string& file_path, platform::ChildStream error,
                                         std::int64_t file_size_limit) {
    platform::SerialPort& port = *line.port;
    const std::uint16_t handle = line.port_handle;
    // The 1 is added in 64 bits, so a 32-bit port number at its maximum cannot overflow; a stored
    // 0 reaches the script as 1.
    std::vector<std::string> arguments = {protocol_key, file_path,
                                          std::to_string(std::int64_t{options.port_number} + 1)};
    // The rate comes last, so leaving it out does not shift the other arguments.
    if (!options.baud_text.empty()) arguments.push_back(options.baud_text);
    const int descriptor = port.line_descriptor(handle);
    ScriptStreams streams;
    // A negative descriptor means the port has none to hand over. The same test sets on_line
    // below, so the null stream always goes with a plain local run.
    streams.input =
        descriptor >= 0 ? platform::descriptor_stream(descriptor) : platform::null_stream();
    streams.output = streams.input;
    streams.error = error;
    streams.on_line = descriptor >= 0;
    streams.file_size_limit = file_size_limit;
    port.port_suspend(handle);
    const platform::ProgramEnd end = run_script(line, script_path, arguments, streams);
    port.port_resume(handle);
    return end;
}

platform::ChildStream console_stream_for_script(const CallerLine& line) {
    // The order matters: the port is asked about console output only after it is known to be
    // non-null, and a handle of 0 counts as no line.
    const bool console_is_line = !line.local_mode && line.port != nullptr &&
                                 line.port_handle != 0 && line.port->uses_console_output();
    return console_is_line ? platform::null_stream() : platform::inherit_stream();
}

platform::ChildStream limited_console_stream(const CallerLine& line, int fd) {
    const platform::ChildStream stream = console_stream_for_script(line);
    if (stream.kind == platform::ChildStream::Kind::inherit &&
        platform::descriptor_is_regular_file(fd))
        return platform::null_stream();
    return stream;
}

}  // namespace kz::door
