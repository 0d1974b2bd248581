// What kzp.ctl says about a board that hands its doors a drop file (DOOR32.SYS or DOOR.SYS) instead
// of the caller record: the file's form and place, which name the caller goes by, whether a telnet
// handle is a raw line, the privilege of each security level, and the lock keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bbs/drop_file.h"

namespace kz::door {

// Security levels low..high (inclusive) have the privilege level `privilege`.
struct SecurityRange {
    int low = 0;
    int high = 0;
    std::int16_t privilege = 0;
};

struct DropFileSettings {
    bool used = false;  // drop_file was given: the caller comes from it
    DropFileForm form = DropFileForm::door32_sys;
    std::string directory;  // ends in '\' unless empty (the current directory)
    DropFileName name = DropFileName::real_name;
    bool raw_socket = false;  // a DOOR32.SYS telnet handle is a raw byte line
    std::vector<SecurityRange> security_levels;
    std::uint8_t lock_keys = 0;
};

// The highest security level a drop file may give.
inline constexpr int kMaxSecurityLevel = 65535;

// drop_file's form word: DOOR32.SYS or DOOR.SYS in any letter case.
std::optional<DropFileForm> drop_file_form(std::string_view word);

// security_level's range word: "n" or "n-m", 0 <= n <= m <= kMaxSecurityLevel.
[[nodiscard]] bool parse_security_range(std::string_view word, SecurityRange& range);

// True when `range` shares a level with one of `ranges`.
bool overlaps(const std::vector<SecurityRange>& ranges, const SecurityRange& range);

// The privilege of a security level; nothing when no range holds it.
std::optional<std::int16_t> privilege_of_level(const std::vector<SecurityRange>& ranges, int level);

// lock_keys's word: the keys as digits 1 to 8 (key 1 is bit 0), or - for none.
std::optional<std::uint8_t> parse_lock_keys(std::string_view word);

}  // namespace kz::door
