// The terminals whose mode the programs changed, kept so that every one of them is put back:
// by its owner, at exit, and from a handler of a signal that ends the program.
#pragma once

#include <termios.h>

namespace kz::platform {

// Remembers `saved` as the mode to put back on terminal `fd`. Returns a slot number, or -1
// when all slots are taken (then nothing is remembered and the caller must not change the
// mode).
[[nodiscard]] int remember_terminal_mode(int fd, const termios& saved);

// Sets terminal `fd`'s mode at once (not after the output drains, which could hang on a stuck
// line). Never stops the program: a program in the background of its terminal would be stopped
// by SIGTTOU, which is blocked meanwhile. Returns 0, or -1 with errno set (a terminal that is
// gone, a descriptor that is closed). Safe inside a signal handler.
[[nodiscard]] int set_terminal_mode(int fd, const termios& mode);

// Puts terminal `fd` in raw 8-bit mode with set_terminal_mode: every byte passes both ways
// untouched (no echo, no line editing, no CR/NL translation, no flow control, no signal keys,
// a break read as a NUL), and a read gives what has arrived. Returns 0, or -1 with errno set.
[[nodiscard]] int make_terminal_raw(int fd);

// Puts slot's saved mode back and forgets it. A slot of -1 is ignored (0). Returns 0, or -1
// when the mode could not be put back; that is also reported on standard error ("Trouble
// restoring the mode of terminal <fd>: <reason>"), since it can leave a sysop's terminal
// without echo; except for a terminal that has hung up (EIO), the expected end of a caller's
// line, which is passed over in silence.
[[nodiscard]] int restore_terminal_mode(int slot);

// Puts every remembered mode back, unreported. Safe inside a signal handler.
void restore_all_terminal_modes();

}  // namespace kz::platform
