// A stored message's body as a bundle written in UTF-8 shows it. The body is taken in whole
// (its bytes up to and with its NUL, or to the end of the file), its CHRS kludge line found
// first (as the message character sets find it), and then, in this order:
//   1. decoded from that set into characters (a byte that is none becomes '?');
//   2. split into display lines by the rules of the BBS's body lines, applied to characters:
//      CR ends a line, NUL the body, ^A before any text marks a kludge line, "SEEN-BY: " a
//      SEEN-BY line, "AREA:" an area tag line dropped through the next CR or soft CR; text is
//      TAB and every character from the blank on but the C1 controls U+0080-U+009F; every
//      other control (and the soft CR where it is no character of the set) is dropped;
//   3. wrapped at 79 characters as those rules wrap (a character is never split);
//   4. encoded in UTF-8.
// For a message in code page 437, the lines are the message base's own lines, each byte
// shown as its code page 437 character.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "bbs/message_body.h"

namespace kz::door {

class BundleWriter;
class MessageStream;

// The display lines of `body` (the body's bytes from its first one), UTF-8, each with its
// kind.
std::vector<BodyLine> utf8_body_lines(std::string_view body);

// The body's bytes from `message` (REQUIRES: positioned at its first byte), up to and with its
// NUL or to the end of the file.
std::string read_whole_body(MessageStream& message);

// Writes the text lines of `body` (as read_whole_body gives it) in UTF-8, each with CR LF.
void write_utf8_body_lines(std::string_view body, BundleWriter& bundle);

// read_whole_body, then write_utf8_body_lines.
void write_utf8_body_lines(MessageStream& message, BundleWriter& bundle);

}  // namespace kz::door
