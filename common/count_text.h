// A count with its noun for the programs' own texts: "1 area", "3 areas", "0 entries".
#pragma once

#include <string>
#include <string_view>

namespace kz {

// `count`, a space and `one` when count is 1, else `many`.
inline std::string count_text(long long count, std::string_view one, std::string_view many) {
    return std::to_string(count) + ' ' + std::string(count == 1 ? one : many);
}

}  // namespace kz
