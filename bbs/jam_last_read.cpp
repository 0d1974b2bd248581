/*
 * Stores a caller's two read pointers in a JAM base's .jlr while the lock on its .jhr is held.
 * store_jam_last_read opens .jhr, takes the lock and passes to store_locked, which checks the
 * length of .jlr, reads it through find_in_file and then overwrites part of one record or appends
 * a new one. The search and the write belong under one hold of the lock: otherwise two writers
 * could pick the same end of the file and one new record would replace the other.
 */
#include "bbs/jam_last_read.h"

#include <algorithm>
#include <array>

#include "bbs/jam_base.h"
#include "common/le_codec.h"
#include "platform/file.h"

namespace kz::door {

namespace {

// With 16-byte records this makes a read buffer of 4096 bytes.
constexpr std::size_t kRecordsAtOnce = 256;

// Reads the whole records of the open .jlr `fd` (`length` bytes, a whole number of records)
// and finds the caller's. False when a read failed.
bool find_in_file(int fd, std::int64_t length, std::string_view caller_name, std::uint32_t user_id,
                  std::optional<std::size_t>& found) {
    std::vector<JamLastRead> records;
    records.reserve(static_cast<std::size_t>(length) / kJamLastReadSize);
    std::array<std::uint8_t, kRecordsAtOnce * kJamLastReadSize> bytes{};
    for (std::int64_t at = 0; at < length;) {
        // Both `length` and the buffer are multiples of the record size, so a batch never ends
        // inside a record. 300 records (4800 bytes) come as 4096 bytes and then 704.
        const auto n = static_cast<std::size_t>(
            std::min<std::int64_t>(length - at, static_cast<std::int64_t>(bytes.size())));
        // A short read counts as failure too, so the search never runs on a partial list.
        if (platform::read_file_at(fd, at, bytes.data(), n) != static_cast<long>(n)) return false;
        for (std::size_t i = 0; i < n; i += kJamLastReadSize)
            records.push_back(
                decode_jam_last_read(ConstByteSpan(bytes).subspan(i, kJamLastReadSize)));
        at += static_cast<std::int64_t>(n);
    }
    // The search waits for the full list because a match by user id alone depends on how many
    // records carry that id.
    found = find_jam_last_read(records, caller_name, user_id);
    return true;
}

// Under the lock: stores the pointers in .jlr.
int store_locked(const std::string& name, std::string_view caller_name, std::uint32_t user_id,
                 std::uint32_t last_read, std::uint32_t high_read, std::string& problem) {
    // A file created here has length 0, which passes the length check, reads no records and takes
    // its first record at offset 0.
    const int fd =
        platform::open_file(name, platform::Access::read_write, platform::Create::if_missing);
    if (fd < 0) {
        problem = "cannot open " + name;
        return kJamUnreadable;
    }
    const std::int64_t length = platform::file_length(fd);
    std::optional<std::size_t> found;
    int result = kJamStored;
    // A negative length means the length could not be had. It leaves `whole` false as well, but
    // the `length >= 0` test below keeps it out of the damaged case and reports it as unreadable.
    const bool whole = length >= 0 && length % static_cast<std::int64_t>(kJamLastReadSize) == 0;
    if (length >= 0 && !whole) {
        problem = name + ": its length (" + std::to_string(length) +
                  " bytes) is no whole number of " + std::to_string(kJamLastReadSize) +
                  "-byte records";
        result = kJamDamaged;
    } else if (!whole || !find_in_file(fd, length, caller_name, user_id, found)) {
        problem = "cannot read " + name;
        result = kJamUnreadable;
    } else {
        std::array<std::uint8_t, kJamLastReadSize> record{};
        // Built in full for both cases; an update writes only its tail.
        encode_jam_last_read(JamLastRead{jam_name_crc(caller_name), user_id, last_read, high_read},
                             record);
        // For a record found at position 1 the write starts at 1 * 16 + 8 = 24 and covers 8 bytes,
        // so the stored CRC and user id stay untouched. A new record goes at `length`, which is a
        // record boundary by the check above.
        const bool written =
            found
                ? platform::write_file_at(
                      fd, static_cast<std::int64_t>(*found * kJamLastReadSize + kJamLastReadLastAt),
                      record.data() + kJamLastReadLastAt, kJamLastReadSize - kJamLastReadLastAt) ==
                      static_cast<long>(kJamLastReadSize - kJamLastReadLastAt)
                : platform::write_file_at(fd, length, record.data(), record.size()) ==
                      static_cast<long>(record.size());
        if (!written) {
            problem = "cannot write " + name;
            result = kJamUnreadable;
        }
    }
    // The pointers reach the file only once the close has worked (a network file system
    // reports a lost write there).
    if (platform::close_file(fd) != 0 && result == kJamStored) {
        // An earlier failure keeps its own result and text, as only a kJamStored result is
        // replaced here.
        problem = "cannot write " + name;
        result = kJamUnreadable;
    }
    return result;
}

}  // namespace

// An exact match returns at once, even after records that share only the id, so the fallback is
// considered only when the whole list holds no exact match.
std::optional<std::size_t> find_jam_last_read(const std::vector<JamLastRead>& records,
                                              std::string_view caller_name, std::uint32_t user_id) {
    const std::uint32_t crc = jam_name_crc(caller_name);
    std::optional<std::size_t> by_id;
    std::size_t with_id = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (records[i].user_id != user_id) continue;
        if (records[i].user_crc == crc) return i;
        by_id = i;
        ++with_id;
    }
    // With two or more such records `by_id` merely holds the last one seen, which says nothing
    // about whose it is, so the caller counts as having none.
    if (with_id == 1) return by_id;
    return std::nullopt;
}

int store_jam_last_read(std::string_view base_path, std::string_view caller_name,
                        std::uint32_t user_id, std::uint32_t last_read, std::uint32_t high_read,
                        std::string& problem) {
    const std::string headers = jam_file_name(base_path, ".jhr");
    // Only a descriptor open for writing can take the write lock; nothing is written to .jhr.
    const int lock_fd =
        platform::open_file(headers, platform::Access::read_write, platform::Create::never);
    // Returning before .jlr is opened keeps a stray .jlr from being created for a base that does
    // not exist.
    if (lock_fd == platform::kFileMissing) return kJamNothingStored;
    if (lock_fd < 0) {
        problem = "cannot open " + headers;
        return kJamUnreadable;
    }
    // A busy or failed lock passes straight through as the return value, with `problem` already
    // set by take_jam_lock.
    int result = take_jam_lock(lock_fd, headers, problem);
    if (result == kJamLocked) {
        result = store_locked(jam_file_name(base_path, ".jlr"), caller_name, user_id, last_read,
                              high_read, problem);
        // By now store_locked has closed .jlr, so the next holder of the lock starts after this
        // update is finished.
        give_up_jam_lock(lock_fd);
    }
    (void)platform::close_file(lock_fd);  // nothing was written through it
    return result;
}

}  // namespace kz::door
