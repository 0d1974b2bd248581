// A JAM message base read: the four files of one base (bbs/jam_records.h has their records),
// opened together for reading. Every offset and length the files give is checked against the
// file it points into before it is used, so a damaged base gives kJamDamaged with problem()
// naming the file and the fault, never a read outside a file or an allocation the files do not
// back. The lengths are taken at open and taken again before a check fails, so messages that a
// tosser adds while the base is read are found once their bytes are there.
//
// Message numbers are JAM's own, 32-bit: the number of the message at index position p is the
// base header's base_msg_num + p.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bbs/jam_records.h"
#include "bbs/jam_subfields.h"

namespace kz::door {

// The bytes of .jhr and of .jdt a JamBase reads at a time.
inline constexpr std::size_t kJamWindowSize = 65536;

// Results of the JamBase operations.
inline constexpr int kJamRead = 1;         // read, and sound as far as the checks go
inline constexpr int kJamDeleted = 0;      // read_message: the message is deleted
inline constexpr int kJamNoBase = 0;       // open: there is no .jhr, so no message either
inline constexpr int kJamDamaged = -1;     // the files contradict themselves; problem() says how
inline constexpr int kJamUnreadable = -2;  // a file could not be opened or read

// One message as read.
struct JamMessage {
    std::uint32_t number = 0;  // base_msg_num + index position
    JamIndexEntry index;
    JamMessageHeader header;
    JamMessageFields fields;
    std::string text;  // the .jdt bytes as stored: lines end in CR
};

// One message as a reader that shows it reads it (JamBase::read_shown).
struct JamShownMessage {
    std::uint32_t number = 0;  // base_msg_num + index position
    JamMessageHeader header;
    JamShownFields fields;
};

// The .jhr, .jdx, .jdt and .jlr names of the base `base_path` (the area's path: the base's
// name without extension).
std::string jam_file_name(std::string_view base_path, std::string_view extension);

class JamBase {
  public:
    JamBase() = default;
    ~JamBase();  // closes the files
    JamBase(const JamBase&) = delete;
    JamBase& operator=(const JamBase&) = delete;

    // Opens the base and reads its header. kJamRead; kJamNoBase when there is no .jhr (a base
    // nothing was ever written to: no messages); kJamDamaged for a header that is short or
    // lacks the signature, or a .jhr without .jdx or .jdt; kJamUnreadable when a file cannot be
    // opened or read. A missing .jlr is no fault: no user has a pointer yet. Whatever the
    // result, an earlier base is closed first.
    [[nodiscard]] int open(std::string_view base_path);
    void close();

    // REQUIRES for the rest: open gave kJamRead.
    const JamBaseHeader& header() const { return header_; }

    // Every whole entry of .jdx, by index position (a piece shorter than an entry at its end,
    // which a writer may be adding, is left out). kJamRead; kJamDamaged when the numbers of
    // the entries would pass 0xFFFFFFFF; kJamUnreadable.
    [[nodiscard]] int read_index(std::vector<JamIndexEntry>& entries);

    // Reads the message at index `position` whose entry is `entry`: its header and subfields,
    // and its text when `with_text`. kJamRead; kJamDeleted for a deleted entry (nothing else
    // read) or a header marked deleted (header and subfields read, no text); kJamDamaged for a
    // header offset, signature, revision, subfield table or text range that does not hold;
    // kJamUnreadable.
    [[nodiscard]] int read_message(std::uint32_t position, const JamIndexEntry& entry,
                                   bool with_text, JamMessage& message);

    // As read_message without the text, for a reader that shows messages: the header, and of
    // the subfields (every one checked as read_message checks them) the sender, receiver and
    // subject, as views of the bytes the base holds; they stay valid until the next read of a
    // message (view_text leaves them alone). The same results as read_message.
    [[nodiscard]] int read_shown(std::uint32_t position, const JamIndexEntry& entry,
                                 JamShownMessage& message);

    // The text of message `number`, whose header `header` this base read (with kJamRead), its
    // bytes in .jdt checked as read_message checks them. `text` points into the base's own
    // buffers: it stays valid until the next call of view_text or read_message. kJamRead;
    // kJamDamaged for a text range that does not hold; kJamUnreadable.
    [[nodiscard]] int view_text(std::uint32_t number, const JamMessageHeader& header,
                                std::string_view& text);

    // Every whole record of .jlr, in file order (none when there is no .jlr). kJamRead or
    // kJamUnreadable.
    [[nodiscard]] int read_last_reads(std::vector<JamLastRead>& records);

    // What the last kJamDamaged or kJamUnreadable was about.
    const std::string& problem() const { return problem_; }

  private:
    struct File {
        int fd = -1;
        std::string name;
        std::int64_t length = 0;
        // The bytes of the file at window_start, as read last (of .jhr and .jdt): messages are
        // read in the order they were written, so one read of the file gives many of them.
        // The buffer is made once, kJamWindowSize long; window_held of its bytes are the file's.
        std::vector<std::uint8_t> window;
        std::size_t window_held = 0;
        std::uint64_t window_start = 0;
    };

    // The header of the message at `position` and its subfield table, checked as far as
    // read_message checks them before the decode; `table` points into the window or table_.
    int read_table(std::uint32_t position, const JamIndexEntry& entry, JamMessageHeader& header,
                   ConstByteSpan& table);
    // kJamDamaged for the subfield table of that message, with the decoder's `fault`.
    int table_fault(std::uint32_t position, const JamIndexEntry& entry, const std::string& fault);

    // Whether `n` bytes at `offset` lie inside `file`, asking the system for its length again
    // before saying no. Sets problem() to `what` and the range when they do not.
    bool holds(File& file, std::uint64_t offset, std::uint64_t n, std::string_view what);
    // As holds, with problem() left alone: the caller says what the range was for.
    bool fits(File& file, std::uint64_t offset, std::uint64_t n);
    int past_end(const File& file, std::uint64_t offset, std::uint64_t n, std::string_view what);
    int read_at(File& file, std::uint64_t offset, void* buffer, std::size_t n);
    // The `n` bytes at `offset` (REQUIRES: n < kJamWindowSize) in the file's window, which is
    // filled from `offset` first when they are not in it; `bytes` points into the window.
    int window_bytes(File& file, std::uint64_t offset, std::size_t n, const std::uint8_t*& bytes);
    int damaged(std::string text);

    File headers_;
    File index_;
    File text_;
    File last_read_;
    JamBaseHeader header_;
    std::vector<std::uint8_t> table_;  // a subfield table too long for the window
    std::string long_text_;            // a text too long for the window, for view_text
    std::string problem_;
};

}  // namespace kz::door
