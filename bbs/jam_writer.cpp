/*
 * Appends one message to a base on disk. append_jam_message opens the .jhr, making the base's
 * files first when it is missing, takes the lock on that descriptor, opens .jdx and .jdt and hands
 * all three to append_locked. That measures the files, turns down a damaged or full base before
 * anything is written, and then writes text, header, index entry and counters, each flushed before
 * the next. The lengths it measures are the offsets of the new records, so they hold good only
 * while the lock is held.
 */
#include "bbs/jam_writer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <vector>

#include "bbs/jam_base.h"
#include "bbs/jam_lock.h"
#include "bbs/jam_records.h"
#include "platform/file.h"
#include "platform/random_bytes.h"

namespace kz::door {

namespace {

constexpr int kMostTemporaryTries = 100;
// 64 bits wide although the records store 32, so that the sums compared with it do not wrap first.
constexpr std::uint64_t kMostOffset = std::numeric_limits<std::uint32_t>::max();

// Gives the base path, ".kz", twelve hex digits and ".tmp". The file lies beside the base because
// a hard link cannot cross file systems.
std::string temporary_name(std::string_view base_path) {
    std::array<std::uint8_t, 6> bytes{};
    // Without random bytes the name is the same at each try; the exclusive create in
    // create_headers still keeps two writers out of one file.
    if (!platform::fill_random(bytes.data(), bytes.size())) bytes = {};
    std::string name(base_path);
    name += ".kz";
    for (const std::uint8_t b : bytes) {
        std::array<char, 3> hex{};
        (void)std::snprintf(hex.data(), hex.size(), "%02x", static_cast<unsigned>(b));
        name += hex.data();
    }
    return name + ".tmp";
}

// Creates `name` empty when it is missing; an existing file is left as it is.
bool make_if_missing(const std::string& name, std::string& problem) {
    const int fd = platform::open_file(name, platform::Access::write, platform::Create::if_missing);
    // A failed close counts as a failure to create, just as a failed open does.
    if (fd >= 0 && platform::close_file(fd) == 0) return true;
    problem = "cannot create " + name;
    return false;
}

// Writes a whole new base header into a temporary file and links it as `headers`. True when
// the .jhr is there afterwards (made by this writer or another one meanwhile).
bool create_headers(std::string_view base_path, const std::string& headers, std::uint32_t now,
                    std::string& problem) {
    std::array<std::uint8_t, kJamBaseHeaderSize> bytes{};
    // The defaults describe an empty base: counters at 0, no password, and 1 as the first
    // message's number.
    JamBaseHeader header;
    header.date_created = now;
    encode_jam_base_header(header, bytes);
    for (int tries = 0; tries < kMostTemporaryTries; ++tries) {
        const std::string temporary = temporary_name(base_path);
        const int fd =
            platform::open_file(temporary, platform::Access::write, platform::Create::exclusive);
        // A name already taken is the one failure worth another try, with a new name; the others
        // end the loop.
        if (fd == platform::kFileExists) continue;
        if (fd < 0) break;
        // The header must be whole and flushed before it is linked, or a crash could leave a .jhr
        // with part of a header under its final name.
        const bool whole = platform::write_file(fd, bytes.data(), bytes.size()) ==
                               static_cast<long>(bytes.size()) &&
                           platform::sync_file(fd) == 0;
        // Closed whether or not the write went well, so the descriptor is not leaked.
        const bool closed = platform::close_file(fd) == 0;
        // The link gives the finished file its second name; removing the temporary name afterwards
        // leaves the contents in place under `headers`.
        const int linked = whole && closed ? platform::link_file(temporary, headers) : -1;
        (void)platform::remove_file(temporary);
        if (linked == 0) (void)platform::sync_directory_of(headers);
        // An existing .jhr means another writer linked its own first. That one stands, and the
        // caller opens it by name.
        if (linked == 0 || linked == platform::kFileExists) return true;
        break;
    }
    problem = "cannot create " + headers;
    return false;
}

// Opens `name` for reading and writing, created when missing (a base that lost its .jdx or
// .jdt gets an empty one, as a new base does).
int open_part(const std::string& name, std::string& problem) {
    const int fd =
        platform::open_file(name, platform::Access::read_write, platform::Create::if_missing);
    if (fd < 0) problem = "cannot open " + name;
    return fd;
}

// Succeeds when the full count was written and the flush went through. After a failure some of the
// bytes may be in the file, so callers stop there and do not go on to a record that would point to
// them.
bool write_at(int fd, std::uint64_t offset, const std::vector<std::uint8_t>& bytes,
              const std::string& name, std::string& problem) {
    if (platform::write_file_at(fd, static_cast<std::int64_t>(offset), bytes.data(),
                                bytes.size()) == static_cast<long>(bytes.size()) &&
        platform::sync_file(fd) == 0)
        return true;
    problem = "cannot write " + name;
    return false;
}

// An empty single field gets no subfield and so reads back as empty; a kludge line is written even
// when empty.
std::vector<std::uint8_t> subfield_table(const JamMessageFields& fields) {
    std::vector<std::uint8_t> table;
    const auto add = [&](std::uint16_t id, const std::string& data) {
        if (!data.empty()) append_jam_subfield(id, data, table);
    };
    add(kJamSubOriginAddress, fields.origin_address);
    add(kJamSubDestinationAddress, fields.destination_address);
    add(kJamSubSender, fields.sender);
    add(kJamSubReceiver, fields.receiver);
    add(kJamSubSubject, fields.subject);
    add(kJamSubMsgid, fields.msgid);
    add(kJamSubReply, fields.reply);
    add(kJamSubPid, fields.pid);
    for (const std::string& kludge : fields.kludges)
        append_jam_subfield(kJamSubKludge, kludge, table);
    add(kJamSubTzutc, fields.tzutc);
    return table;
}

// The three files of a base open for the append, the .jhr holding the lock.
struct OpenBase {
    std::string headers_name, index_name, text_name;
    // -1 marks a file that is not open, which the closing loop in append_jam_message skips.
    int headers = -1, index = -1, text = -1;
};

// Under the lock: the steps in the order above.
int append_locked(OpenBase& base, const JamNewMessage& message, std::uint32_t& number,
                  std::string& problem) {
    std::array<std::uint8_t, kJamBaseHeaderSize> base_bytes{};
    // Taken under the lock: these lengths become the offsets of the new text, header and index
    // entry, and another writer could move the ends once the lock is gone.
    const std::int64_t headers_length = platform::file_length(base.headers);
    const std::int64_t index_length = platform::file_length(base.index);
    const std::int64_t text_length = platform::file_length(base.text);
    if (headers_length < 0 || index_length < 0 || text_length < 0) {
        problem = "cannot read the lengths of " + base.headers_name + " and its files";
        return kJamUnreadable;
    }
    // Tested before the read, so that a short file is reported as damage and a short read after it
    // as unreadable.
    if (headers_length < static_cast<std::int64_t>(kJamBaseHeaderSize)) {
        problem = base.headers_name + ": the base header is cut short (" +
                  std::to_string(headers_length) + " bytes)";
        return kJamDamaged;
    }
    if (platform::read_file_at(base.headers, 0, base_bytes.data(), base_bytes.size()) !=
        static_cast<long>(base_bytes.size())) {
        problem = "cannot read " + base.headers_name;
        return kJamUnreadable;
    }
    if (!has_jam_signature(base_bytes)) {
        problem = base.headers_name + ": the base header lacks the signature \"JAM\"";
        return kJamDamaged;
    }
    // An entry appended after a partial one would not start at a multiple of 8, and readers find
    // entries at position * 8.
    if (index_length % static_cast<std::int64_t>(kJamIndexEntrySize) != 0) {
        problem = base.index_name + ": its length (" + std::to_string(index_length) +
                  " bytes) is no whole number of " + std::to_string(kJamIndexEntrySize) +
                  "-byte entries";
        return kJamDamaged;
    }
    JamBaseHeader base_header = decode_jam_base_header(base_bytes);
    // The new entry's position is the count of entries there now, deleted ones included, since
    // these keep their places.
    const auto position = static_cast<std::uint64_t>(index_length) / kJamIndexEntrySize;
    const std::vector<std::uint8_t> table = subfield_table(message.fields);
    const std::uint64_t header_bytes = kJamMessageHeaderSize + table.size();
    // The number is tested by subtraction, which cannot wrap as base_msg_num has 32 bits. With a
    // base number of 0xFFFFFFFE, position 1 still fits as 0xFFFFFFFF and position 2 is refused.
    // The three sums test the ends of the files after the append.
    if (position > kMostOffset - base_header.base_msg_num ||
        static_cast<std::uint64_t>(text_length) + message.text.size() > kMostOffset ||
        static_cast<std::uint64_t>(headers_length) + header_bytes > kMostOffset ||
        static_cast<std::uint64_t>(index_length) + kJamIndexEntrySize > kMostOffset) {
        problem = base.headers_name + ": the base has no room for another message";
        return kJamBaseFull;
    }
    // A base number of 100 and one entry in the index give 101. This is set before the writes, so
    // it means something to the caller only with kJamWritten.
    number = static_cast<std::uint32_t>(base_header.base_msg_num + position);

    const std::vector<std::uint8_t> text(message.text.begin(), message.text.end());
    if (!write_at(base.text, static_cast<std::uint64_t>(text_length), text, base.text_name,
                  problem))
        return kJamUnreadable;

    JamMessageHeader header;
    header.subfield_len = static_cast<std::uint32_t>(table.size());
    header.msgid_crc =
        message.fields.msgid.empty() ? kJamNoCrc : jam_name_crc(message.fields.msgid);
    header.reply_crc =
        message.fields.reply.empty() ? kJamNoCrc : jam_name_crc(message.fields.reply);
    header.reply_to = message.reply_to;
    header.date_written = message.date_written;
    header.message_number = number;
    header.attribute = message.attribute;
    // The casts to 32 bits here lose nothing, as the room check above has bounded the offsets and
    // sizes.
    header.text_offset = static_cast<std::uint32_t>(text_length);
    header.text_length = static_cast<std::uint32_t>(message.text.size());
    // Sized once and filled in place: the header, then its subfield table.
    std::vector<std::uint8_t> header_and_table(kJamMessageHeaderSize + table.size());
    encode_jam_message_header(header, ByteSpan(header_and_table.data(), kJamMessageHeaderSize));
    std::copy(table.begin(), table.end(),
              header_and_table.begin() + static_cast<std::ptrdiff_t>(kJamMessageHeaderSize));
    if (!write_at(base.headers, static_cast<std::uint64_t>(headers_length), header_and_table,
                  base.headers_name, problem))
        return kJamUnreadable;

    std::vector<std::uint8_t> entry(kJamIndexEntrySize);
    // The entry points to the old end of the .jhr, where the header was just written: 1024 for the
    // first message of a new base.
    encode_jam_index_entry(JamIndexEntry{jam_name_crc(message.fields.receiver),
                                         static_cast<std::uint32_t>(headers_length)},
                           entry);
    // This write makes the message visible, so it must come after the text and the header are
    // flushed.
    if (!write_at(base.index, static_cast<std::uint64_t>(index_length), entry, base.index_name,
                  problem))
        return kJamUnreadable;

    // The message stands; the counters follow, in one write of their eight bytes. They are
    // bookkeeping that no reader relies on: when they cannot be written the message is written
    // all the same (as after a writer killed here), and saying otherwise would have it written
    // again.
    ++base_header.mod_counter;
    ++base_header.active_msgs;
    encode_jam_base_header(base_header, base_bytes);
    static_assert(kJamBaseActiveAt == kJamBaseModCounterAt + 4);
    // Just bytes 8 to 15 are copied out. Encoding zeroed the reserved bytes in the buffer, and
    // writing the whole header back would wipe whatever the file holds there.
    const std::vector<std::uint8_t> counters(base_bytes.begin() + kJamBaseModCounterAt,
                                             base_bytes.begin() + kJamBaseActiveAt + 4);
    // A string of its own keeps `problem` free of a complaint when the result is kJamWritten.
    std::string counters_problem;
    (void)write_at(base.headers, kJamBaseModCounterAt, counters, base.headers_name,
                   counters_problem);
    return kJamWritten;
}

}  // namespace

int append_jam_message(std::string_view base_path, const JamNewMessage& message, std::uint32_t now,
                       std::uint32_t& number, std::string& problem) {
    OpenBase base;
    base.headers_name = jam_file_name(base_path, ".jhr");
    base.index_name = jam_file_name(base_path, ".jdx");
    base.text_name = jam_file_name(base_path, ".jdt");
    // Create::never keeps a missing .jhr from being made empty here, which would show others a
    // base without its header.
    base.headers = platform::open_file(base.headers_name, platform::Access::read_write,
                                       platform::Create::never);
    if (base.headers == platform::kFileMissing) {
        // A reader takes a .jhr without the other three files for damage (JAM's libraries open
        // all four, .jlr too): they come first.
        if (!make_if_missing(base.index_name, problem) ||
            !make_if_missing(base.text_name, problem) ||
            !make_if_missing(jam_file_name(base_path, ".jlr"), problem) ||
            !create_headers(base_path, base.headers_name, now, problem))
            return kJamUnreadable;
        // Opened by name again, because the .jhr now there may be another writer's.
        base.headers = platform::open_file(base.headers_name, platform::Access::read_write,
                                           platform::Create::never);
    }
    if (base.headers < 0) {
        problem = "cannot open " + base.headers_name;
        return kJamUnreadable;
    }
    // When the lock is not taken, its result is returned as it is and .jdx and .jdt stay unopened.
    int result = take_jam_lock(base.headers, base.headers_name, problem);
    if (result == kJamLocked) {
        base.index = open_part(base.index_name, problem);
        // After a failed index the text is not tried, so `problem` keeps naming the first file
        // that failed.
        base.text = base.index < 0 ? -1 : open_part(base.text_name, problem);
        result = base.text < 0 ? kJamUnreadable : append_locked(base, message, number, problem);
        // Every write was flushed as it was made: a failing close loses nothing more.
        for (const int fd : {base.index, base.text})
            if (fd >= 0) (void)platform::close_file(fd);
        // Given up last, after .jdx and .jdt are closed, and while the descriptor it was taken on
        // is still open.
        give_up_jam_lock(base.headers);
    }
    (void)platform::close_file(base.headers);
    return result;
}

}  // namespace kz::door
