// One stored message as the bundle shows it: which messages a caller gets, the four heading
// lines, the visible body lines and the separator.
//
//   #7       *** This is a reply to #3
//   From    : Joe Writer                               On  01 Jan 93  12:00:00
//   To      : Sam Caller
//   Subject : Offline readers?
//   (empty line)
//   body lines, without kludge and SEEN-BY lines
//   78 '-', then an empty line
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bbs/msg_header.h"
#include "door/run/bundle_charset.h"
#include "door/text/message_charset.h"

namespace kz::door {

class BundleWriter;
class MessageStream;

// Whether a message goes to the caller named `user_name` (names compared without regard to the
// case of ASCII letters): in personal mode (kind 'P') only when the caller wrote it or it is
// addressed to the caller; in every other mode when it is not private, or the caller wrote it
// or is its addressee.
bool message_wanted(const MsgHeader& header, char kind, std::string_view user_name);

// A heading field with the bytes a body line would not show left out: every byte below 0x20
// but TAB, and the soft CR 0x8D. A field can then neither break the heading's lines nor carry
// control sequences to the caller's screen.
std::string heading_field(std::string_view field);

// A message's heading fields in UTF-8, decoded as its body is: from the set the CHRS line of
// `body` (the message's body bytes) names, code page 437 when it names none; what
// heading_field drops and the C1 controls are left out. One per message.
class Utf8HeadingFields {
  public:
    explicit Utf8HeadingFields(std::string_view body);
    std::string operator()(std::string_view field);

  private:
    std::optional<MessageDecoder> decoder_;
};

// The four heading lines of message `number` and the empty line after them, CR LF ended. In
// UTF-8 the fields are decoded from the set that the CHRS line of `body` (the message's body
// bytes) names, as the body is (converted_body.h; code page 437 when it names none), and
// the name column is padded to 40 characters.
std::string message_heading(int number, const MsgHeader& header,
                            BundleCharset charset = BundleCharset::as_stored,
                            std::string_view body = {});

// Writes that heading to `bundle`; in code page 437 straight into the bundle's buffer.
void write_message_heading(BundleWriter& bundle, int number, const MsgHeader& header,
                           BundleCharset charset = BundleCharset::as_stored);

// Writes the body's text lines (each with CR LF), then the separator. In UTF-8 the body is
// converted as converted_body.h says.
// REQUIRES: `message` is the message file, positioned at its first body byte.
void write_message_body(MessageStream& message, BundleWriter& bundle,
                        BundleCharset charset = BundleCharset::as_stored);

// The whole message in UTF-8: its body read first, so that the heading's fields are decoded in
// the body's own set; then the heading, the body's text lines and the separator.
// REQUIRES: `message` is the message file, positioned at its first body byte.
void write_utf8_message(BundleWriter& bundle, int number, const MsgHeader& header,
                        MessageStream& message);

}  // namespace kz::door
