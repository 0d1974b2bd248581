// The control file kzp.ctl, read once at start-up into DoorSettings.
//
// A text file (lines end in LF or CR LF; a Ctrl-Z ends it as on the old systems). Only the
// first 249 characters of a line count. Empty lines, lines of blanks only and lines whose
// first character is ';' are skipped. Any other line is a keyword (any letter case) and its
// words, separated by blanks or tabs; words and descriptions are cut to 79 characters:
//   lastuser_path <dir>          where the BBS leaves lastuser.bbs ('\' appended if missing)
//   export_path <dir>            where the bundle and archive are made ('\' appended)
//   multitasker ...              accepted and ignored
//   packer <ext> <key> :<text>   an archiver (up to 5; later ones ignored)
//   msg_limit <privilege> <n>    most messages per call for that privilege name
//   protocol <key> :<text>       a transfer protocol (up to 10; later ones ignored)
//   bundle_charset <set>         the character set the bundle is written in: CP437 (the
//                                message base's own bytes, untranslated: the default) or
//                                UTF-8 (every text converted, each message from the set its
//                                CHRS kludge line names; the bundle's converted body); any other
//                                value is an error
//   lastread_reset on|off        on: the configuration menu offers the caller to set the
//                                last-read pointers back by a number of days; off when absent
//                                (the value in any letter case; a later line replaces an
//                                earlier one; any other value is an error)
//   call_log <file>              keep the call log in that file (call_log.h)
//   drop_file <form> [<dir>]     take the caller from a drop file instead of the caller record:
//                                DOOR32.SYS or DOOR.SYS, in <dir> ('\' appended; none: the
//                                current directory)
//   caller_name real|alias       which of the drop file's names the caller goes by (real)
//   raw_socket on|off            on: a DOOR32.SYS telnet handle is a raw byte line (off)
//   security_level <n>[-<m>] <privilege name>
//                                the privilege of the drop file's security levels n..m; ranges
//                                may not overlap; a level no line names is refused at start-up
//   lock_keys <keys>             the lock keys a drop file's caller holds: digits 1 to 8, or -
//   qwk_bbsid <id>               offer the offline reader's packet, BBSID.QWK: 1-8 letters or
//                                digits (kept in upper case; anything else is an error). An
//                                archiver whose extension is QWK then makes the packet
//   qwk_bbs_name :<text>         the packet's board name (default: the id)
//   qwk_place :<text>            the board's place
//   qwk_phone :<text>            the board's phone number
//   qwk_sysop :<text>            the sysop's name (default: Sysop)
//   reply_archive_limit <bytes>  the largest reply packet (BBSID.REP) received
//   reply_packet_limit <bytes>   the largest BBSID.MSG unpacked from it
//   reply_message_limit <bytes>  the largest reply, its header included
//   reply_count_limit <n>        the most replies taken from one packet
//   reply_areas <area>...        the areas that take replies (* every one: the default)
//   reply_private <area>...      the areas that take private replies (none by default)
//   fido_address <address>       the board's FTN address, for the replies' MSGID and Origin
//   origin :<text>               the Origin line's text (default: the board's name)
//   echotoss_log <file>          the tag of each area a reply went into, once per upload
//   reply_record <file>          the record of replies taken (default: kz_reply.dat)
//                                (reply_settings.h; limits are whole numbers from 1)
// Every error is fatal (fatal_usage, exit code 255).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "door/run/bundle_charset.h"
#include "door/run/drop_file_settings.h"
#include "door/run/exit_path.h"
#include "door/run/packet_settings.h"
#include "door/run/reply_settings.h"

namespace kz::door {

inline constexpr int kMaxPackers = 5;
inline constexpr int kMaxProtocols = 10;
inline constexpr int kPrivilegeCount = 11;
inline constexpr std::size_t kMaxWord = 79;          // longest word or description kept
inline constexpr std::size_t kMaxControlLine = 249;  // characters of a line that count
inline constexpr std::int16_t kDefaultMsgLimit = 500;

struct PackerEntry {
    char key_letter = 0;    // upper case; N means no compression to the bundler
    std::string extension;  // at most 3 characters
    std::string description;
};

struct ProtocolEntry {
    char key_letter = 0;  // upper case
    std::string description;
};

struct DoorSettings {
    std::string lastuser_path;  // ends in '\' unless empty
    std::string export_path;    // ends in '\' unless empty
    std::array<PackerEntry, kMaxPackers> packers{};
    int packer_count = 0;
    std::array<ProtocolEntry, kMaxProtocols> protocols{};
    int protocol_count = 0;
    std::array<std::int16_t, kPrivilegeCount> msg_limits{};  // indexed by kPrivilegeNames
    bool lastread_reset = false;  // the configuration menu's pointer reset is offered
    std::string call_log_path;    // the call log's file; empty: no log
    BundleCharset bundle_charset = BundleCharset::as_stored;
    DropFileSettings drop_file;  // the drop file's keywords
    QwkBoard qwk;                // the offline reader's packet; none unless kzp.ctl names an id
    ReplySettings replies;       // the caller's reply packets, taken where the packet is offered
};

// True when `packer` makes the offline reader's packet: kzp.ctl names a packet id and the
// entry's extension is QWK (any letter case).
bool makes_packet(const DoorSettings& settings, const PackerEntry& packer);

// The entries kzp.ctl defined, in its order: the first packer_count packers and the first
// protocol_count protocols.
inline std::span<const PackerEntry> used_packers(const DoorSettings& settings) {
    return std::span(settings.packers)
        .first(static_cast<std::size_t>(std::clamp(settings.packer_count, 0, kMaxPackers)));
}
inline std::span<const ProtocolEntry> used_protocols(const DoorSettings& settings) {
    return std::span(settings.protocols)
        .first(static_cast<std::size_t>(std::clamp(settings.protocol_count, 0, kMaxProtocols)));
}

// The privilege names in msg_limits order (Twit 0 .. Sysop 10).
inline constexpr std::array<const char*, kPrivilegeCount> kPrivilegeNames = {
    "Twit",    "Disgrace", "Limited", "Normal",    "Worthy", "Privil",
    "Favored", "Extra",    "Clerk",   "AsstSysop", "Sysop"};

// One line of kzp.ctl as a keyword takes it: the line (after its line end was removed) and its
// blank-separated words, the keyword first.
struct ControlLine {
    std::string_view text;
    std::vector<std::string> words;
};

// A keyword of kzp.ctl and what takes its line into the settings (reporting a fatal error of
// its values through `report`).
struct ControlKeyword {
    std::string_view name;
    void (*take)(DoorSettings& settings, const ControlLine& line, const FatalReport& report);
};

// Every keyword of kzp.ctl, the parser's one table. A line whose first word is none of these is
// an error. The control file's reference (docs/control_file.md and the kzp manual page) has one
// entry for each, and a test holds the two to this table: a new keyword goes here and into both.
extern const std::array<ControlKeyword, 29> kControlKeywords;

// Reads the control file `control_path` into `settings`. Returns only on success; every error
// ends the door through fatal_usage with `report`.
void read_control_file(const std::string& control_path, DoorSettings& settings,
                       const FatalReport& report);

// Handles one line that is neither empty, blank nor a comment (line end already removed).
void parse_control_line(DoorSettings& settings, std::string_view line, const FatalReport& report);

}  // namespace kz::door
