/*
 * Finds the level of a privilege word by walking the name table and comparing names of equal
 * length letter by letter, without regard to ASCII case.
 */
#include "bbs/privilege.h"

namespace kz::door {

std::optional<std::int16_t> privilege_level(std::string_view name) {
    for (const PrivilegeName& entry : kPrivilegeLevels) {
        if (entry.name.size() != name.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i) {
            // Folds only A to Z, whatever the locale.
            const auto lower = [](char c) {
                return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
            };
            same = lower(entry.name[i]) == lower(name[i]);
        }
        if (same) return entry.level;
    }
    return std::nullopt;
}

}  // namespace kz::door
