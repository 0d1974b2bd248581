// A stored message's body as any bytes: split into display lines until its end. Every line
// fits the width, and every line but the last takes at least one byte, so the split ends.
#include <cstdlib>
#include <vector>

#include "bbs/message_body.h"
#include "fuzz/fuzz_harness.h"
#include "platform/file.h"

using namespace kz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::set_up_harness();
    // The first byte puts the body behind that many bytes of header, so that the reads start
    // at every place in a block.
    fuzz::ByteReader input(data, size);
    const std::size_t body_start = input.take_byte();
    std::vector<std::uint8_t> file(body_start, 0xEE);
    file.insert(file.end(), input.rest(), input.rest() + input.rest_size());
    const std::string path = fuzz::write_scratch_file("1.MSG", file.data(), file.size());
    const int fd = platform::open_file(path, platform::Access::read, platform::Create::never);
    if (fd < 0) std::abort();
    fuzz::run_to_end({}, [&] {
        if (platform::seek_file(fd, static_cast<std::int64_t>(body_start)) < 0) std::abort();
        door::LineKind carried = door::kLineText;
        door::BodyLine line;
        std::size_t lines = 0;
        while (door::read_body_line(fd, carried, line) == door::kBodyLine) {
            if (line.text.size() > door::kBodyLineWidth) std::abort();
            if (++lines > input.rest_size() + 1) std::abort();  // a line that took no byte
        }
    });
    (void)platform::close_file(fd);  // read only
    return 0;
}
