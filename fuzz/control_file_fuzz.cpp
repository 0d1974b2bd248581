// The control file kzp.ctl as any bytes: read as the door reads it at start-up, then the names
// the door builds from what it set. A bad line may end the door (255) and nothing else.
#include <cstdlib>
#include <vector>

#include "door/call/door_run.h"
#include "door/run/caller_info.h"
#include "fuzz/fuzz_harness.h"
#include "testsupport/fake_line.h"

using namespace kz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::set_up_harness();
    testing::FakeConsole console;
    door::DoorRun run;
    run.line.console = &console;
    run.paths.control_path = fuzz::write_scratch_file("kzp.ctl", data, size);
    fuzz::run_to_end({255}, [&] {
        door::read_control_file(run.paths.control_path, run.settings, door::fatal_report(run.line));
        const door::DoorSettings& settings = run.settings;
        if (settings.packer_count < 0 || settings.packer_count > door::kMaxPackers ||
            settings.protocol_count < 0 || settings.protocol_count > door::kMaxProtocols)
            std::abort();
        for (const door::PackerEntry& packer : settings.packers)
            if (packer.extension.size() > 3 || packer.description.size() > door::kMaxWord)
                std::abort();
        // Every range of the security levels' table is whole, and no two share a level.
        const std::vector<door::SecurityRange>& levels = settings.drop_file.security_levels;
        for (std::size_t i = 0; i < levels.size(); ++i) {
            if (levels[i].low > levels[i].high || levels[i].high > door::kMaxSecurityLevel)
                std::abort();
            for (std::size_t j = 0; j < i; ++j)
                if (levels[i].low <= levels[j].high && levels[j].low <= levels[i].high)
                    std::abort();
        }
        door::build_bundle_names(run.paths, run.options.task_number, settings.export_path);
        (void)door::lastuser_file_name(settings.lastuser_path, 12);
    });
    return 0;
}
