// The BBS's last-caller file as any bytes (any length), read for a task number taken from the
// input, with everything the door derives from it. An unreadable file may end the door (255).
#include <array>
#include <cstdlib>

#include "door/call/door_run.h"
#include "door/run/caller_info.h"
#include "fuzz/fuzz_harness.h"
#include "testsupport/fake_line.h"

using namespace kz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::set_up_harness();
    fuzz::ByteReader input(data, size);
    const int byte = input.take_byte();
    const int task_number = byte < 128 ? byte : byte - 256;  // the byte as a signed number
    testing::FakeConsole console;
    door::DoorRun run;
    run.line.console = &console;
    run.options.task_number = task_number;
    run.settings.msg_limits.fill(door::kDefaultMsgLimit);
    run.settings.lastuser_path = fuzz::scratch_directory();
    const std::string file = door::lastuser_file_name(run.settings.lastuser_path, task_number);
    fuzz::write_scratch_file(file.substr(run.settings.lastuser_path.size()), input.rest(),
                             input.rest_size());
    fuzz::run_to_end({255}, [&] {
        door::read_caller_record(run.caller, run.settings, task_number,
                                 door::fatal_report(run.line));
        if (run.caller.record.user_name.size() >= door::kUserNameWidth) std::abort();
        // The round trip through the encoder keeps every field the door reads.
        std::array<std::uint8_t, door::kCallerRecordSize> again{};
        door::encode_caller_record(run.caller.record, again);
        const door::CallerRecord decoded = door::decode_caller_record(again);
        if (decoded.user_name != run.caller.record.user_name ||
            decoded.privilege != run.caller.record.privilege ||
            decoded.keys != run.caller.record.keys)
            std::abort();
    });
    return 0;
}
