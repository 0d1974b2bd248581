/*
 * Turns the messages of an export pass into QWK messages: begin_area picks the conference number,
 * and message fills the shared fields_ and text_ and hands both to the packet writer. begin_area
 * has to run before an area's messages, since conference_ keeps its last answer. The packet and
 * the number map are held by reference and must outlive the writer.
 */
#include "door/qwk/packet_export_writer.h"

#include <array>

#include "bbs/message_body.h"
#include "bbs/message_stream.h"
#include "door/bundle/converted_body.h"
#include "door/bundle/message_export.h"
#include "door/text/ascii.h"
#include "door/text/fido_date.h"
#include "door/text/message_charset.h"

namespace kz::door {

namespace {

// `first`, `separator`, `second` (and `separator`, `third` unless it is negative), each as two
// digits, into `out`.
void two_digit_fields(std::string& out, int first, int second, int third, char separator) {
    const auto two = [&out](int value) {
        // The tens digit is taken modulo 10, so a larger number gives its last two digits: 2026
        // becomes 26, and 7 becomes 07.
        out += static_cast<char>('0' + value / 10 % 10);
        out += static_cast<char>('0' + value % 10);
    };
    out.clear();
    two(first);
    out += separator;
    two(second);
    if (third < 0) return;
    out += separator;
    two(third % 100);
}

}  // namespace

void PacketExportWriter::begin_area(const AreaRecord& area) {
    const auto found = conference_of_.find(area.name);
    // An area missing from the map falls back to conference 0.
    conference_ = found == conference_of_.end() ? 0 : found->second;
}

void PacketExportWriter::field(std::string& out, std::string_view text) const {
    // The characters heading_field keeps, into the string the last message left.
    out.clear();
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 0x09 || (byte >= 0x20 && byte != 0x8D)) out += c;
    }
}

void PacketExportWriter::message(int number, const MsgHeader& header, MessageStream& message) {
    // fields_ still holds the previous message's values, so each of its members has to be set on
    // both paths below.
    QwkMessage& fields = fields_;
    fields.conference = conference_;
    fields.number = number;
    FidoDate date;
    if (parse_fido_date(header.date_time, date)) {
        two_digit_fields(fields.date, date.month, date.day, date.year, '-');
        two_digit_fields(fields.time, date.hour, date.minute, -1, ':');
    } else {
        fields.date = made_on_;
        fields.time = made_at_;
    }
    // In UTF-8 the body is read first: its CHRS line says how the fields are decoded.
    if (charset_ == BundleCharset::utf8) {
        body_ = read_whole_body(message);
        Utf8HeadingFields utf8_field(body_);
        fields.to = utf8_field(header.to_name);
        fields.from = utf8_field(header.from_name);
        fields.subject = utf8_field(header.subject);
    } else {
        field(fields.to, header.to_name);
        field(fields.from, header.from_name);
        field(fields.subject, header.subject);
    }
    fields.is_private = (header.attribute & kMsgAttrPrivate) != 0;
    fields.reply_to = header.reply_to;
    // Compared with the stored name, before decoding or filtering, in both character sets.
    fields.to_caller = same_ignoring_case(header.to_name, caller_name_);

    text_.clear();
    if (charset_ == BundleCharset::utf8) {
        for (const BodyLine& line : utf8_body_lines(body_)) {
            if (line.kind != kLineText) continue;
            text_ += line.text;
            text_ += kQwkLineEnd;
        }
    } else {
        // Each line is read straight onto the end of the text; only a text line stays there.
        BodyReader body(message);
        std::size_t length = 0;
        LineKind kind = kLineText;
        for (;;) {
            const std::size_t at = text_.size();
            text_.resize(at + kBodyLineRoom);
            // `room` points into text_, so text_ may not be resized again until the line has been
            // read.
            const std::span<char, kBodyLineRoom> room(text_.data() + at, kBodyLineRoom);
            const int got = body.read_line(room, length, kind);
            const bool kept = got == kBodyLine && kind == kLineText;
            // Cuts the unused room off a text line, or removes the room whole for a skipped line
            // and for the last read, which gave none. The end test comes after this so that no
            // room is left in the text.
            text_.resize(kept ? at + length : at);
            if (got != kBodyLine) break;
            if (kept) text_ += kQwkLineEnd;
        }
    }
    packet_.add_message(fields, text_);
}

}  // namespace kz::door
