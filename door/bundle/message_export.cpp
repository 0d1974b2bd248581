#include "door/bundle/message_export.h"

#include "bbs/message_body.h"
#include "common/user_profile.h"
#include "door/bundle/bundle_writer.h"
#include "door/bundle/converted_body.h"
#include "door/text/ascii.h"
#include "door/text/message_charset.h"
#include "door/text/utf8_text.h"

namespace kz::door {

namespace {

constexpr const char* kSeparator =
    "------------------------------------------------------------------------------\r\n\r\n";

// Appends `text` and as many spaces after it as make it `width` wide, as printf's "%-*s".
void append_left_aligned(std::string& out, std::string_view text, std::size_t width) {
    out += text;
    if (text.size() < width) out.append(width - text.size(), ' ');
}

bool shown_in_heading(unsigned char byte) {
    return byte == 0x09 || (byte >= 0x20 && byte != 0x8D);
}

// Appends the characters of `field` that heading_field keeps, as "%-*s" with `width` (0: no
// padding), without a string of its own in between.
void append_shown(std::string& out, std::string_view field, std::size_t width = 0) {
    const std::size_t start = out.size();
    for (const char c : field)
        if (shown_in_heading(static_cast<unsigned char>(c))) out.push_back(c);
    const std::size_t shown = out.size() - start;
    if (shown < width) out.append(width - shown, ' ');
}

}  // namespace

bool message_wanted(const MsgHeader& header, char kind, std::string_view user_name) {
    const bool the_callers = same_ignoring_case(header.from_name, user_name) ||
                             same_ignoring_case(header.to_name, user_name);
    if (kind == kSelectPersonal) return the_callers;
    return (header.attribute & kMsgAttrPrivate) == 0 || the_callers;
}

std::string heading_field(std::string_view field) {
    std::string shown;
    shown.reserve(field.size());
    for (const char c : field)
        if (shown_in_heading(static_cast<unsigned char>(c))) shown.push_back(c);
    return shown;
}

std::string message_heading(int number, const MsgHeader& header, BundleCharset charset) {
    // Built by appending rather than formatted: the pass writes a heading for every message,
    // and these are the printf widths "#%-5d    ", "*** This is a reply to #%-5d",
    // "From    : %-40s On  %s".
    std::string heading;
    heading.reserve(256);
    heading += '#';
    append_left_aligned(heading, std::to_string(number), 5);
    heading += "    ";
    if (header.reply_to != 0) {
        heading += "*** This is a reply to #";
        append_left_aligned(heading, std::to_string(static_cast<int>(header.reply_to)), 5);
    }
    if (charset == BundleCharset::utf8) {
        const auto field = [](std::string_view text) {
            return utf8_from_cp437(heading_field(text));
        };
        heading += "\r\nFrom    : ";
        heading += utf8_left_aligned(field(header.from_name), 40);
        heading += " On  ";
        heading += field(header.date_time);
        heading += "\r\nTo      : ";
        heading += field(header.to_name);
        heading += "\r\nSubject : ";
        heading += field(header.subject);
        heading += "\r\n\r\n";
        return heading;
    }
    heading += "\r\nFrom    : ";
    append_shown(heading, header.from_name, 40);
    heading += " On  ";
    append_shown(heading, header.date_time);
    heading += "\r\nTo      : ";
    append_shown(heading, header.to_name);
    heading += "\r\nSubject : ";
    append_shown(heading, header.subject);
    heading += "\r\n\r\n";
    return heading;
}

void write_message_body(MessageStream& message, BundleWriter& bundle, BundleCharset charset) {
    if (charset == BundleCharset::utf8) {
        write_utf8_body_lines(message, bundle);
        bundle.write(kSeparator);
        return;
    }
    // Each line is read straight into the bundle's buffer, and only a text line is kept there
    // (with its CR LF, which the room after the line's width holds).
    static_assert(kBodyLineRoom >= kBodyLineWidth + 2);
    BodyReader body(message);
    std::size_t length = 0;
    LineKind kind = kLineText;
    for (;;) {
        const std::span<char> room = bundle.room(kBodyLineRoom);
        if (body.read_line(room.first<kBodyLineRoom>(), length, kind) != kBodyLine) break;
        if (kind != kLineText) continue;
        room[length] = '\r';
        room[length + 1] = '\n';
        bundle.commit(length + 2);
    }
    bundle.write(kSeparator);
}

}  // namespace kz::door
