#include "bbs/last_read.h"

#include <array>
#include <vector>

#include "common/le_codec.h"
#include "platform/dir_search.h"
#include "platform/file.h"

namespace kz::door {

namespace {

constexpr std::int64_t kLastReadWordSize = 2;

// Makes a file of `length` bytes long enough to hold the word at `word_at`, padding with whole
// zero words. Other nodes pad and write the same file meanwhile: the file is extended by
// allocation, which never shrinks it and never overwrites a word that is there; only where the
// file system cannot do that are the zeros written at the end, as the BBS itself does. False
// when the file could not be extended.
bool extend_to_word(int fd, std::int64_t length, std::int64_t word_at) {
    const std::int64_t words = (word_at - length + kLastReadWordSize - 1) / kLastReadWordSize;
    const std::int64_t padded = length + words * kLastReadWordSize;
    const int extended = platform::extend_file(fd, padded);
    if (extended != platform::kFileUnsupported) return extended == 0;
    if (platform::seek_end(fd) != length) return false;
    const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(padded - length), 0);
    return platform::write_file(fd, zeros.data(), zeros.size()) == static_cast<long>(zeros.size());
}

}  // namespace

std::string lastread_file_name(std::string_view area_path, std::uint16_t slot) {
    return std::string(area_path) + (slot != 0 ? "LASTREAD.BBS" : "LASTREAD");
}

int read_lastread(std::string_view area_path, std::uint16_t slot, AreaScan& scan) {
    const std::string name = lastread_file_name(area_path, slot);
    const std::int64_t word_at = std::int64_t{slot} * kLastReadWordSize;
    int result = kLastReadRead;
    scan.last_read = 0;
    if (!platform::file_exists(name)) {
        // Another node may create the file between the test and here: never empty it then.
        const int fd =
            platform::open_file(name, platform::Access::write, platform::Create::if_missing);
        if (fd < 0) {
            result = kLastReadNotCreated;
        } else {
            (void)platform::close_file(fd);  // an empty file: nothing written to lose
        }
    } else {
        const int fd =
            platform::open_file(name, platform::Access::read_write, platform::Create::never);
        if (fd < 0) {
            result = kLastReadUnopened;
        } else {
            const std::int64_t length = platform::file_length(fd);
            if (length < 0 || (length < word_at && !extend_to_word(fd, length, word_at)))
                result = kLastReadNotExtended;
            std::array<std::uint8_t, kLastReadWordSize> word{};
            if (platform::seek_file(fd, word_at) == word_at &&
                platform::read_file(fd, word.data(), word.size()) ==
                    static_cast<long>(word.size())) {
                scan.last_read = get_i16(word, 0);
            }
            // The word is read; padding lost in a failed close is made again by the next write.
            (void)platform::close_file(fd);
        }
    }
    if (scan.last_read > scan.highest) scan.last_read = scan.highest;
    return result;
}

int write_lastread(std::string_view area_path, std::uint16_t slot, std::int16_t value) {
    const std::string name = lastread_file_name(area_path, slot);
    const int fd = platform::open_file(name, platform::Access::read_write, platform::Create::never);
    if (fd < 0) return 0;
    const std::int64_t word_at = std::int64_t{slot} * kLastReadWordSize;
    std::array<std::uint8_t, kLastReadWordSize> word{};
    put_i16(word, 0, value);
    const bool stored =
        platform::seek_file(fd, word_at) == word_at &&
        platform::write_file(fd, word.data(), word.size()) == static_cast<long>(word.size());
    // The word reaches the file only once the close has worked (a network file system reports
    // a lost write there).
    const bool closed = platform::close_file(fd) == 0;
    return stored && closed ? 1 : 0;
}

}  // namespace kz::door
