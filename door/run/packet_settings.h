// The offline reader's packet as kzp.ctl sets it up: the board's lines of the packet's
// CONTROL.DAT and its packet id. A board whose kzp.ctl names no packet id makes no packet.
#pragma once

#include <string>

namespace kz::door {

inline constexpr std::size_t kMostBbsIdLength = 8;

struct QwkBoard {
    std::string bbsid;  // 1-8 letters or digits, upper case: BBSID.QWK; empty: no packet
    std::string bbs_name;
    std::string place;
    std::string phone;
    std::string sysop;
};

// True when kzp.ctl switched the packet on.
inline bool packets_offered(const QwkBoard& board) {
    return !board.bbsid.empty();
}

}  // namespace kz::door
