// A JAM message base as any bytes: opened, its index read, every message read with its text,
// and the last-read records read, as the door reads a JAM area. Every result is one the reader
// names, a message read whole has exactly the text its header gives, and nothing is read from
// outside the files.
//
// The input: three 16-bit little-endian lengths, of .jhr, .jdx and .jdt, then those files'
// bytes in that order (each cut short where the input ends); the bytes left over are .jlr.
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bbs/jam_base.h"
#include "fuzz/fuzz_harness.h"

using namespace kz;

namespace {

// Inputs are a few KB; a longer index would only make each run slower.
constexpr std::size_t kMostMessages = 2048;

bool known_result(int result) {
    return result == door::kJamRead || result == door::kJamDeleted || result == door::kJamDamaged ||
           result == door::kJamUnreadable;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::set_up_harness();
    fuzz::ByteReader input(data, size);
    std::size_t lengths[3];
    for (std::size_t& length : lengths) {
        length = input.take_byte();
        length |= static_cast<std::size_t>(input.take_byte()) << 8;
    }
    const std::uint8_t* at = input.rest();
    std::size_t left = input.rest_size();
    std::string base;
    const char* const extensions[] = {".jhr", ".jdx", ".jdt"};
    std::size_t written[3];
    for (int file = 0; file < 3; ++file) {
        const std::size_t length = lengths[file] < left ? lengths[file] : left;
        written[file] = length;
        base = fuzz::write_scratch_file(std::string("area") + extensions[file], at, length);
        at += length;
        left -= length;
    }
    (void)fuzz::write_scratch_file("area.jlr", at, left);
    base.resize(base.size() - 4);  // the name without ".jdt"

    fuzz::run_to_end({}, [&] {
        door::JamBase jam;
        const int opened = jam.open(base);
        if (opened != door::kJamRead) {
            if (opened != door::kJamDamaged || jam.problem().empty()) std::abort();
            return;
        }
        std::vector<door::JamIndexEntry> index;
        const int indexed = jam.read_index(index);
        if (!known_result(indexed)) std::abort();
        if (indexed == door::kJamRead && index.size() != written[1] / door::kJamIndexEntrySize)
            std::abort();
        door::JamMessage message;
        for (std::size_t position = 0; position < index.size() && position < kMostMessages;
             ++position) {
            const int read = jam.read_message(static_cast<std::uint32_t>(position), index[position],
                                              position % 2 == 0, message);
            if (!known_result(read)) std::abort();
            if (read == door::kJamDamaged && jam.problem().empty()) std::abort();
            if (message.number != jam.header().base_msg_num + position) std::abort();
            if (read == door::kJamRead && position % 2 == 0 &&
                message.text.size() != message.header.text_length)
                std::abort();
            // Read again as the export reads it: the same result, the same text.
            door::JamShownMessage shown;
            int shown_read =
                jam.read_shown(static_cast<std::uint32_t>(position), index[position], shown);
            std::string_view text;
            if (shown_read == door::kJamRead && position % 2 == 0)
                shown_read = jam.view_text(shown.number, shown.header, text);
            if (shown_read != read) std::abort();
            if (read == door::kJamRead && position % 2 == 0 && text != message.text) std::abort();
        }
        std::vector<door::JamLastRead> records;
        if (jam.read_last_reads(records) != door::kJamRead || records.size() != left / 16)
            std::abort();
    });
    return 0;
}
