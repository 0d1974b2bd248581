/*
 * Turns a directory of numbered message files into a sorted list, decodes message headers, and
 * keeps each caller's last-read number in a file indexed by slot. For an area, scan_area runs
 * first, because read_lastread limits the stored number to the highest one found; write_lastread
 * later puts a new number in the same place. No file stays open between calls, so nodes can share
 * the last-read file; read_msg_header alone works on a descriptor its caller opened. The overloads
 * that take a DoorRun supply the slot from the caller's record and pass the work on.
 */
#include "door/message_base.h"

#include <algorithm>
#include <array>
#include <cassert>

#include "door/caller_io.h"
#include "door/door_run.h"
#include "platform/dir_search.h"
#include "platform/file.h"

namespace kz::door {

namespace {

// Each text field starts where the one before it ends: 0 + 36 = 36, 36 + 36 = 72, 72 + 72 = 144.
// After the date the offsets jump from 164 to 184 over fields that are not read.
constexpr std::size_t kFromAt = 0;
constexpr std::size_t kToAt = 36;
constexpr std::size_t kSubjectAt = 72;
constexpr std::size_t kDateAt = 144;
constexpr std::size_t kReplyToAt = 184;
constexpr std::size_t kAttributeAt = 186;

constexpr std::size_t kLastReadWordSize = 2;

// The number a message file's name stands for: the value of its leading digits; 0 when there
// are none or when the value is above what a last-read word can hold.
int message_number(std::string_view file_name) {
    int value = 0;
    for (const char c : file_name) {
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
        // Testing inside the loop keeps value at 32767 or less before each multiplication, so a
        // name with a long run of digits cannot overflow the int. "123.MSG" goes 1, 12, 123 and
        // stops at the dot.
        if (value > kHighestMsgNumber) return 0;
    }
    return value;
}

}  // namespace

MsgHeader decode_msg_header(ConstByteSpan in) {
    // The assert vanishes in builds with NDEBUG, so callers must ensure the length themselves;
    // read_msg_header does so with a buffer of exactly that size.
    assert(in.size() >= kMsgHeaderSize);
    MsgHeader header;
    header.from_name = get_text(in, kFromAt, kMsgFromWidth);
    header.to_name = get_text(in, kToAt, kMsgToWidth);
    header.subject = get_text(in, kSubjectAt, kMsgSubjectWidth);
    header.date_time = get_text(in, kDateAt, kMsgDateWidth);
    header.reply_to = get_u16(in, kReplyToAt);
    header.attribute = get_u16(in, kAttributeAt);
    return header;
}

int read_msg_header(int fd, MsgHeader& header) {
    std::array<std::uint8_t, kMsgHeaderSize> bytes{};
    if (platform::seek_file(fd, 0) != 0) return 0;
    // A short read counts as failure, and `header` is assigned only after a full one, so on 0 it
    // keeps its old contents.
    if (platform::read_file(fd, bytes.data(), bytes.size()) != static_cast<long>(bytes.size()))
        return 0;
    header = decode_msg_header(bytes);
    return 1;
}

bool file_exists(std::string_view pattern) {
    platform::DirSearch search;
    std::string name;
    const bool found = platform::find_first(pattern, search, name);
    // The search is closed whether or not it found something, so the result is held in `found`
    // first.
    platform::find_close(search);
    return found;
}

void scan_area(std::string_view area_path, AreaScan& scan) {
    scan.numbers.clear();
    platform::DirSearch search;
    std::string name;
    const std::string pattern = std::string(area_path) + "*.MSG";
    for (bool more = platform::find_first(pattern, search, name); more;
         more = platform::find_next(search, name)) {
        const int number = message_number(name);
        // The cast loses nothing, because message_number gives 0 for a number above 32767.
        if (number != 0) scan.numbers.push_back(static_cast<std::int16_t>(number));
    }
    platform::find_close(search);
    // Two names can stand for one number (12.MSG and 012.MSG, or 12.MSG and 12.msg); the
    // message is then listed once.
    std::sort(scan.numbers.begin(), scan.numbers.end());
    // std::unique drops only neighbouring repeats, so it depends on the sort above: 12, 3, 12
    // becomes 3, 12, 12 and then 3, 12.
    scan.numbers.erase(std::unique(scan.numbers.begin(), scan.numbers.end()), scan.numbers.end());
    scan.highest = scan.numbers.empty() ? 0 : scan.numbers.back();
}

std::string lastread_file_name(std::string_view area_path, std::uint16_t slot) {
    return std::string(area_path) + (slot != 0 ? "LASTREAD.BBS" : "LASTREAD");
}

int read_lastread(std::string_view area_path, std::uint16_t slot, AreaScan& scan) {
    const std::string name = lastread_file_name(area_path, slot);
    const std::int64_t word_at = static_cast<std::int64_t>(slot) * kLastReadWordSize;
    int result = kLastReadRead;
    // Set before any file work, so every path that fails to read the word leaves 0.
    scan.last_read = 0;
    if (!file_exists(name)) {
        // Another node may create the file between the test and here: never empty it then.
        const int fd =
            platform::open_file(name, platform::Access::write, platform::Create::if_missing);
        if (fd < 0) {
            result = kLastReadNotCreated;
        } else {
            platform::close_file(fd);
        }
    } else {
        const int fd =
            platform::open_file(name, platform::Access::read_write, platform::Create::never);
        if (fd < 0) {
            result = kLastReadUnopened;
        } else {
            const std::int64_t length = platform::file_length(fd);
            // Seeking to the end places the write and also checks the length again: if another
            // node has changed the file's size in between, the two differ and nothing is added.
            // For slot 5 the word is at byte 10; a file of 4 bytes gets (10 - 4 + 1) / 2 = 3 zero
            // words and ends at byte 10.
            if (length >= 0 && length < word_at && platform::seek_end(fd) == length) {
                // Whole zero words up to the caller's word, in one write.
                const std::int64_t words =
                    (word_at - length + kLastReadWordSize - 1) / kLastReadWordSize;
                const std::vector<std::uint8_t> zeros(
                    static_cast<std::size_t>(words) * kLastReadWordSize, 0);
                platform::write_file(fd, zeros.data(), zeros.size());
            }
            std::array<std::uint8_t, kLastReadWordSize> word{};
            // Right after an extension the file ends where the caller's word would start, so the
            // read comes up short and last_read stays 0.
            if (platform::seek_file(fd, word_at) == word_at &&
                platform::read_file(fd, word.data(), word.size()) ==
                    static_cast<long>(word.size())) {
                scan.last_read = get_i16(word, 0);
            }
            platform::close_file(fd);
        }
    }
    // The pointer can outlive deleted messages: a stored 500 in an area whose highest is 120
    // becomes 120, and 0 in an empty area. Only the upper side is limited; a negative word stays
    // as read.
    if (scan.last_read > scan.highest) scan.last_read = scan.highest;
    return result;
}

int read_lastread(DoorRun& run, std::string_view area_path, AreaScan& scan) {
    const std::uint16_t slot = run.caller.record.lastread_slot;
    const int result = read_lastread(area_path, slot, scan);
    // Only a file that could not be created is shown to the caller; kLastReadUnopened is just
    // returned. Colour 12 stays in force afterwards.
    if (result == kLastReadNotCreated) {
        set_colour(run, 12);
        put_format(run, "\r\nCan't open %s\r\n", lastread_file_name(area_path, slot).c_str());
    }
    return result;
}

int write_lastread(DoorRun& run, std::string_view area_path, std::int16_t value) {
    return write_lastread(area_path, run.caller.record.lastread_slot, value);
}

int write_lastread(std::string_view area_path, std::uint16_t slot, std::int16_t value) {
    const std::string name = lastread_file_name(area_path, slot);
    const int fd = platform::open_file(name, platform::Access::read_write, platform::Create::never);
    if (fd < 0) return 0;
    const std::int64_t word_at = static_cast<std::int64_t>(slot) * kLastReadWordSize;
    std::array<std::uint8_t, kLastReadWordSize> word{};
    put_i16(word, 0, value);
    // The write happens only if the seek reached the caller's word; otherwise it could overwrite
    // another user's number. A partial write counts as not stored.
    const bool stored =
        platform::seek_file(fd, word_at) == word_at &&
        platform::write_file(fd, word.data(), word.size()) == static_cast<long>(word.size());
    platform::close_file(fd);
    return stored ? 1 : 0;
}

}  // namespace kz::door
