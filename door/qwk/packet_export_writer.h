// The export pass's writer (ExportWriter) for the offline reader's packet: each message the
// pass hands over goes into the packet (QwkPacketWriter) under its area's conference number,
// its fields and text in the packet's character set: in code page 437 the message base's own
// bytes, in UTF-8 converted as the bundle converts them. The text is the body's text lines as
// the bundle shows them (no kludge or SEEN-BY line), each ending in 0xE3.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "door/bundle/export_writer.h"
#include "door/qwk/packet_writer.h"
#include "door/run/bundle_charset.h"

namespace kz::door {

class PacketExportWriter final : public ExportWriter {
  public:
    // `conference_of`: each area's conference number by the area record's name. `made_on` and
    // `made_at` (MM-DD-YY, HH:MM) stand for a message date that cannot be read.
    PacketExportWriter(QwkPacketWriter& packet, const std::map<std::string, int>& conference_of,
                       std::string_view caller_name, BundleCharset charset,
                       std::string_view made_on, std::string_view made_at)
        : packet_(packet),
          conference_of_(conference_of),
          caller_name_(caller_name),
          charset_(charset),
          made_on_(made_on),
          made_at_(made_at) {}

    void begin_area(const AreaRecord& area) override;
    void message(int number, const MsgHeader& header, MessageStream& message) override;
    void end_area(int /*exported*/) override {}
    bool failed() const override { return packet_.failed(); }

  private:
    // A header field of a code page 437 packet as the packet shows it (the bytes a heading
    // would not show left out).
    void field(std::string& out, std::string_view text) const;

    QwkPacketWriter& packet_;
    const std::map<std::string, int>& conference_of_;
    std::string caller_name_;
    BundleCharset charset_;
    std::string made_on_;
    std::string made_at_;
    int conference_ = 0;
    QwkMessage fields_;  // kept from message to message, as their strings are
    std::string text_;
    std::string body_;  // a UTF-8 packet's message body as stored, read before its fields
};

}  // namespace kz::door
