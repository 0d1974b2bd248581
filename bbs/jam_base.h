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
        std::vector<std::uint8_t> window;
        std::uint64_t window_start = 0;
    };

    // Whether `n` bytes at `offset` lie inside `file`, asking the system for its length again
    // before saying no. Sets problem() to `what` and the range when they do not.
    bool holds(File& file, std::uint64_t offset, std::uint64_t n, std::string_view what);
    int read_at(File& file, std::uint64_t offset, void* buffer, std::size_t n);
    // read_at through the file's window: a range inside it is copied from there, any other
    // one shorter than kJamWindowSize fills the window from `offset` first.
    int read_through_window(File& file, std::uint64_t offset, void* buffer, std::size_t n);
    int damaged(std::string text);

    File headers_;
    File index_;
    File text_;
    File last_read_;
    JamBaseHeader header_;
    std::vector<std::uint8_t> table_;  // the subfield table being decoded
    std::string problem_;
};

}  // namespace kz::door
