/*
 * Remembers which replies have been taken, in a file of fixed-size records that hold a caller's
 * name, a fingerprint of the reply and the time. record_taken_reply appends one record, and
 * read_taken_replies gathers one caller's fingerprints into a set, where a reply sent again is
 * found by its equal fingerprint. Both cut the name in the same way. The fingerprints stay on
 * disk, so a change to how they are made would leave the earlier records without a match.
 */
#include "door/qwk/taken_replies.h"

#include <array>
#include <vector>

#include "common/le_codec.h"
#include "platform/file.h"

namespace kz::door {

namespace {

constexpr std::size_t kCallerAt = 0;
constexpr std::size_t kFingerprintAt = 36;
constexpr std::size_t kTakenAt = 44;
// 36 bytes of name, 8 of fingerprint and 8 of time make a record of 52 bytes.
static_assert(kFingerprintAt == kCallerAt + kTakenCallerWidth && kTakenRecordSize == kTakenAt + 8);

// Records are read this many at a time.
constexpr std::size_t kRecordsPerRead = 1024;

// FNV-1a in 64 bits: each byte is mixed in before the multiplication.
struct Fnv {
    std::uint64_t hash = 14695981039346656037ull;
    void add(std::string_view bytes) {
        for (const char c : bytes) {
            hash ^= static_cast<unsigned char>(c);
            hash *= 1099511628211ull;
        }
    }
    void add_field(std::string_view bytes) {
        // The length in front keeps field borders apart: "ab" and "c" hash as "2:ab1:c", "a" and
        // "bc" as "1:a2:bc". Joined without it, both would be "abc".
        add(std::to_string(bytes.size()) + ':');
        add(bytes);
    }
};

std::uint64_t get_u64(ConstByteSpan b, std::size_t at) {
    return get_u32(b, at) | (static_cast<std::uint64_t>(get_u32(b, at + 4)) << 32);
}

void put_u64(ByteSpan b, std::size_t at, std::uint64_t v) {
    put_u32(b, at, static_cast<std::uint32_t>(v));
    put_u32(b, at + 4, static_cast<std::uint32_t>(v >> 32));
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_caller(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

std::string caller_field(std::string_view caller) {
    // At most 35 characters are kept, which leaves room for a NUL in the field. A longer name must
    // be cut here for the search too, or it would not equal its own stored form.
    return std::string(caller.substr(0, kTakenCallerWidth - 1));
}

}  // namespace

std::uint64_t reply_fingerprint(const RepReply& reply) {
    Fnv fnv;
    fnv.add_field(std::to_string(reply.conference));
    fnv.add_field(reply.to);
    fnv.add_field(reply.subject);
    fnv.add_field(std::to_string(reply.reference));
    fnv.add_field(reply.is_private ? "private" : "public");
    fnv.add_field(reply.text);
    return fnv.hash;
}

bool read_taken_replies(std::string_view path, std::string_view caller,
                        std::unordered_set<std::uint64_t>& taken) {
    const int fd = platform::open_file(path, platform::Access::read, platform::Create::never);
    // No file yet means nothing has been taken, which is not an error.
    if (fd == platform::kFileMissing) return true;
    if (fd < 0) return false;
    const std::string wanted = caller_field(caller);
    std::vector<std::uint8_t> buffer(kTakenRecordSize * kRecordsPerRead);
    bool ok = true;
    for (;;) {
        const long got = platform::read_file(fd, buffer.data(), buffer.size());
        if (got < 0) {
            // Fingerprints found before the failure stay in the set; the result tells that it may
            // be incomplete.
            ok = false;
            break;
        }
        // The division ignores a part record at the end: 130 bytes give 2 records, and the other
        // 26 are left out.
        const std::size_t records = static_cast<std::size_t>(got) / kTakenRecordSize;
        for (std::size_t i = 0; i < records; ++i) {
            const ConstByteSpan record(buffer.data() + i * kTakenRecordSize, kTakenRecordSize);
            if (same_caller(get_text(record, kCallerAt, kTakenCallerWidth), wanted))
                taken.insert(get_u64(record, kFingerprintAt));
        }
        // A short read is the end of the file. The buffer holds a whole number of records, so
        // after a full read the next one starts on a record border.
        if (static_cast<std::size_t>(got) < buffer.size()) break;
    }
    (void)platform::close_file(fd);
    return ok;
}

bool record_taken_reply(std::string_view path, std::string_view caller, std::uint64_t fingerprint,
                        platform::TimeSeconds taken) {
    std::array<std::uint8_t, kTakenRecordSize> record{};
    put_text(record, kCallerAt, kTakenCallerWidth, caller_field(caller));
    put_u64(record, kFingerprintAt, fingerprint);
    put_u64(record, kTakenAt, static_cast<std::uint64_t>(taken));
    const int fd =
        platform::open_file(path, platform::Access::append, platform::Create::if_missing);
    if (fd < 0) return false;
    // A false result does not prove the record absent: the bytes may have reached the file before
    // the sync or the close failed.
    const bool whole = platform::append_to_file(fd, record.data(), record.size()) ==
                       static_cast<long>(record.size());
    const bool flushed = whole && platform::sync_file(fd) == 0;
    // The close stands first so that it also runs when the write or the sync has failed.
    return platform::close_file(fd) == 0 && flushed;
}

}  // namespace kz::door
