/*
 * Builds an area's title box as one string in code page 437 or plain ASCII, then writes it to the
 * bundle in a single call. Padding and framing are done on single-byte text, and write_area_box
 * converts only the finished box.
 */
#include "door/bundle/area_box.h"

#include "door/bundle/bundle_writer.h"
#include "door/text/message_charset.h"
#include "door/text/one_line_text.h"
#include "door/text/text_format.h"

namespace kz::door {

namespace {

// The frame between the corners is 75 columns; the description field is 73.
constexpr std::size_t kInnerWidth = 75;

struct BoxFrame {
    char top_left, top, top_right;
    char side_left, side_right;
    char bottom_left, bottom, bottom_right;
};

// Code page 437: single lines on the left and top, double on the right and bottom.
constexpr BoxFrame kAnsiFrame = {'\xDA', '\xC4', '\xB7', '\xB3', '\xBA', '\xD4', '\xCD', '\xBC'};
constexpr BoxFrame kPlainFrame = {'.', '-', '.', '|', '|', '`', '-', '\''};

// Each form comes to 74 characters (6+49+19, 6+55+13 or 6+58+10), which with the space
// area_box_text puts before it fills kInnerWidth. A changed label needs its field width changed
// too.
std::string area_title(const AreaRecord& area) {
    const std::string name = one_line_text(area.name);
    if (area.attr & kAreaAttrNetmail)
        return format_text("AREA: %-49s  (Matrix/Netmail) ", name.c_str());
    if (area.attr & kAreaAttrEchomail) return format_text("AREA: %-55s  (EchoMail) ", name.c_str());
    return format_text("AREA: %-58s  (Local) ", name.c_str());
}

}  // namespace

std::string area_box_text(const AreaRecord& area, bool ansi) {
    const BoxFrame& frame = ansi ? kAnsiFrame : kPlainFrame;
    // Strings, because a char plus the literal " " would be pointer arithmetic.
    const std::string side_left(1, frame.side_left);
    const std::string side_right(1, frame.side_right);
    std::string box;
    box += frame.top_left + std::string(kInnerWidth, frame.top) + frame.top_right + "\r\n";
    box += side_left + " " + area_title(area) + side_right + "\r\n";
    box += side_left + std::string(kInnerWidth, ' ') + side_right + "\r\n";
    box +=
        side_left + format_text(" %-73s ", one_line_text(area.desc).c_str()) + side_right + "\r\n";
    box += frame.bottom_left + std::string(kInnerWidth, frame.bottom) + frame.bottom_right + "\r\n";
    box += "\r\n\r\n\r\n";
    return box;
}

void write_area_box(BundleWriter& bundle, const AreaRecord& area, bool ansi,
                    BundleCharset charset) {
    const std::string box = area_box_text(area, ansi);
    // Converted last, since the padding counts bytes: "Köln" is 4 bytes in code page 437 but 5 in
    // UTF-8, so padding after conversion would leave its line a column short.
    bundle.write(charset == BundleCharset::utf8 ? utf8_from_cp437(box) : box);
}

}  // namespace kz::door
