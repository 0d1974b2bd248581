// Directory searches: a pattern with '*' and '?' in its last component, matched against the
// normal files of a directory (no directories, devices or other special entries) without
// regard to letter case. The directory part is found as host_path finds names.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kz::platform {

// An open search: the matches found when it was started, handed out one per call.
struct DirSearch {
    std::vector<std::string> matches;  // bare file names, in directory order
    std::size_t next = 0;
};

// Starts a search; true with the first match in `name`, false when nothing matches (or the
// directory cannot be read).
[[nodiscard]] bool find_first(std::string_view pattern, DirSearch& search, std::string& name);

// The next match; false when there are no more.
[[nodiscard]] bool find_next(DirSearch& search, std::string& name);

// Ends a search and releases what it holds.
void find_close(DirSearch& search);

// True when a directory search for normal files (wildcards allowed in the last component)
// finds a match for `pattern`.
bool file_exists(std::string_view pattern);

// True when `name` matches the wildcard `pattern` ('*' any run, '?' one character), without
// regard to ASCII letter case.
bool wildcard_match(std::string_view pattern, std::string_view name);

}  // namespace kz::platform
