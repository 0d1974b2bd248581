/*
 * Reads a JAM message base from the files that share one base path: headers, index, text and
 * last-read records. open comes first; it fills the File entries and header_, whose base number
 * turns index positions into message numbers. read_index then lists the entries, and read_message
 * follows one of them to its header, its subfields and, if wanted, its text. Offsets and lengths
 * found in the data are checked with holds before they are used for a read. The result is a kJam
 * code, and for a damaged or unreadable base problem_ says what is wrong.
 */
#include "bbs/jam_base.h"

#include <array>
#include <cstring>
#include <limits>

#include "platform/file.h"

namespace kz::door {

namespace {

// The index is read this many entries at a time.
constexpr std::size_t kIndexChunkEntries = 4096;

std::string range_text(std::uint64_t offset, std::uint64_t n) {
    return std::to_string(n) + " bytes at " + std::to_string(offset);
}

}  // namespace

std::string jam_file_name(std::string_view base_path, std::string_view extension) {
    std::string name(base_path);
    name += extension;
    return name;
}

JamBase::~JamBase() {
    close();
}

// Also cleans up after an open that failed halfway, so entries without a descriptor are skipped.
// Resetting an entry drops its window too, so bytes of one base are not served for the next.
// problem_ is left alone, which open relies on.
void JamBase::close() {
    for (File* file : {&headers_, &index_, &text_, &last_read_}) {
        // Opened for reading only: nothing is lost when the close fails.
        if (file->fd >= 0) (void)platform::close_file(file->fd);
        *file = File{};
    }
    header_ = JamBaseHeader{};
}

// Lets a check record its message and return the code in one statement.
int JamBase::damaged(std::string text) {
    problem_ = std::move(text);
    return kJamDamaged;
}

int JamBase::open(std::string_view base_path) {
    // The earlier base is let go before anything else, so a failed open leaves no base open.
    close();
    problem_.clear();
    struct Part {
        File* file;
        const char* extension;
    };
    // The header file comes first because its absence means that there is no base, while an index
    // or text file lacking beside it means damage.
    for (const Part part : {Part{&headers_, ".jhr"}, Part{&index_, ".jdx"}, Part{&text_, ".jdt"},
                            Part{&last_read_, ".jlr"}}) {
        File& file = *part.file;
        file.name = jam_file_name(base_path, part.extension);
        file.fd = platform::open_file(file.name, platform::Access::read, platform::Create::never);
        if (file.fd == platform::kFileMissing) {
            // close and read_last_reads tell an unopened file by a negative descriptor.
            file.fd = -1;
            // A base without last-read records is still usable; read_last_reads then gives an
            // empty list.
            if (part.file == &last_read_) continue;
            if (part.file == &headers_) {
                close();
                return kJamNoBase;
            }
            // Copied first, because close resets the entry that holds the name.
            const std::string missing = file.name;
            close();
            return damaged(missing + " is missing beside its .jhr");
        }
        if (file.fd < 0) {
            problem_ = "cannot open " + file.name;
            close();
            return kJamUnreadable;
        }
        file.length = platform::file_length(file.fd);
        if (file.length < 0) {
            problem_ = "cannot read " + file.name;
            close();
            return kJamUnreadable;
        }
    }
    std::array<std::uint8_t, kJamBaseHeaderSize> bytes{};
    if (!holds(headers_, 0, bytes.size(), "the base header")) {
        const std::string why = problem_;
        close();
        return damaged(why);
    }
    if (const int read = read_at(headers_, 0, bytes.data(), bytes.size()); read != kJamRead) {
        close();
        return read;
    }
    if (!has_jam_signature(bytes)) {
        const std::string name = headers_.name;
        close();
        return damaged(name + ": the base header lacks the signature \"JAM\"");
    }
    header_ = decode_jam_base_header(bytes);
    return kJamRead;
}

bool JamBase::holds(File& file, std::uint64_t offset, std::uint64_t n, std::string_view what) {
    const auto fits = [&](std::int64_t length) {
        const auto size = static_cast<std::uint64_t>(length);
        // Written as a subtraction because offset + n could wrap around. With 2000 bytes, offset
        // 1900 leaves 100, so n = 100 fits and n = 101 does not.
        return offset <= size && n <= size - offset;
    };
    if (fits(file.length)) return true;
    // A writer may have added to the file since it was measured.
    const std::int64_t length = platform::file_length(file.fd);
    // A failed measurement keeps the old length, so the stored one is never negative and the cast
    // in fits holds.
    if (length >= 0) file.length = length;
    if (fits(file.length)) return true;
    problem_ = file.name + ": " + std::string(what) + " (" + range_text(offset, n) +
               ") lies past the end of the file (" + std::to_string(file.length) + " bytes)";
    return false;
}

int JamBase::read_at(File& file, std::uint64_t offset, void* buffer, std::size_t n) {
    const long got = platform::read_file_at(file.fd, static_cast<std::int64_t>(offset), buffer, n);
    if (got == static_cast<long>(n)) return kJamRead;
    if (got < 0) {
        problem_ = "cannot read " + file.name;
        return kJamUnreadable;
    }
    // Shorter than the length measured: the file was cut meanwhile.
    problem_ = file.name + ": " + range_text(offset, n) + " could not be read whole, only " +
               std::to_string(got);
    return kJamDamaged;
}

int JamBase::read_through_window(File& file, std::uint64_t offset, void* buffer, std::size_t n) {
    const auto inside = [&] {
        // The second test keeps the subtraction in the third from wrapping. With 500 bytes from
        // offset 1000 in the window, 100 bytes at 1400 are inside and 101 are not.
        return offset >= file.window_start && offset - file.window_start <= file.window.size() &&
               n <= file.window.size() - (offset - file.window_start);
    };
    if (!inside()) {
        // A read as large as the window would gain nothing from it; it goes straight to the buffer
        // and leaves the window as it was.
        if (n >= kJamWindowSize) return read_at(file, offset, buffer, n);
        file.window.resize(kJamWindowSize);
        const long got = platform::read_file_at(file.fd, static_cast<std::int64_t>(offset),
                                                file.window.data(), file.window.size());
        // Getting less than a full window is normal near the end of the file, so the window
        // shrinks to what came. After a failed read it is empty and no old bytes can be taken from
        // it.
        file.window.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        file.window_start = offset;
        if (got < 0) {
            problem_ = "cannot read " + file.name;
            return kJamUnreadable;
        }
        if (!inside()) {
            // Shorter than the length measured: the file was cut meanwhile.
            problem_ = file.name + ": " + range_text(offset, n) +
                       " could not be read whole, only " + std::to_string(got);
            return kJamDamaged;
        }
    }
    // An empty vector may hand in a null buffer, which memcpy does not allow even for zero bytes.
    if (n > 0) std::memcpy(buffer, file.window.data() + (offset - file.window_start), n);
    return kJamRead;
}

int JamBase::read_index(std::vector<JamIndexEntry>& entries) {
    entries.clear();
    // Measured again on each call, so entries added since open are found.
    const std::int64_t length = platform::file_length(index_.fd);
    if (length < 0) {
        problem_ = "cannot read " + index_.name;
        return kJamUnreadable;
    }
    index_.length = length;
    // The division leaves out an incomplete entry at the end of the file.
    const auto count = static_cast<std::uint64_t>(length) / kJamIndexEntrySize;
    // The last number is base + count - 1 and must fit in 32 bits. With the base 4294967290, six
    // entries end at 4294967295 and a seventh is refused. The test for count > 0 keeps count - 1
    // from wrapping.
    if (count > 0 && count - 1 > std::numeric_limits<std::uint32_t>::max() - header_.base_msg_num)
        return damaged(index_.name + ": " + std::to_string(count) +
                       " entries above the base number " + std::to_string(header_.base_msg_num) +
                       " pass the highest message number");
    entries.reserve(static_cast<std::size_t>(count));
    std::vector<std::uint8_t> chunk;
    for (std::uint64_t first = 0; first < count; first += kIndexChunkEntries) {
        // 10000 entries are read as 4096, 4096 and 1808.
        const std::uint64_t in_chunk =
            count - first < kIndexChunkEntries ? count - first : kIndexChunkEntries;
        chunk.resize(static_cast<std::size_t>(in_chunk) * kJamIndexEntrySize);
        // A failure in a later chunk leaves the earlier entries in the list, so it is complete
        // only with kJamRead.
        if (const int read =
                read_at(index_, first * kJamIndexEntrySize, chunk.data(), chunk.size());
            read != kJamRead)
            return read;
        for (std::size_t at = 0; at < chunk.size(); at += kJamIndexEntrySize)
            entries.push_back(
                decode_jam_index_entry(ConstByteSpan(chunk).subspan(at, kJamIndexEntrySize)));
    }
    return kJamRead;
}

int JamBase::read_message(std::uint32_t position, const JamIndexEntry& entry, bool with_text,
                          JamMessage& message) {
    // Everything is reset before the first return, so nothing of an earlier message remains,
    // whatever the result.
    message.index = entry;
    message.number = static_cast<std::uint32_t>(header_.base_msg_num + position);
    message.header = JamMessageHeader{};
    clear_jam_fields(message.fields);
    message.text.clear();
    // The number and the index entry are set even so, but the header is not read.
    if (entry.deleted()) return kJamDeleted;
    const std::string where = "the header of index position " + std::to_string(position);
    if (entry.header_offset < kJamBaseHeaderSize)
        return damaged(headers_.name + ": " + where + " is at " +
                       std::to_string(entry.header_offset) + ", inside the base header");
    if (!holds(headers_, entry.header_offset, kJamMessageHeaderSize, where)) return kJamDamaged;
    std::array<std::uint8_t, kJamMessageHeaderSize> bytes{};
    if (const int read =
            read_through_window(headers_, entry.header_offset, bytes.data(), bytes.size());
        read != kJamRead)
        return read;
    const std::string at_offset = where + " at " + std::to_string(entry.header_offset);
    if (!has_jam_signature(bytes))
        return damaged(headers_.name + ": " + at_offset + " lacks the signature \"JAM\"");
    message.header = decode_jam_message_header(bytes);
    if (message.header.revision != kJamRevision)
        return damaged(headers_.name + ": " + at_offset + " is of revision " +
                       std::to_string(message.header.revision) + ", not " +
                       std::to_string(kJamRevision));
    // Added in 64 bits, as an offset near the top of the 32-bit range would wrap around.
    const std::uint64_t table_at = std::uint64_t{entry.header_offset} + kJamMessageHeaderSize;
    // Checked before table_ is resized, so a wrong length in the header cannot ask for more memory
    // than the file has bytes.
    if (!holds(headers_, table_at, message.header.subfield_len, "the subfields of " + at_offset))
        return kJamDamaged;
    table_.resize(message.header.subfield_len);
    if (const int read = read_through_window(headers_, table_at, table_.data(), table_.size());
        read != kJamRead)
        return read;
    std::string fault;
    if (decode_jam_subfields(table_, message.fields, fault) == 0)
        return damaged(headers_.name + ": " + at_offset + ": " + fault);
    // A message can be deleted in its header while its index entry still stands. This is tested
    // after the subfields, so here the header and fields are filled and only the text stays empty.
    if ((message.header.attribute & kJamAttrDeleted) != 0) return kJamDeleted;
    if (!with_text) return kJamRead;
    if (!holds(text_, message.header.text_offset, message.header.text_length,
               "the text of message " + std::to_string(message.number)))
        return kJamDamaged;
    message.text.resize(message.header.text_length);
    return read_through_window(text_, message.header.text_offset, message.text.data(),
                               message.text.size());
}

int JamBase::read_last_reads(std::vector<JamLastRead>& records) {
    records.clear();
    if (last_read_.fd < 0) return kJamRead;
    const std::int64_t length = platform::file_length(last_read_.fd);
    if (length < 0) {
        problem_ = "cannot read " + last_read_.name;
        return kJamUnreadable;
    }
    last_read_.length = length;
    // Dividing first rounds down to whole records; a partial one at the end is left out.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length) / kJamLastReadSize *
                                    kJamLastReadSize);
    if (const int read = read_at(last_read_, 0, bytes.data(), bytes.size()); read != kJamRead)
        return read;
    records.reserve(bytes.size() / kJamLastReadSize);
    for (std::size_t at = 0; at < bytes.size(); at += kJamLastReadSize)
        records.push_back(decode_jam_last_read(ConstByteSpan(bytes).subspan(at, kJamLastReadSize)));
    return kJamRead;
}

}  // namespace kz::door
