// What the door's tests share: area files made of a few records, and a local-mode run whose
// keys come from a scripted console and whose key waits cost no time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/area_record.h"
#include "door/door_run.h"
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

// A local-mode run without ANSI whose files lie in `dir`; the console gives `keys` one per
// poll and then ends (which the door takes as carrier loss).
struct LocalRun {
    LocalRun(const kz::testing::TempDir& dir, const std::string& keys,
             std::int16_t lines_per_page = 22) {
        type(keys);
        console.ends = true;
        run.options.local_mode = true;
        run.io.console = &console;
        run.paths.area_file_path = dir.file("kz_area.dat");
        run.paths.user_data_path = dir.file("kz_user.dat");
        run.caller.lines_per_page = lines_per_page;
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
