// A stored message's body as any bytes: split into display lines until its end, read through
// the MessageStream as the door reads it. Every line fits the width, and every line but the
// last takes at least one byte, so the split ends.
#include <cstdlib>
#include <vector>

#include "bbs/message_body.h"
#include "bbs/message_stream.h"
#include "fuzz/fuzz_harness.h"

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
    fuzz::run_to_end({}, [&] {
        door::MessageStream message;
        if (message.open(path) != 1) std::abort();
        if (message.seek(static_cast<std::int64_t>(body_start)) < 0) std::abort();
        door::LineKind carried = door::kLineText;
        door::BodyLine line;
        std::size_t lines = 0;
        while (door::read_body_line(message, carried, line) == door::kBodyLine) {
            if (line.text.size() > door::kBodyLineWidth) std::abort();
            if (++lines > input.rest_size() + 1) std::abort();  // a line that took no byte
        }
    });
    return 0;
}
