// A small BBS in a temporary directory for export tests: an area file, message areas with
// stored messages and last-read files, a caller on a scripted line, and the export pass run
// on them. Header only; included by the export tests.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bbs/msg_header.h"
#include "common/area_record.h"
#include "common/le_codec.h"
#include "door/areas/area_table.h"
#include "door/bundle/bundle_export.h"
#include "door/call/door_run.h"
#include "door/download/last_read.h"
#include "door/download/packet_download.h"
#include "door/testing/door_test_support.h"
#include "testsupport/fake_line.h"
#include "testsupport/test_support.h"

namespace kz::door::testing {

// A message as the fixture stores it.
struct StoredMessage {
    int number;
    const char* from;
    const char* to;
    const char* subject;
    std::uint16_t attribute;  // kMsgAttrPrivate or 0
    std::uint16_t reply_to;
    std::string body;  // the bytes after the header, NUL included when wanted
    const char* date = "01 Jan 93  12:00:00";  // the header's date text
};

inline std::string lastread_word(std::int16_t value) {
    return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

class BundleFixture {
  public:
    static constexpr std::uint16_t kSlot = 1;  // the caller's last-read slot

    explicit BundleFixture(bool ansi = false) {
        kz::testing::make_dir(dir.file("out"));
        kz::testing::make_dir(dir.file("msg"));
        run.line.console = &console;
        run.line.port = &port;
        run.line.port_handle = 7;
        // Every report_problem waits for a key: the caller has typed plenty.
        for (int i = 0; i < 20; ++i) port.input.push_back("k");
        run.paths.area_file_path = dir.file("kz_area.dat");
        run.paths.include_path = dir.file("kz.inc");
        run.paths.bundle_text_path = dir.file("out/KZ_MSG.TXT");
        run.caller.record.user_name = "Sam Caller";
        run.caller.record.lastread_slot = kSlot;
        run.caller.record.privilege = 10;
        run.caller.record.keys = 0x01;
        run.line.ansi = ansi;
        run.caller.msg_limit = 1000;
        run.line.end_time = clock.clock.now() + 3600;
    }

    // An area whose messages live in msg/<folder>/; `path` as the area file gives it
    // (default: the directory with a trailing '/').
    AreaRecord& add_area(const std::string& name, const std::string& desc, std::uint16_t attr,
                         const std::string& folder, const std::string& path = {}) {
        kz::testing::make_dir(folder_path(folder));
        AreaRecord area;
        area.name = padded_area_name(name);
        area.path = path.empty() ? folder_path(folder) : path;
        area.desc = desc;
        area.attr = attr;
        areas.push_back(area);
        return areas.back();
    }

    std::string folder_path(const std::string& folder) const {
        return dir.file("msg/" + folder + "/");
    }

    void add_message(const std::string& folder, const StoredMessage& message) {
        MsgHeader header;
        header.from_name = message.from;
        header.to_name = message.to;
        header.subject = message.subject;
        header.date_time = message.date;
        header.attribute = message.attribute;
        header.reply_to = message.reply_to;
        std::array<std::uint8_t, kMsgHeaderSize> bytes{};
        encode_msg_header(header, bytes);
        kz::testing::write_bytes(folder_path(folder) + std::to_string(message.number) + ".MSG",
                                 std::string(bytes.begin(), bytes.end()) + message.body);
    }

    // The caller's word in the folder's LASTREAD.BBS, with a zero word for slot 0 before it.
    void set_lastread(const std::string& folder, std::int16_t value) {
        kz::testing::write_bytes(folder_path(folder) + "LASTREAD.BBS",
                                 lastread_word(0) + lastread_word(value));
    }

    // The caller's stored word, or -1 when the file does not hold one.
    int lastread(const std::string& folder) const {
        const std::string bytes = kz::testing::read_bytes(folder_path(folder) + "LASTREAD.BBS");
        const std::size_t word_at = std::size_t{kSlot} * 2;  // one 16-bit word per slot
        if (bytes.size() < word_at + 2) return -1;
        return kz::get_i16(
            kz::ConstByteSpan(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
            word_at);
    }

    void select(const std::string& name, char kind) {
        const std::size_t slot = static_cast<std::size_t>(run.profile.selection_count++);
        run.profile.profile.selections[slot] = AreaSelection{padded_area_name(name), kind};
    }

    // Writes kz_area.dat from `areas`, the last `cut` bytes left out.
    void write_area_file(std::size_t cut = 0) {
        std::string bytes = test::area_file(areas);
        bytes.resize(bytes.size() - cut);
        kz::testing::write_bytes(run.paths.area_file_path, bytes);
    }

    // write_area_file, then the door's table loaded from it.
    void install_areas() {
        write_area_file();
        int read_errors = 0;
        EXPECT_EQ(kAreaFileRead,
                  load_area_entries(run.paths.area_file_path, run.areas.area_table, read_errors));
    }

    int export_pass() {
        return export_bundle(run.line, run.caller, run.areas, used_selections(run.profile),
                             run.paths, run.settings, pending);
    }

    // The pass into the offline reader's packet made at `packet_paths`.
    int packet_pass(const PacketPaths& packet_paths) {
        return export_packet(run.line, run.caller, run.areas, used_selections(run.profile),
                             run.paths, run.settings, packet_paths, pending);
    }

    // The pass's pending pointers stored, as the download stores them.
    int store_pending() { return store_pending_pointers(run.caller, pending); }

    // install_areas, then the pass.
    int export_now() {
        install_areas();
        return export_pass();
    }

    std::string bundle() const { return kz::testing::read_bytes(run.paths.bundle_text_path); }

    // What the caller's line received.
    const std::string& sent() const { return port.sent; }

    kz::testing::TempDir dir;
    kz::testing::ScopedFakeClock clock;
    kz::testing::FakeConsole console;
    kz::testing::FakeSerialPort port;
    DoorRun run;
    std::vector<AreaRecord> areas;
    PendingPointers pending;
};

}  // namespace kz::door::testing
