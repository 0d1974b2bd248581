// One stored message as any bytes, exported as the pass exports it: its header read, the
// filters of both kinds asked, and when it has a whole header its heading and body written to a
// bundle. What reaches the bundle is text in CR LF lines: no control byte but TAB, and every CR
// and LF paired, whatever the message held (a subject cannot forge a heading line or carry an
// escape sequence to the reader). An input of odd length is exported into a bundle written in
// UTF-8, which must then be well-formed UTF-8 without C1 controls. The same message goes into
// an offline reader's packet too: MESSAGES.DAT must be whole 128-byte blocks, the header's
// block count must cover the file to its end, and neither the header's fields nor the text may
// hold a control byte but TAB.
#include <cstdlib>
#include <map>
#include <string>

#include "bbs/message_stream.h"
#include "bbs/msg_header.h"
#include "common/user_profile.h"
#include "door/bundle/bundle_writer.h"
#include "door/bundle/message_export.h"
#include "door/qwk/packet_export_writer.h"
#include "door/qwk/packet_writer.h"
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

// Aborts unless the packet of one message is whole and its texts hold no control byte but TAB.
void check_packet(const std::string& messages) {
    constexpr std::size_t kBlock = door::kQwkBlock;
    if (messages.size() < 2 * kBlock || messages.size() % kBlock != 0) std::abort();
    const std::string header = messages.substr(kBlock, kBlock);
    if (header[0] != ' ' && header[0] != '+') std::abort();
    if (static_cast<unsigned char>(header[122]) != 0xE1) std::abort();
    std::size_t blocks = 0;
    for (std::size_t i = 116; i < 122 && header[i] != ' '; ++i) {
        if (header[i] < '0' || header[i] > '9') std::abort();
        blocks = blocks * 10 + static_cast<std::size_t>(header[i] - '0');
    }
    if ((1 + blocks) * kBlock != messages.size()) std::abort();
    const auto control_free = [](std::string_view text) {
        for (const char c : text)
            if (static_cast<unsigned char>(c) < 32 && c != '\t') std::abort();
    };
    control_free(std::string_view(header).substr(21, 75));
    control_free(std::string_view(messages).substr(2 * kBlock));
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

        if (message.open(message_path) != 1 || door::read_msg_header(message, header) != 1)
            std::abort();
        const std::string packet_directory = fuzz::scratch_directory() + "packet/";
        if (platform::make_directory(packet_directory) != 0) std::abort();
        door::QwkPacketWriter packet;
        if (packet.open(packet_directory, charset == door::BundleCharset::utf8) != 1) std::abort();
        const std::map<std::string, int> conferences;
        door::PacketExportWriter writer(packet, conferences, "Fuzz Caller", charset, "12-24-26",
                                        "10:00");
        writer.begin_area(AreaRecord{});
        writer.message(1, header, message);
        if (packet.finish(door::QwkBoard{"FUZZ", "Fuzz Board", "", "", "Sysop"}, {}, "Fuzz Caller",
                          "12-24-2026,10:00:00", "") != 1)
            std::abort();
    });
    if (size >= door::kMsgHeaderSize) {
        check_packet(file_bytes(fuzz::scratch_directory() + "packet/MESSAGES.DAT"));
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
