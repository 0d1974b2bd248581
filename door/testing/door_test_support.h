// What the door's tests share: area files made of a few records, a local-mode run whose keys
// come from a scripted console and whose key waits cost no time, and the sample BBS set up for
// the door's built programs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bbs/caller_record.h"
#include "common/area_record.h"
#include "door/call/door_run.h"
#include "platform/program_exit.h"
#include "testsupport/caller_record_file.h"
#include "testsupport/fake_line.h"
#include "testsupport/test_support.h"

namespace kz::door::test {

// An area named `name` (padded, as the area file holds it) described as "Area <name>".
inline AreaRecord area(const std::string& name, std::int16_t priv = 0, std::uint8_t lock = 0) {
    AreaRecord record;
    record.name = name;
    record.path = "c:\\msg\\" + name + "\\";
    record.desc = "Area " + name;
    record.priv = priv;
    record.lock = lock;
    return record;
}

// The bytes of an area file holding `records` in this order.
inline std::string area_file(const std::vector<AreaRecord>& records) {
    std::string bytes;
    for (const AreaRecord& r : records) {
        std::vector<std::uint8_t> b(kAreaRecordSize);
        encode_area_record(r, b);
        bytes.append(b.begin(), b.end());
    }
    return bytes;
}

// What a console showed, without the erase-to-end-of-line that precedes every CR.
inline std::string shown_text(const std::string& screen) {
    std::string out = screen;
    for (std::size_t at; (at = out.find("\x1b[K")) != std::string::npos;) out.erase(at, 3);
    return out;
}
inline std::string shown_text(const kz::testing::FakeConsole& console) {
    return shown_text(console.screen);
}

// Eleven backspace-space-backspace triples: the More prompt erased.
inline const std::string kErase11 = [] {
    std::string s;
    for (int i = 0; i < 11; ++i) s += "\b \b";
    return s;
}();

// For the life of the object an end of the door (the keys ran out, the time is up) fails the
// test loudly instead of ending the test program with exit code 0 as though all went well.
class DoorMustNotEnd {
  public:
    DoorMustNotEnd() {
        platform::set_exit_hook([](int code) {
            // A diagnostic: nowhere to report its own failure.
            (void)std::fprintf(stderr, "the door ended with exit code %d during the test\n", code);
            std::abort();
        });
    }
    ~DoorMustNotEnd() { platform::set_exit_hook(nullptr); }
    DoorMustNotEnd(const DoorMustNotEnd&) = delete;
    DoorMustNotEnd& operator=(const DoorMustNotEnd&) = delete;
};

// A local-mode run without ANSI whose files lie in `dir`; the console gives `keys` one per
// poll and then ends (which the door takes as carrier loss).
struct LocalRun {
    LocalRun(const kz::testing::TempDir& dir, const std::string& keys,
             std::int16_t lines_per_page = 22) {
        type(keys);
        console.ends = true;
        run.line.local_mode = true;
        run.line.console = &console;
        run.paths.area_file_path = dir.file("kz_area.dat");
        run.paths.user_data_path = dir.file("kz_user.dat");
        run.line.lines_per_page = lines_per_page;
        run.caller.record.privilege = 5;
        run.caller.record.keys = 0x01;
    }
    void type(const std::string& keys) {
        for (const char key : keys) console.keys.push_back(static_cast<unsigned char>(key));
    }
    kz::testing::ScopedFakeClock clock;  // key waits cost nothing
    kz::testing::FakeConsole console;
    DoorRun run;
};

}  // namespace kz::door::test

