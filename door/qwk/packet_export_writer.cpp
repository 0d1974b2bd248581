#include "door/qwk/packet_export_writer.h"

#include <array>
#include <cstdio>

#include "bbs/message_body.h"
#include "bbs/message_stream.h"
#include "door/bundle/converted_body.h"
#include "door/bundle/message_export.h"
#include "door/text/ascii.h"
#include "door/text/fido_date.h"
#include "door/text/message_charset.h"

namespace kz::door {

namespace {

std::string two_digit_fields(int first, int second, int third, char separator) {
    std::array<char, 40> text{};
    if (third < 0)
        std::snprintf(text.data(), text.size(), "%02d%c%02d", first, separator, second);
    else
        std::snprintf(text.data(), text.size(), "%02d%c%02d%c%02d", first, separator, second,
                      separator, third % 100);
    return text.data();
}

}  // namespace

void PacketExportWriter::begin_area(const AreaRecord& area) {
    const auto found = conference_of_.find(area.name);
    conference_ = found == conference_of_.end() ? 0 : found->second;
}

std::string PacketExportWriter::field(std::string_view text) const {
    if (charset_ == BundleCharset::utf8) return utf8_from_cp437(heading_field(text));
    return heading_field(text);
}

void PacketExportWriter::message(int number, const MsgHeader& header, MessageStream& message) {
    QwkMessage& fields = fields_;
    fields.conference = conference_;
    fields.number = number;
    FidoDate date;
    if (parse_fido_date(header.date_time, date)) {
        fields.date = two_digit_fields(date.month, date.day, date.year, '-');
        fields.time = two_digit_fields(date.hour, date.minute, -1, ':');
    } else {
        fields.date = made_on_;
        fields.time = made_at_;
    }
    fields.to = field(header.to_name);
    fields.from = field(header.from_name);
    fields.subject = field(header.subject);
    fields.is_private = (header.attribute & kMsgAttrPrivate) != 0;
    fields.reply_to = header.reply_to;
    fields.to_caller = same_ignoring_case(header.to_name, caller_name_);

    text_.clear();
    if (charset_ == BundleCharset::utf8) {
        for (const BodyLine& line : utf8_body_lines(read_body(message))) {
            if (line.kind != kLineText) continue;
            text_ += line.text;
            text_ += kQwkLineEnd;
        }
    } else {
        BodyReader body(message);
        std::array<char, kBodyLineRoom> line{};
        std::size_t length = 0;
        LineKind kind = kLineText;
        while (body.read_line(std::span<char, kBodyLineRoom>(line), length, kind) == kBodyLine) {
            if (kind != kLineText) continue;
            text_.append(line.data(), length);
            text_ += kQwkLineEnd;
        }
    }
    packet_.add_message(fields, text_);
}

}  // namespace kz::door
