#include "door/bundle/message_export.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>

#include "bbs/message_body.h"
#include "bbs/text_run.h"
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

// The fixed texts of a heading in code page 437, in their order.
constexpr std::string_view kReplyText = "*** This is a reply to #";
constexpr std::string_view kFromText = "\r\nFrom    : ";
constexpr std::string_view kOnText = " On  ";
constexpr std::string_view kToText = "\r\nTo      : ";
constexpr std::string_view kSubjectText = "\r\nSubject : ";
constexpr std::string_view kHeadingEnd = "\r\n\r\n";
constexpr std::size_t kFromColumn = 40;
constexpr std::size_t kNumberColumn = 5;
constexpr std::size_t kLongestNumber = 11;  // "-2147483648"

// Past its last byte a field's copy may write this many more, which later bytes then cover.
constexpr std::size_t kFieldCopyOver = 15;

// The most bytes heading_into writes for `header`: every field shown whole, each number at
// its longest, and the last field's copy past its end.
std::size_t heading_bound(const MsgHeader& header) {
    return kFieldCopyOver + 1 + kLongestNumber + 4 + kReplyText.size() + kLongestNumber +
           kFromText.size() + std::max(header.from_name.size(), kFromColumn) + kOnText.size() +
           header.date_time.size() + kToText.size() + header.to_name.size() + kSubjectText.size() +
           header.subject.size() + kHeadingEnd.size();
}

// Writes a heading's bytes into storage the caller has sized.
class HeadingOut {
  public:
    explicit HeadingOut(char* start) : start_(start), at_(start) {}

    std::size_t size() const { return static_cast<std::size_t>(at_ - start_); }

    void text(std::string_view text) {
        std::memcpy(at_, text.data(), text.size());
        at_ += text.size();
    }

    // `number` as printf's "%-*d" with `width`.
    void number(int number, std::size_t width) {
        char* const from = at_;
        at_ = std::to_chars(at_, at_ + kLongestNumber, number).ptr;
        pad_from(from, width);
    }

    // The characters of `field` that heading_field keeps, as "%-*s" with `width` (0: no
    // padding). They are those a body line shows, copied a run at a time between the bytes
    // left out (each run's copy may write kFieldCopyOver bytes past it).
    void shown(std::string_view field, std::size_t width = 0) {
        char* const from = at_;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(field.data());
        std::size_t left = field.size();
        while (left > 0) {
            const std::size_t run = copy_text_run(bytes, left, left, at_);
            at_ += run;
            const std::size_t taken = std::min(left, run + 1);  // the run and the byte left out
            bytes += taken;
            left -= taken;
        }
        pad_from(from, width);
    }

  private:
    void pad_from(char* from, std::size_t width) {
        const auto written = static_cast<std::size_t>(at_ - from);
        if (written >= width) return;
        std::memset(at_, ' ', width - written);
        at_ += width - written;
    }

    char* start_;
    char* at_;
};

// A heading in UTF-8, into a string: each field's shown characters decoded from the set the
// body's CHRS line names, a column padded to its width in characters.
class Utf8HeadingOut {
  public:
    explicit Utf8HeadingOut(std::string_view body) : field_(body) {}

    std::string heading;

    void text(std::string_view text) { heading += text; }

    void number(int number, std::size_t width) {
        append_left_aligned(heading, std::to_string(number), width);
    }

    void shown(std::string_view field, std::size_t width = 0) {
        heading += utf8_left_aligned(field_(field), width);
    }

  private:
    Utf8HeadingFields field_;
};

