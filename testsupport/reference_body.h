// The body rules of the door's BodyReader read the plainest way, for tests to hold the door's
// reader against: straight from a file descriptor, in blocks of 512 bytes into a work area of
// three blocks, one byte at a time, the open piece kept as its own string with the file offset
// of each of its characters. Each call starts afresh from the descriptor's position, so it
// knows nothing the file does not tell it.
#pragma once

#include <string>
#include <vector>

#include "bbs/message_body.h"

namespace kz::testing {

// REQUIRES: `fd` is an open message file positioned in its body; carried_kind is kLineText
// before a message's first line and is otherwise what the previous call left in it.
// Returns kBodyLine with the next display line in `line`, leaving the file at the first byte
// the line did not use (after the body's NUL: at the end of the file); or kBodyEnd when the
// body has no more lines.
[[nodiscard]] int reference_body_line(int fd, door::LineKind& carried_kind, door::BodyLine& line);

// Every display line of the body that begins at byte `body_start` of the file `path`, read
// with reference_body_line until the end (at most `most` lines: a body that goes on past them
// is a fault of the reader's, and the list then holds one line more).
std::vector<door::BodyLine> reference_body_lines(const std::string& path, long body_start = 0,
                                                 std::size_t most = 1000000);

// The same lines read as the door reads them: through a MessageStream and a door::BodyReader.
std::vector<door::BodyLine> door_body_lines(const std::string& path, long body_start = 0,
                                            std::size_t most = 1000000);

}  // namespace kz::testing
