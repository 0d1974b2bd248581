// One stored message as any bytes, exported as the pass exports it: its header read, the
// filters of both kinds asked, and when it has a whole header its heading and body written to a
// bundle. What reaches the bundle is text in CR LF lines: no control byte but TAB, and every CR
// and LF paired, whatever the message held (a subject cannot forge a heading line or carry an
// escape sequence to the reader). An input of odd length is exported into a bundle written in
// UTF-8, which must then be well-formed UTF-8 without C1 controls.
#include <cstdlib>
#include <string>

#include "bbs/message_stream.h"
#include "bbs/msg_header.h"
#include "common/user_profile.h"
#include "door/bundle/bundle_writer.h"
#include "door/bundle/message_export.h"
#include "door/text/utf8_text.h"
#include "fuzz/fuzz_harness.h"
#include "platform/file.h"

using namespace kz;

namespace {

// Aborts unless every byte below 32 is a TAB or part of a CR LF pair.
void check_bundle_text(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b >= 32 || b == '\t') continue;
        if (b == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            ++i;
            continue;
        }
        std::abort();
    }
}

std::string file_bytes(const std::string& path) {
    std::string bytes;
    const int fd = platform::open_file(path, platform::Access::read, platform::Create::never);
    if (fd < 0) std::abort();
    char buffer[8192];
    for (long got; (got = platform::read_file(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, static_cast<std::size_t>(got));
    (void)platform::close_file(fd);  // read only
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::set_up_harness();
    const std::string message_path = fuzz::write_scratch_file("1.MSG", data, size);
    const std::string bundle_path = fuzz::scratch_directory() + "KZ_MSG.TXT";
    const door::BundleCharset charset =
        size % 2 == 1 ? door::BundleCharset::utf8 : door::BundleCharset::as_stored;
    fuzz::run_to_end({}, [&] {
        door::MessageStream message;
        if (message.open(message_path) != 1) std::abort();
        door::MsgHeader header;
        if (door::read_msg_header(message, header) != 1) {
            if (size >= door::kMsgHeaderSize) std::abort();
            return;
        }
        (void)door::message_wanted(header, kSelectAll, "Fuzz Caller");
        (void)door::message_wanted(header, kSelectPersonal, "Fuzz Caller");
        door::BundleWriter bundle;
        if (bundle.open(bundle_path) != 1) std::abort();
        bundle.write(door::message_heading(1, header, charset));
        door::write_message_body(message, bundle, charset);
        if (bundle.close() != 1) std::abort();
    });
    if (size >= door::kMsgHeaderSize) {
        const std::string bundle = file_bytes(bundle_path);
        check_bundle_text(bundle);
        if (charset == door::BundleCharset::utf8) {
            if (!door::is_utf8(bundle)) std::abort();
            for (std::size_t i = 0; i + 1 < bundle.size(); ++i)
                if (bundle[i] == '\xC2' && static_cast<unsigned char>(bundle[i + 1]) <= 0x9F)
                    std::abort();  // U+0080-U+009F
        }
    }
    return 0;
}
