// The terminals whose mode the programs changed, kept so that every one of them is put back:
// by its owner, at exit, and from a handler of a signal that ends the program.
#pragma once

#include <termios.h>

namespace kz::platform {

// Remembers `saved` as the mode to put back on terminal `fd`. Returns a slot number, or -1
// when all slots are taken (then nothing is remembered and the caller must not change the
// mode).
int remember_terminal_mode(int fd, const termios& saved);

// Puts slot's saved mode back and forgets it. A slot of -1 is ignored.
void restore_terminal_mode(int slot);

// Puts every remembered mode back. Safe inside a signal handler.
void restore_all_terminal_modes();

}  // namespace kz::platform