namespace kz::door::test {

// What a caller without ANSI sees first, on any line: the blank line and the "clear screen"
// line end.
inline const std::string kPlainOpening = " \x1b[K\r\n\x1b[K\r\n";
// The door's last lines when the caller's line (or, in local mode, the keyboard) ends.
inline const std::string kCarrierLost = "\r\nCarrier Lost...... forced exit!\r\n\r\n";

// The menu screens exactly as sent (each CR preceded by ESC [ K), up to the key wait.
inline const std::string kPlainMainMenu =
    "\x1b[K\r\n"
    "\x1b[K\r\nKZ v0.01a.OS/2 - Kazoodle for Maximus CBCS\x1b[K\r\n\x1b[K\r\n"
    " -= Main Menu =- \x1b[K\r\n\x1b[K\r\n"
    "[C]onfiguration  [D]ownload mail  [Q]uit\x1b[K\r\n"
    "\x1b[K\r\n Select: ";
inline const std::string kPlainConfigurationMenu =
    "\x1b[K\r\n"
    "\x1b[K\r\nKZ v0.01a.OS/2 - Kazoodle for Maximus CBCS\x1b[K\r\n\x1b[K\r\n"
    " -= Configuration Menu =- \x1b[K\r\n\x1b[K\r\n"
    "[A]rea Selection  [C]ompressor type  [P]rotocol type  [Q]uit this menu\x1b[K\r\n"
    "\x1b[K\r\n Select: ";
// With ANSI: white 0;0;40;37, bright cyan keys 0;1;40;36, the heading 0;1;44;33.
inline const std::string kAnsiMainMenu =
    "\x1b[2J\x1b[H"
    "\x1b[K\r\n"
    "\x1b[0;1;32;40mKZ \x1b[1;35mv0.01a.OS/2 \x1b[1;33m- \x1b[0;36mKazoodle for Maximus CBCS"
    "\x1b[K\r\n\x1b[K\r\n"
    "\x1b[0;1;44;33m -= Main Menu =- \x1b[0;0;40;37m\x1b[K\r\n\x1b[K\r\n["
    "\x1b[0;1;40;36mC\x1b[0;0;40;37m]onfiguration  ["
    "\x1b[0;1;40;36mD\x1b[0;0;40;37m]ownload mail  ["
    "\x1b[0;1;40;36mQ\x1b[0;0;40;37m]uit\x1b[K\r\n"
    "\x1b[K\r\n\x1b[0;1;44;33m Select: \x1b[0;0;40;37m";
inline const std::string kAnsiConfigurationMenu =
    "\x1b[2J\x1b[H"
    "\x1b[K\r\n"
    "\x1b[0;1;32;40mKZ \x1b[1;35mv0.01a.OS/2 \x1b[1;33m- \x1b[0;36mKazoodle for Maximus CBCS"
    "\x1b[K\r\n\x1b[K\r\n"
    "\x1b[0;1;44;33m -= Configuration Menu =- \x1b[0;0;40;37m\x1b[K\r\n\x1b[K\r\n["
    "\x1b[0;1;40;36mA\x1b[0;0;40;37m]rea Selection  ["
    "\x1b[0;1;40;36mC\x1b[0;0;40;37m]ompressor type  ["
    "\x1b[0;1;40;36mP\x1b[0;0;40;37m]rotocol type  ["
    "\x1b[0;1;40;36mQ\x1b[0;0;40;37m]uit this menu\x1b[K\r\n"
    "\x1b[K\r\n\x1b[0;1;44;33m Select: \x1b[0;0;40;37m";

// The sample BBS in `dir` as a sysop sets it up: kz_sample_bbs writes the BBS's files, the
// built door `door_program` (e.g. "door/kzp_test") is copied in as kzp and kz_area beside it,
// and kz_area makes the door's area file from AREA.DAT.
inline void make_sample_board(const kz::testing::TempDir& dir, const std::string& door_program) {
    using kz::testing::built_program;
    const kz::testing::ProcessResult sample =
        kz::testing::run_process({built_program("tools/sample/kz_sample_bbs"), dir.path()});
    EXPECT_EQ(0, sample.exit_code) << sample.out << sample.err;
    kz::testing::copy_file(built_program(door_program), dir.file("kzp"));
    kz::testing::copy_file(built_program("tools/areaconv/kz_area"), dir.file("kz_area"));
    kz::testing::ProcessOptions in_board;
    in_board.cwd = dir.path();
    const kz::testing::ProcessResult areas =
        kz::testing::run_process({"./kz_area", "-AAREA.DAT"}, in_board);
    EXPECT_EQ(0, areas.exit_code) << areas.out;
}

// The sample board for calls whose keys come on standard input (-K) one after another: the
// bundle is packed as plain text into out/ and 30000 messages fit a pass.
inline void make_keyboard_board(const kz::testing::TempDir& dir, const std::string& door_program) {
    make_sample_board(dir, door_program);
    kz::testing::make_dir(dir.file("out"));
    kz::testing::write_bytes(
        dir.file("kzp.ctl"),
        "multitasker none\nexport_path out\\\n"
        "packer TXT N :Plain text\nprotocol Z :Zmodem\nmsg_limit Sysop 30000\n");
}

// A caller of such a board: an hour left, no More prompts, privilege 10 and every key.
inline std::string keyboard_caller_record(const std::string& name, std::uint16_t lastread_slot) {
    CallerRecord r;
    r.user_name = name;
    r.lastread_slot = lastread_slot;
    r.minutes_left = 60;
    r.screen_lines = 0;
    r.privilege = 10;
    r.keys = 0xFF;
    return kz::testing::caller_record_bytes(r);
}

}  // namespace kz::door::test
