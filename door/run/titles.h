// The door's title line, shown at the top of every menu screen and of the start-up error
// report: in colour for callers with ANSI, plain otherwise.
#pragma once

namespace kz::door {

inline constexpr const char* kPlainTitle = "KZ v0.01a.OS/2 - Kazoodle for Maximus CBCS";
inline constexpr const char* kAnsiTitle =
    "\x1b[0;1;32;40mKZ \x1b[1;35mv0.01a.OS/2 \x1b[1;33m- \x1b[0;36mKazoodle for Maximus CBCS";

}  // namespace kz::door
