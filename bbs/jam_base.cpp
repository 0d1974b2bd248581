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

void JamBase::close() {
    for (File* file : {&headers_, &index_, &text_, &last_read_}) {
        // Opened for reading only: nothing is lost when the close fails.
        if (file->fd >= 0) (void)platform::close_file(file->fd);
        *file = File{};
    }
    header_ = JamBaseHeader{};
}

int JamBase::damaged(std::string text) {
    problem_ = std::move(text);
    return kJamDamaged;
}

int JamBase::open(std::string_view base_path) {
    close();
    problem_.clear();
    struct Part {
        File* file;
        const char* extension;
    };
    for (const Part part : {Part{&headers_, ".jhr"}, Part{&index_, ".jdx"}, Part{&text_, ".jdt"},
                            Part{&last_read_, ".jlr"}}) {
        File& file = *part.file;
        file.name = jam_file_name(base_path, part.extension);
        file.fd = platform::open_file(file.name, platform::Access::read, platform::Create::never);
        if (file.fd == platform::kFileMissing) {
            file.fd = -1;
            if (part.file == &last_read_) continue;
            if (part.file == &headers_) {
                close();
                return kJamNoBase;
            }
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

bool JamBase::fits(File& file, std::uint64_t offset, std::uint64_t n) {
    const auto inside = [&](std::int64_t length) {
        const auto size = static_cast<std::uint64_t>(length);
        return offset <= size && n <= size - offset;
    };
    if (inside(file.length)) return true;
    // A writer may have added to the file since it was measured.
    const std::int64_t length = platform::file_length(file.fd);
    if (length >= 0) file.length = length;
    return inside(file.length);
}

int JamBase::past_end(const File& file, std::uint64_t offset, std::uint64_t n,
                      std::string_view what) {
    problem_ = file.name + ": " + std::string(what) + " (" + range_text(offset, n) +
               ") lies past the end of the file (" + std::to_string(file.length) + " bytes)";
    return kJamDamaged;
}

bool JamBase::holds(File& file, std::uint64_t offset, std::uint64_t n, std::string_view what) {
    if (fits(file, offset, n)) return true;
    (void)past_end(file, offset, n, what);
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

int JamBase::window_bytes(File& file, std::uint64_t offset, std::size_t n,
                          const std::uint8_t*& bytes) {
    const auto inside = [&] {
        return offset >= file.window_start && offset - file.window_start <= file.window_held &&
               n <= file.window_held - (offset - file.window_start);
    };
    if (!inside()) {
        if (file.window.size() != kJamWindowSize) file.window.resize(kJamWindowSize);
        const long got = platform::read_file_at(file.fd, static_cast<std::int64_t>(offset),
                                                file.window.data(), file.window.size());
        file.window_held = got > 0 ? static_cast<std::size_t>(got) : 0;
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
    bytes = file.window.data() + (offset - file.window_start);
    return kJamRead;
}

int JamBase::read_index(std::vector<JamIndexEntry>& entries) {
    entries.clear();
    const std::int64_t length = platform::file_length(index_.fd);
    if (length < 0) {
        problem_ = "cannot read " + index_.name;
        return kJamUnreadable;
    }
    index_.length = length;
    const auto count = static_cast<std::uint64_t>(length) / kJamIndexEntrySize;
    if (count > 0 && count - 1 > std::numeric_limits<std::uint32_t>::max() - header_.base_msg_num)
        return damaged(index_.name + ": " + std::to_string(count) +
                       " entries above the base number " + std::to_string(header_.base_msg_num) +
                       " pass the highest message number");
    entries.reserve(static_cast<std::size_t>(count));
    std::vector<std::uint8_t> chunk;
    for (std::uint64_t first = 0; first < count; first += kIndexChunkEntries) {
        const std::uint64_t in_chunk =
            count - first < kIndexChunkEntries ? count - first : kIndexChunkEntries;
        chunk.resize(static_cast<std::size_t>(in_chunk) * kJamIndexEntrySize);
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

namespace {

std::string header_place(std::uint32_t position) {
    return "the header of index position " + std::to_string(position);
}

std::string header_place(std::uint32_t position, std::uint32_t offset) {
    return header_place(position) + " at " + std::to_string(offset);
}

}  // namespace

int JamBase::read_table(std::uint32_t position, const JamIndexEntry& entry,
                        JamMessageHeader& header, ConstByteSpan& table) {
    header = JamMessageHeader{};
    table = {};
    if (entry.deleted()) return kJamDeleted;
    // The places named in a problem are spelt out only when there is one: a base is read
    // message after message, nearly always sound.
    if (entry.header_offset < kJamBaseHeaderSize)
        return damaged(headers_.name + ": " + header_place(position) + " is at " +
                       std::to_string(entry.header_offset) + ", inside the base header");
    if (!fits(headers_, entry.header_offset, kJamMessageHeaderSize))
        return past_end(headers_, entry.header_offset, kJamMessageHeaderSize,
                        header_place(position));
    const std::uint8_t* head = nullptr;
    if (const int read = window_bytes(headers_, entry.header_offset, kJamMessageHeaderSize, head);
        read != kJamRead)
        return read;
    const ConstByteSpan bytes(head, kJamMessageHeaderSize);
    if (!has_jam_signature(bytes))
        return damaged(headers_.name + ": " + header_place(position, entry.header_offset) +
                       " lacks the signature \"JAM\"");
    header = decode_jam_message_header(bytes);
    if (header.revision != kJamRevision)
        return damaged(headers_.name + ": " + header_place(position, entry.header_offset) +
                       " is of revision " + std::to_string(header.revision) + ", not " +
                       std::to_string(kJamRevision));
    const std::uint64_t table_at = std::uint64_t{entry.header_offset} + kJamMessageHeaderSize;
    const std::size_t table_length = header.subfield_len;
    if (!fits(headers_, table_at, table_length))
        return past_end(headers_, table_at, table_length,
                        "the subfields of " + header_place(position, entry.header_offset));
    if (table_length < kJamWindowSize) {
        const std::uint8_t* start = nullptr;
        if (const int read = window_bytes(headers_, table_at, table_length, start);
            read != kJamRead)
            return read;
        table = ConstByteSpan(start, table_length);
        return kJamRead;
    }
    table_.resize(table_length);
    if (const int read = read_at(headers_, table_at, table_.data(), table_.size());
        read != kJamRead)
        return read;
    table = ConstByteSpan(table_);
    return kJamRead;
}

int JamBase::table_fault(std::uint32_t position, const JamIndexEntry& entry,
                         const std::string& fault) {
    return damaged(headers_.name + ": " + header_place(position, entry.header_offset) + ": " +
                   fault);
}

int JamBase::read_message(std::uint32_t position, const JamIndexEntry& entry, bool with_text,
                          JamMessage& message) {
    message.index = entry;
    message.number = static_cast<std::uint32_t>(header_.base_msg_num + position);
    clear_jam_fields(message.fields);
    message.text.clear();
    ConstByteSpan table;
    if (const int read = read_table(position, entry, message.header, table); read != kJamRead)
        return read;
    std::string fault;
    if (decode_jam_subfields(table, message.fields, fault) == 0)
        return table_fault(position, entry, fault);
    if ((message.header.attribute & kJamAttrDeleted) != 0) return kJamDeleted;
    if (!with_text) return kJamRead;
    std::string_view text;
    if (const int read = view_text(message.number, message.header, text); read != kJamRead)
        return read;
    message.text.assign(text);
    return kJamRead;
}

int JamBase::read_shown(std::uint32_t position, const JamIndexEntry& entry,
                        JamShownMessage& message) {
    message.number = static_cast<std::uint32_t>(header_.base_msg_num + position);
    message.fields = JamShownFields{};
    ConstByteSpan table;
    if (const int read = read_table(position, entry, message.header, table); read != kJamRead)
        return read;
    std::string fault;
    if (decode_jam_shown_subfields(table, message.fields, fault) == 0)
        return table_fault(position, entry, fault);
    if ((message.header.attribute & kJamAttrDeleted) != 0) return kJamDeleted;
    return kJamRead;
}

int JamBase::view_text(std::uint32_t number, const JamMessageHeader& header,
                       std::string_view& text) {
    text = {};
    const std::uint64_t offset = header.text_offset;
    const std::size_t length = header.text_length;
    if (!fits(text_, offset, length))
        return past_end(text_, offset, length, "the text of message " + std::to_string(number));
    if (length < kJamWindowSize) {
        const std::uint8_t* bytes = nullptr;
        if (const int read = window_bytes(text_, offset, length, bytes); read != kJamRead)
            return read;
        text = std::string_view(reinterpret_cast<const char*>(bytes), length);
        return kJamRead;
    }
    long_text_.resize(length);
    if (const int read = read_at(text_, offset, long_text_.data(), length); read != kJamRead)
        return read;
    text = long_text_;
    return kJamRead;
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
