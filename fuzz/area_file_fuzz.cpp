// The door's area file kz_area.dat as any bytes: loaded into the table, every entry looked up
// by its own name and by names of one to three characters from the input, every record read
// back. Nothing here may end the door.
#include <cstdlib>
#include <vector>

#include "door/areas/area_table.h"
#include "fuzz/fuzz_harness.h"
#include "platform/file.h"

using namespace kz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::set_up_harness();
    fuzz::ByteReader input(data, size);
    std::string key;
    const int key_length = input.take_byte() % 4;
    for (int i = 0; i < key_length; ++i) key += static_cast<char>(input.take_byte());
    const std::string path =
        fuzz::write_scratch_file("kz_area.dat", input.rest(), input.rest_size());
    fuzz::run_to_end({}, [&] {
        std::vector<door::AreaTableEntry> table;
        int read_errors = 0;
        if (door::load_area_entries(path, table, read_errors) != door::kAreaFileRead) std::abort();
        if (table.size() != input.rest_size() / kAreaRecordSize) std::abort();
        const int fd = platform::open_file(path, platform::Access::read, platform::Create::never);
        if (fd < 0) std::abort();
        for (const door::AreaTableEntry& entry : table) {
            if (entry.name.size() > door::kAreaEntryNameLength) std::abort();
            if (door::find_area(table, entry.name) == nullptr) std::abort();
            AreaRecord record;
            if (door::read_area_record(fd, entry, record) != 1) std::abort();
        }
        (void)platform::close_file(fd);  // read only
        (void)door::find_area(table, door::padded_area_name(key));
    });
    return 0;
}
