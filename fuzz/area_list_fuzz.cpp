// An area list as any bytes: converted as kz_area -L converts it, and the result loaded as the
// door loads it. A conversion fails with a report that names a line, or succeeds with a file
// of whole records; it never ends the program.
#include <cstdlib>
#include <vector>

#include "door/areas/area_table.h"
#include "fuzz/fuzz_harness.h"
#include "platform/file.h"
#include "tools/areaconv/area_list_converter.h"

using namespace kz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::set_up_harness();
    const std::string input = fuzz::write_scratch_file("areas.lst", data, size);
    const std::string output = fuzz::scratch_directory() + "kz_area.dat";
    (void)platform::remove_file(output);  // there from the last input, or not
    fuzz::run_to_end({}, [&] {
        const areaconv::ConvertResult result = areaconv::convert_area_list(input, output);
        if (result.exit_code != 0) {
            if (result.exit_code != 255 || result.error.rfind("Line ", 0) != 0) std::abort();
            if (platform::path_exists(output)) std::abort();  // a failed run leaves none
            return;
        }
        std::vector<door::AreaTableEntry> table;
        int read_errors = 0;
        if (door::load_area_entries(output, table, read_errors) != door::kAreaFileRead ||
            read_errors != 0)
            std::abort();
        for (const door::AreaTableEntry& entry : table)
            if (entry.name.size() < 2) std::abort();  // every name padded to two columns
    });
    return 0;
}
