// Adding a message to a JAM base while the BBS, its tosser and other nodes use the same base.
//
// Everything is written under the base's lock (take_jam_lock), in an order that leaves a base
// every reader reads whatever step a writer is killed at: the text at the end of .jdt, then
// the header with its subfields at the end of .jhr, then the index entry at the end of .jdx,
// then the base header's counters. Readers find a message only through its index entry, and
// the entry is written only once the text and the header it points to are on the disk: a
// writer stopped before it leaves unreferenced bytes at the ends of .jdt and .jhr (no message),
// one stopped after it a whole message whose base header still counts one message fewer. A
// failed write stops the writer in the same way; nothing written before it is undone. A
// failure of the counters' write alone leaves the message written, and is no failure.
//
// A base that does not exist yet is created: its empty .jdx and .jdt first, then the .jhr with
// the 1024-byte base header, written whole under a temporary name and linked into place (a link
// never replaces a name, so of two writers creating one base at once the first one's header
// stands and the other writes into it). Until the .jhr is there, readers see no base.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "bbs/jam_base.h"
#include "bbs/jam_lock.h"
#include "bbs/jam_subfields.h"

namespace kz::door {

// What a writer gives of a new message. The fields written as subfields are the origin
// address, the sender, the receiver, the subject, MSGID, REPLY, PID, TZUTC (each when not
// empty) and every kludge line; the rest of `fields` is not written.
struct JamNewMessage {
    JamMessageFields fields;
    std::string text;                // its lines ended by CR; no kludge lines
    std::uint32_t date_written = 0;  // Unix seconds: the writer's clock taken as UTC
    std::uint32_t attribute = 0;     // kJamAttr bits
    std::uint32_t reply_to = 0;      // the number of the message it answers; 0 none
};

// Results of append_jam_message (besides kJamDamaged, kJamUnreadable and kJamLockBusy).
inline constexpr int kJamWritten = 1;
inline constexpr int kJamBaseFull = 0;  // a number or an offset would pass 32 bits

// Appends `message` to the base `base_path` (the base's name without extension), created when
// it is missing with `now` (Unix seconds, as date_written) as its date created. kJamWritten
// with `number` set to the message's number; kJamBaseFull; kJamDamaged for a base header
// without the signature or an index whose length is no whole number of entries (nothing is
// written to such a base); kJamLockBusy when another program held the lock to the bound;
// kJamUnreadable when a file could not be opened, read or written. `problem` says why for the
// negative results.
[[nodiscard]] int append_jam_message(std::string_view base_path, const JamNewMessage& message,
                                     std::uint32_t now, std::uint32_t& number,
                                     std::string& problem);

}  // namespace kz::door
