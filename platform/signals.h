// How the door meets the signals of a hang-up. A write to a line whose other end has gone
// must fail quietly, and a hang-up must never end the door by a signal: its exit handlers
// (closing the line, restoring terminals) and its exit code still have to happen.
#pragma once

namespace kz::platform {

// Ignores SIGPIPE and turns SIGHUP into a flag that the line and the console read as carrier
// loss. SIGINT, SIGTERM and SIGQUIT restore every terminal whose mode was changed and then end
// the program as the signal would. Call once, early.
void install_hangup_handling();

// True once a SIGHUP has arrived.
bool hangup_received();

}  // namespace kz::platform
