// The BBS's privilege levels by name: the names the sysop writes (in kzp.ctl and the area
// list) and the levels the caller's privilege and an area's are compared by. The names are
// those of the message limits' table; Sysop stands at 10, so 9 has no name.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kz::door {

struct PrivilegeName {
    std::string_view name;
    std::int16_t level;
};

inline constexpr std::array<PrivilegeName, 11> kPrivilegeLevels = {{{"Twit", -2},
                                                                    {"Disgrace", 0},
                                                                    {"Limited", 1},
                                                                    {"Normal", 2},
                                                                    {"Worthy", 3},
                                                                    {"Privil", 4},
                                                                    {"Favored", 5},
                                                                    {"Extra", 6},
                                                                    {"Clerk", 7},
                                                                    {"AsstSysop", 8},
                                                                    {"Sysop", 10}}};

// The level of a privilege name, in any letter case; nothing for a word that is none.
std::optional<std::int16_t> privilege_level(std::string_view name);

}  // namespace kz::door
