#include "door/bundle/bundle_header.h"

#include <string>
#include <string_view>
#include <vector>

#include "door/bundle/bundle_writer.h"
#include "door/bundle/dos_text.h"
#include "door/line/caller_io.h"
#include "door/text/colours.h"
#include "door/text/message_charset.h"
#include "door/text/utf8_text.h"
#include "platform/file.h"

namespace kz::door {

namespace {

constexpr const char* kBanner =
    "\r\n\r\n"
    "                   This message bundle is brought to you by:\r\n\r\n"
    "           KZ - Kazoodle for Maximus CBCS\r\n\r\n\r\n\r\n";

// kz.inc in a bundle written in UTF-8: as it is when it is UTF-8 already (a character that a
// long line's piece ends inside moves whole to the next piece), else converted from code
// page 437.
void write_utf8_include(BundleWriter& bundle, const std::vector<std::string>& pieces,
                        bool already_utf8) {
    std::string carried;
    for (const std::string& piece : pieces) {
        if (!already_utf8) {
            bundle.write_line(utf8_from_cp437(piece));
            continue;
        }
        const std::string text = carried + piece;
        const std::size_t tail = unfinished_utf8_tail(text);
        carried = text.substr(text.size() - tail);
        bundle.write_line(std::string_view(text).substr(0, text.size() - tail));
    }
}

}  // namespace

void write_bundle_header(CallerLine& line, const std::string& include_path, BundleCharset charset,
                         BundleWriter& bundle) {
    bundle.write(kBanner);
    const int fd =
        platform::open_file(include_path, platform::Access::read, platform::Create::never);
    if (fd < 0) {
        set_colour(line, kSysMsgColour);
        put_console_text(line, kIncludeMissingText);
        return;
    }
    DosTextLines lines(fd);
    std::string piece;
    if (charset == BundleCharset::utf8) {
        std::vector<std::string> pieces;
        std::string whole;
        while (lines.next(piece) == 1) {
            pieces.push_back(piece);
            whole += piece;
        }
        (void)platform::close_file(fd);  // read only
        write_utf8_include(bundle, pieces, is_utf8(whole));
        return;
    }
    while (!bundle.failed() && lines.next(piece) == 1) bundle.write_line(piece);
    (void)platform::close_file(fd);  // read only: a failed close loses nothing
}

}  // namespace kz::door
