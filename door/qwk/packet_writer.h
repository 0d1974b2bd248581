// The offline reader's packet: the files of one QWK packet, written into a directory of their
// own (the archiver then packs them into BBSID.QWK). Text lines end in CR LF unless said.
//
//   MESSAGES.DAT   128-byte blocks. Block 1 (as the index files count) is the producer's
//                  text, space-padded. Each message is a 128-byte header, then its text:
//                  lines ending in 0xE3, space-padded to a whole block.
//     OFFSET  SIZE  FIELD (ASCII fields left-aligned, space-padded)
//          0     1  status: ' ' public, '+' private (the unread forms)
//          1     7  the message's number in its area
//          8     8  date MM-DD-YY
//         16     5  time HH:MM
//         21    25  To
//         46    25  From
//         71    25  Subject
//         96    12  password: blank
//        108     8  number of the message this one answers; blank for none
//        116     6  blocks of the message, its header included
//        122     1  0xE1: active
//        123     2  conference number, uint16 little-endian
//        125     2  the message's number in the packet from 1, uint16 little-endian
//        127     1  net tag: blank
//   NNN.NDX        per conference with messages (NNN its number, three digits at least):
//                  5 bytes per message, its header's block number (the producer's block is 1)
//                  as an MBF single (mbf_single), then the conference number's
//                  low byte.
//   PERSONAL.NDX   the same for the messages addressed to the caller; absent when none are.
//   CONTROL.DAT    BBS name, place, phone, "sysop name,Sysop", "0,BBSID",
//                  "MM-DD-YYYY,HH:MM:SS", the caller's name, an empty menu line, "0", the
//                  number of messages, the number of conferences minus 1, a number line and a
//                  name line per conference, then the welcome, news and goodbye files' names
//                  (the welcome file is the sysop's include file as KZ.INC when there is one;
//                  news and goodbye lines are empty).
//   DOOR.ID        DOOR, VERSION, SYSTEM, CONTROLNAME, MIXEDCASE = YES, FIDOTAG = YES.
//   TOREADER.EXT   empty: its presence tells readers that the packet uses the QWKE forms.
//   HEADERS.DAT    a section per message that has a field longer than 25 bytes, and in a
//                  UTF-8 packet for every message: "[offset]" (its header's offset in
//                  MESSAGES.DAT, lower-case hexadecimal), "Utf8: true" in a UTF-8 packet,
//                  the whole "Subject: ", "From: " and "To: ", then an empty line. Empty when
//                  no message needs one.
// A To, From or Subject longer than 25 characters also opens the text with a "To: ",
// "From: " or "Subject: " line holding it whole (the QWKE form), so that no reader sees it
// cut where it reads either form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "door/bundle/bundle_writer.h"
#include "door/run/packet_settings.h"

namespace kz::door {

inline constexpr std::size_t kQwkBlock = 128;
inline constexpr std::size_t kQwkNameWidth = 25;
inline constexpr char kQwkLineEnd = static_cast<char>(0xE3);
inline constexpr char kQwkActive = static_cast<char>(0xE1);

struct QwkConference {
    int number = 0;
    std::string name;
};

// One message's header fields, in the packet's character set.
struct QwkMessage {
    int conference = 0;
    int number = 0;    // in its area
    std::string date;  // MM-DD-YY
    std::string time;  // HH:MM
    std::string to;
    std::string from;
    std::string subject;
    bool is_private = false;
    int reply_to = 0;        // 0: none
    bool to_caller = false;  // listed in PERSONAL.NDX
};

// The packet's names of its files.
inline constexpr const char* kQwkMessagesFile = "MESSAGES.DAT";
inline constexpr const char* kQwkControlFile = "CONTROL.DAT";
inline constexpr const char* kQwkDoorIdFile = "DOOR.ID";
inline constexpr const char* kQwkToReaderFile = "TOREADER.EXT";
inline constexpr const char* kQwkHeadersFile = "HEADERS.DAT";
inline constexpr const char* kQwkPersonalFile = "PERSONAL.NDX";
inline constexpr const char* kQwkWelcomeFile = "KZ.INC";

// The text "Produced by ..." of MESSAGES.DAT's first block.
std::string qwk_producer_text();

// The index file's name of conference `number`: "001.NDX", "999.NDX", "1000.NDX".
std::string ndx_file_name(int number);

class QwkPacketWriter {
  public:
    // Creates MESSAGES.DAT in `directory` (ending in a separator) and writes the producer's
    // block. `utf8`: the texts are UTF-8 and HEADERS.DAT says so. Returns 1, or 0 when the file
    // cannot be created.
    [[nodiscard]] int open(std::string_view directory, bool utf8);

    // Appends a message; `text` is its text lines, each ending in kQwkLineEnd (the QWKE lines
    // for long fields are added here). After a failure nothing more is written.
    void add_message(const QwkMessage& message, std::string_view text);

    // The messages added so far.
    int message_count() const { return message_count_; }

    bool failed() const { return messages_.failed() || headers_.failed(); }

    // Writes the index files, CONTROL.DAT (with `conferences` in their order, `caller_name`
    // and `made_at`, "MM-DD-YYYY,HH:MM:SS"), DOOR.ID and TOREADER.EXT, and copies
    // `welcome_path` in as KZ.INC when it can be read. Returns 1 when every file was written
    // whole, else 0.
    [[nodiscard]] int finish(const QwkBoard& board, const std::vector<QwkConference>& conferences,
                             std::string_view caller_name, std::string_view made_at,
                             std::string_view welcome_path);

  private:
    struct IndexEntry {
        std::uint32_t block = 0;
        int conference = 0;
        bool to_caller = false;
    };

    [[nodiscard]] int write_file(std::string_view name, std::string_view bytes) const;
    // The index of `conference`'s messages, or with `personal` of those to the caller.
    [[nodiscard]] int write_index(std::string_view name, bool personal, int conference) const;

    std::string directory_;
    bool utf8_ = false;
    BundleWriter messages_;
    BundleWriter headers_;
    std::uint32_t next_block_ = 2;  // the block number the next header takes
    int message_count_ = 0;
    std::vector<IndexEntry> entries_;
    std::string header_;   // one message's header and lead lines, kept for the next
    std::string section_;  // one message's HEADERS.DAT section, kept for the next
};

}  // namespace kz::door
