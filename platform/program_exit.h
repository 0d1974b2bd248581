// The one way the programs end on purpose: every exit code goes through exit_program, which
// runs the exit handlers (std::exit). A fuzzing harness may install a hook that turns the end
// into a return to the harness instead (it throws, in a build with exceptions on); the
// programs as shipped install none.
#pragma once

#include <string_view>

namespace kz::platform {

// Called with the exit code instead of ending the process. It must not return: a hook that
// returns is followed by std::exit all the same.
using ExitHook = void (*)(int code);

// Ends the program with `code` (std::exit), or hands `code` to the installed hook.
[[noreturn]] void exit_program(int code);

// exit_program(code) for an end whose reason the exit handlers cannot know otherwise (a fatal
// error deep in a library): `reason` is kept, cut to 255 bytes, for exit_reason_in_progress.
[[noreturn]] void exit_program_for(int code, std::string_view reason);

// The code of the exit_program call that is ending the program (for exit handlers, which
// run inside it), or -1 before any.
int exit_code_in_progress();

// The reason given to exit_program_for for the end in progress; empty after exit_program or
// before any end.
std::string_view exit_reason_in_progress();

// Installs `hook` for every later exit_program; nullptr removes it.
void set_exit_hook(ExitHook hook);

}  // namespace kz::platform
