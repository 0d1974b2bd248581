// A stored message's body as any bytes: split into display lines until its end, read through
// the MessageStream and the BodyReader as the door reads it, and held against the reference
// reader's lines and kinds; and read again as the export reads it, runs of common lines at
// once, showing the same text. Every line but the last takes at least one byte, so the split
// ends.
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "bbs/message_body.h"
#include "bbs/message_stream.h"
#include "fuzz/fuzz_harness.h"
#include "testsupport/reference_body.h"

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
        door::BodyReader body(message);
        std::array<char, door::kBodyLineRoom> text{};
        std::size_t length = 0;
        door::LineKind kind = door::kLineText;
        std::vector<door::BodyLine> lines;
        while (body.read_line(text, length, kind) == door::kBodyLine) {
            if (length > door::kBodyLineWidth) std::abort();
            if (lines.size() > input.rest_size()) std::abort();  // a line that took no byte
            lines.push_back(door::BodyLine{std::string(text.data(), length), kind});
        }
        const std::vector<door::BodyLine> expected =
            testing::reference_body_lines(path, static_cast<long>(body_start), lines.size());
        if (expected.size() != lines.size()) std::abort();
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (expected[i].text != lines[i].text || expected[i].kind != lines[i].kind)
                std::abort();

        // Read again as the export reads it: runs of common lines taken at once, into rooms of
        // sizes the input's length picks, the other lines one by one. The same text is shown.
        std::string expected_shown;
        for (const door::BodyLine& line : expected)
            if (line.kind == door::kLineText) expected_shown += line.text + "\r\n";
        door::MessageStream again;
        if (again.open(path) != 1) std::abort();
        if (again.seek(static_cast<std::int64_t>(body_start)) < 0) std::abort();
        door::BodyReader runs(again);
        constexpr std::array<std::size_t, 5> kRooms{8192, door::kBodyLineRoom, 300, 0, 1000};
        std::string shown;
        for (std::size_t turn = 0;; ++turn) {
            if (turn > lines.size()) std::abort();  // more lines than the body has
            // Exactly the room's size, so that a write past it is caught.
            std::vector<char> room(kRooms[(turn + size) % kRooms.size()]);
            shown.append(room.data(), runs.read_text_lines(room, "\r\n"));
            if (runs.read_line(text, length, kind) != door::kBodyLine) break;
            if (kind == door::kLineText) shown.append(text.data(), length).append("\r\n");
        }
        if (shown != expected_shown) std::abort();
    });
    return 0;
}
