// The character sets a message's text may be in, as a bundle written in UTF-8 sees them.
//
// A message names its set in a CHRS kludge line ("^ACHRS: LATIN-1 2", the identifier and a
// level, FTS-5003). The identifier is looked up in the table below; one the table does not
// hold is given to the C library's converters as it stands (CP852, KOI8-R, ISO-8859-5 ...).
// A message without a CHRS line, or whose set the system cannot convert (or that is no
// 8-bit set keeping ASCII as it is), is taken as code page 437, the BBS's own.
//
//   CHRS identifier       converter name   0x8D
//   CP437, IBMPC          CP437            soft CR
//   LATIN-1               ISO-8859-1       soft CR (a C1 control there anyway)
//   LATIN-2, LATIN-5,     ISO-8859-2, -9,  soft CR
//   LATIN-9               -15
//   CP850                 CP850            soft CR
//   CP866, +7_FIDO, +7    CP866            a letter
//   KOI8-R, KOI8-U        KOI8-R, KOI8-U   a character
//   CP1251                CP1251           a letter
//   UTF-8                 UTF-8            part of a character
//   MAC                   MACINTOSH        soft CR
//   ASCII                 ASCII            soft CR
// The soft CR (0x8D) is dropped from a message's text where it is not a character of its set;
// any other set the converters know keeps it as a soft CR.
#pragma once

#include <string>
#include <string_view>

#include "platform/text_decoder.h"

namespace kz::door {

struct MessageCharset {
    std::string converter_name;  // as the C library's converters name it
    bool soft_cr = true;         // 0x8D is the soft CR, not a character
};

// The set a CHRS identifier names (compared without regard to case); code page 437 for an
// empty identifier. Whether the converters know it is decided when it is opened.
MessageCharset charset_named(std::string_view identifier);

// The identifier of the first CHRS kludge line of `body` (the body's bytes: a line is the
// bytes after the body's start or a CR), or empty when there is none.
std::string chrs_identifier(std::string_view body);

// Decodes text in one message's set.
class MessageDecoder {
  public:
    // Opens `charset`; when the converters cannot take it, code page 437 instead.
    explicit MessageDecoder(const MessageCharset& charset);

    // Appends the characters of `bytes`. In a set whose 0x8D is the soft CR, that byte becomes
    // U+008D, a control the body rules drop (and that ends an area tag line, as the byte
    // does in the message base's own bytes).
    void decode(std::string_view bytes, std::u32string& out);

  private:
    platform::TextDecoder decoder_;
    bool soft_cr_ = true;
};

// Code page 437 text (the door's own, area boxes, headings) in UTF-8, every byte as the
// character code page 437 shows (0x8D included).
std::string utf8_from_cp437(std::string_view text);

}  // namespace kz::door
