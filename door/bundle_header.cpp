/*
 * Starts a bundle with a fixed banner and copies the include file's lines after it; when that file
 * cannot be opened, a notice is shown and the banner stands alone.
 */
#include "door/bundle_header.h"

#include <string>

#include "door/bundle_writer.h"
#include "door/caller_io.h"
#include "door/colours.h"
#include "door/dos_text.h"
#include "platform/file.h"

namespace kz::door {

namespace {

constexpr const char* kBanner =
    "\r\n\r\n"
    "                   This message bundle is brought to you by:\r\n\r\n"
    "           KZ - Kazoodle for Maximus CBCS\r\n\r\n\r\n\r\n";

}  // namespace

void write_bundle_header(DoorRun& run, BundleWriter& bundle) {
    bundle.write(kBanner);
    const int fd =
        platform::open_file(run.paths.include_path, platform::Access::read, platform::Create::never);
    if (fd < 0) {
        set_colour(run, kSysMsgColour);
        put_console_text(run, kIncludeMissingText);
        return;
    }
    DosTextLines lines(fd);
    // Reused for each piece: a 300-character line reaches write_line as 249 characters, then 51,
    // in two calls.
    std::string piece;
    while (!bundle.failed() && lines.next(piece) == 1) bundle.write_line(piece);
    (void)platform::close_file(fd);  // read only: a failed close loses nothing
}

}  // namespace kz::door
