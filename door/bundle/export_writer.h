// What the export pass writes to: the pass walks the selected areas and picks the messages
// the caller gets (export_messages); a writer turns them into one download's form. The text
// bundle is one writer (BundleExportWriter below), the offline reader's packet another
// (PacketExportWriter).
#pragma once

#include "bbs/msg_header.h"
#include "common/area_record.h"
#include "door/bundle/bundle_writer.h"
#include "door/run/bundle_charset.h"

namespace kz::door {

class MessageStream;

class ExportWriter {
  public:
    virtual ~ExportWriter() = default;
    ExportWriter() = default;
    ExportWriter(const ExportWriter&) = delete;
    ExportWriter& operator=(const ExportWriter&) = delete;

    // An area with messages above the caller's pointer begins; its messages follow.
    virtual void begin_area(const AreaRecord& area) = 0;

    // Message `number` of the area begun last, which the caller gets. REQUIRES: `message` is
    // the message file positioned at its first body byte, or a JAM message's text opened as
    // the whole stream (its kludges, SEEN-BY and PATH are no lines of it).
    virtual void message(int number, const MsgHeader& header, MessageStream& message) = 0;

    // The area begun last ends; `exported` of its messages were for the caller.
    virtual void end_area(int exported) = 0;

    // True once a write has failed: the pass stops and stores no pointer.
    virtual bool failed() const = 0;
};

// The text bundle's writer: each area's box, each message's heading and body, a notice for an
// area none of whose messages was for the caller.
class BundleExportWriter final : public ExportWriter {
  public:
    BundleExportWriter(BundleWriter& bundle, bool ansi, BundleCharset charset)
        : bundle_(bundle), ansi_(ansi), charset_(charset) {}

    void begin_area(const AreaRecord& area) override;
    void message(int number, const MsgHeader& header, MessageStream& message) override;
    void end_area(int exported) override;
    bool failed() const override { return bundle_.failed(); }

  private:
    BundleWriter& bundle_;
    bool ansi_;
    BundleCharset charset_;
};

}  // namespace kz::door