// The heading of message `number` (see message_heading), step by step into `out`, a
// HeadingOut or a Utf8HeadingOut. These are the printf formats "#%-5d    ", "*** This is a
// reply to #%-5d", "From    : %-40s On  %s", built without printf: the pass writes a heading
// for every message.
template <class Out>
void write_heading(Out& out, int number, const MsgHeader& header) {
    out.text("#");
    out.number(number, kNumberColumn);
    out.text("    ");
    if (header.reply_to != 0) {
        out.text(kReplyText);
        out.number(header.reply_to, kNumberColumn);
    }
    out.text(kFromText);
    out.shown(header.from_name, kFromColumn);
    out.text(kOnText);
    out.shown(header.date_time);
    out.text(kToText);
    out.shown(header.to_name);
    out.text(kSubjectText);
    out.shown(header.subject);
    out.text(kHeadingEnd);
}

// The heading in code page 437 written at `out`, which holds heading_bound(header) bytes.
// Returns the count written.
std::size_t heading_into(char* out, int number, const MsgHeader& header) {
    HeadingOut heading(out);
    write_heading(heading, number, header);
    return heading.size();
}

}  // namespace

Utf8HeadingFields::Utf8HeadingFields(std::string_view body) {
    const MessageCharset set = charset_named(chrs_identifier(body));
    // Code page 437, the BBS's own, is converted the way the door's own texts are.
    if (set.converter_name != "CP437") decoder_.emplace(set);
}

std::string Utf8HeadingFields::operator()(std::string_view field) {
    if (!decoder_) return utf8_from_cp437(heading_field(field));
    std::u32string characters;
    decoder_->decode(heading_field(field), characters);
    // The C1 controls the decoded set may give, as a body line leaves them out.
    std::erase_if(characters, [](char32_t c) { return c >= 0x80 && c <= 0x9F; });
    return utf8_of(characters);
}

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

std::string message_heading(int number, const MsgHeader& header, BundleCharset charset,
                            std::string_view body) {
    if (charset == BundleCharset::utf8) {
        Utf8HeadingOut heading(body);
        write_heading(heading, number, header);
        return heading.heading;
    }
    std::string heading(heading_bound(header), '\0');
    heading.resize(heading_into(heading.data(), number, header));
    return heading;
}

void write_message_heading(BundleWriter& bundle, int number, const MsgHeader& header,
                           BundleCharset charset) {
    const std::size_t bound = heading_bound(header);
    // Fields of their stored widths always fit the room; a longer heading is made apart.
    if (charset == BundleCharset::utf8 || bound > BundleWriter::kMostRoom) {
        bundle.write(message_heading(number, header, charset));
        return;
    }
    bundle.commit(heading_into(bundle.room(bound).data(), number, header));
}

void write_message_body(MessageStream& message, BundleWriter& bundle, BundleCharset charset) {
    if (charset == BundleCharset::utf8) {
        write_utf8_body_lines(message, bundle);
        bundle.write(kSeparator);
        return;
    }
    // Each line is read straight into the bundle's buffer, and only a text line is kept there
    // (with its CR LF, which the room after the line's width holds). The common text lines
    // are taken a run at a time, as many as the buffer holds; any other line one by one.
    static_assert(kBodyLineRoom >= kBodyLineWidth + 2 && kBodyLineRoom <= BundleWriter::kMostRoom);
    BodyReader body(message);
    std::size_t length = 0;
    LineKind kind = kLineText;
    for (;;) {
        bundle.commit(body.read_text_lines(bundle.free_room(), "\r\n"));
        const std::span<char> room = bundle.room(kBodyLineRoom);
        if (body.read_line(room.first<kBodyLineRoom>(), length, kind) != kBodyLine) break;
        if (kind != kLineText) continue;
        room[length] = '\r';
        room[length + 1] = '\n';
        bundle.commit(length + 2);
    }
    bundle.write(kSeparator);
}

void write_utf8_message(BundleWriter& bundle, int number, const MsgHeader& header,
                        MessageStream& message) {
    const std::string body = read_whole_body(message);
    bundle.write(message_heading(number, header, BundleCharset::utf8, body));
    write_utf8_body_lines(body, bundle);
    bundle.write(kSeparator);
}

}  // namespace kz::door
