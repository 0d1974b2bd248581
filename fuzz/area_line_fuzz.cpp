// A typed line of area names as any bytes, on a caller whose profile already holds any number
// of slots: parse_area_line toggles what it names. The slots stay within the profile's hundred,
// and every slot the line added names an area of the table that the caller may see.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/area_record.h"
#include "common/user_profile.h"
#include "door/areas/area_table.h"
#include "door/call/door_run.h"
#include "door/profiles/profile_store.h"
#include "door/screens/area_selection.h"
#include "fuzz/fuzz_harness.h"
#include "testsupport/fake_line.h"

using namespace kz;

namespace {

// The board's areas: numbered and lettered names, one the caller may not see (privilege 9),
// one behind a key bit the caller lacks, and names that begin with another's name.
const std::string& area_file_path() {
    static const std::string path = [] {
        const char* names[] = {" 1", " 2", " 5", "10", "12", "1A", " A", "ZZ", "50", "60"};
        std::vector<std::uint8_t> bytes;
        for (const char* name : names) {
            AreaRecord area;
            area.name = name;
            area.path = std::string("msg\\") + name + "\\";
            area.desc = "Area";
            area.priv = std::string_view(name) == "50" ? 9 : 0;
            area.lock = std::string_view(name) == "60" ? 0x02 : 0;
            std::vector<std::uint8_t> record(kAreaRecordSize);
            encode_area_record(area, ByteSpan(record.data(), record.size()));
            bytes.insert(bytes.end(), record.begin(), record.end());
        }
        return fuzz::write_scratch_file("kz_area.dat", bytes.data(), bytes.size());
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::set_up_harness();
    fuzz::ByteReader input(data, size);
    testing::FakeSerialPort port;
    testing::FakeConsole console;
    door::DoorRun run;
    run.line.port = &port;
    run.line.console = &console;
    run.line.port_handle = 7;
    run.line.end_time = platform::now_seconds() + 3600;
    run.line.lines_per_page = 30000;  // no More prompt: nobody would answer it
    run.caller.record.privilege = 5;
    run.caller.record.keys = 0x01;
    run.paths.area_file_path = area_file_path();

    // The slots already in use: a count, then a name byte pair and a kind byte for each.
    door::new_profile(run.profile, "Fuzz Caller", 0);
    const int slots = std::min<int>(input.take_byte(), static_cast<int>(kSelectionSlots));
    for (int i = 0; i < slots; ++i) {
        AreaSelection& s = run.profile.profile.selections[static_cast<std::size_t>(i)];
        s.area_name = {static_cast<char>(input.take_byte() % 64 + ' '),
                       static_cast<char>(input.take_byte() % 64 + ' ')};
        s.kind = static_cast<char>(input.take_byte());
    }
    run.profile.selection_count = static_cast<std::int16_t>(slots);  // at most 100
    const std::vector<AreaSelection> before(run.profile.profile.selections.begin(),
                                            run.profile.profile.selections.begin() + slots);
    const std::string line(reinterpret_cast<const char*>(input.rest()), input.rest_size());

    fuzz::run_to_end({}, [&] {
        door::load_area_table(run.areas, run.paths.area_file_path, run.line);
        door::parse_area_line(run.line, run.areas.area_table, run.caller.record, run.profile, line);
    });
    if (run.profile.selection_count < 0 ||
        run.profile.selection_count > static_cast<int>(kSelectionSlots))
        std::abort();
    for (int i = 0; i < run.profile.selection_count; ++i) {
        const AreaSelection& s = run.profile.profile.selections[static_cast<std::size_t>(i)];
        const bool was_there = std::any_of(before.begin(), before.end(), [&](const auto& b) {
            return b.area_name == s.area_name;
        });
        if (was_there) continue;
        const door::AreaTableEntry* area = door::find_area(run.areas.area_table, s.area_name);
        if (area == nullptr) std::abort();
        if (s.area_name == "50" || s.area_name == "60") std::abort();  // hidden from the caller
        if (s.kind != kSelectAll && s.kind != kSelectPersonal) std::abort();
    }
    return 0;
}
