// The caller's replies as kzp.ctl sets them up: the limits a reply packet is held to while it
// is received and unpacked, which areas take replies and where private ones, the board's FTN
// address and Origin text for the replies' kludges, the echotoss log and the record of replies
// taken. Replies are taken wherever the packet is offered (qwk_bbsid).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kz::door {

inline constexpr std::int64_t kDefaultReplyArchiveBytes = 1'048'576;
inline constexpr std::int64_t kDefaultReplyPacketBytes = 2'097'152;
inline constexpr std::int64_t kDefaultReplyMessageBytes = 65'536;
inline constexpr int kDefaultReplyCount = 200;
// The name of the record of replies taken, in the door's directory, when kzp.ctl names none.
inline constexpr const char* kDefaultReplyRecordName = "kz_reply.dat";

// A list of areas by name, or every area.
struct AreaNameList {
    bool every_area = false;
    std::vector<std::string> names;  // as kzp.ctl gives them
};

struct ReplySettings {
    std::int64_t most_archive_bytes = kDefaultReplyArchiveBytes;  // BBSID.REP as received
    std::int64_t most_packet_bytes = kDefaultReplyPacketBytes;    // BBSID.MSG as unpacked
    std::int64_t most_message_bytes = kDefaultReplyMessageBytes;  // one reply, header included
    int most_messages = kDefaultReplyCount;
    // Which areas take replies: every area the caller may read unless kzp.ctl lists them.
    bool areas_listed = false;
    AreaNameList areas{.every_area = true, .names = {}};
    AreaNameList private_areas;  // none unless kzp.ctl lists them
    std::string address;         // the board's FTN address, "zone:net/node[.point]"; may be empty
    std::string origin;          // the Origin line's text; empty: the board's name
    std::string echotoss_path;   // empty: no echotoss log
    std::string record_path;     // empty: kDefaultReplyRecordName in the door's directory
};

// True when `name` (an area's name as the area file holds it, padding and all) is on `list`:
// compared without the blanks around it and without regard to letter case.
bool area_on_list(const AreaNameList& list, std::string_view name);

// True when `text` is an FTN address "zone:net/node" or "zone:net/node.point", each a
// decimal number of at most five digits, the zone at least 1.
bool is_fido_address(std::string_view text);

}  // namespace kz::door
