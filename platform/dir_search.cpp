#include "platform/dir_search.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>

#include "platform/file.h"

namespace kz::platform {

namespace {

char fold(char c) {
    // tolower is undefined for negative values other than EOF, which a plain char above 127 may
    // be.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view name) {
    // Iterative match with one backtrack point for the last '*' seen.
    std::size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || fold(pattern[p]) == fold(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (star != std::string_view::npos) {
            // Lets the last star take one more character and tries again behind it. For "*ab"
            // against "aab", b fails on the second a, so matching restarts at that a and succeeds.
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // The name is used up here, so anything but stars left in the pattern means no match.
    return p == pattern.size();
}

bool find_first(std::string_view pattern, DirSearch& search, std::string& name) {
    search = DirSearch{};
    std::string mapped(pattern);
    for (char& c : mapped)
        if (c == '\\') c = '/';
    // The slash stays with the directory part: "/x*" splits into "/" and "x*", so the root is not
    // mistaken for the current directory.
    const std::size_t cut = mapped.rfind('/');
    const std::string dir_part =
        cut == std::string::npos ? std::string() : mapped.substr(0, cut + 1);
    const std::string file_part = cut == std::string::npos ? mapped : mapped.substr(cut + 1);

    std::string dir = dir_part.empty() ? std::string(".") : host_path(dir_part);
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return false;
    if (dir.back() != '/') dir += '/';
    while (const dirent* e = ::readdir(d)) {
        if (!wildcard_match(file_part, e->d_name)) continue;
        // The entry's type when the directory tells it; a link, or a file system that does
        // not tell, is looked at (a link counts as the file it leads to).
        if (e->d_type != DT_REG) {
            struct stat st;
            if (e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) continue;
            // stat follows links, so a link to a directory and a dangling one are both passed
            // over.
            if (::stat((dir + e->d_name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        }
        search.matches.emplace_back(e->d_name);
    }
    ::closedir(d);
    return find_next(search, name);
}

bool find_next(DirSearch& search, std::string& name) {
    // At the end name keeps its former value.
    if (search.next >= search.matches.size()) return false;
    name = search.matches[search.next++];
    return true;
}

void find_close(DirSearch& search) {
    search = DirSearch{};
}

bool file_exists(std::string_view pattern) {
    // A plain name that is a normal file as host_path finds it needs no listing of its
    // directory (a thousand names in a message area's); any other answer is the search's.
    if (pattern.find_first_of("*?") == std::string_view::npos) {
        struct stat st;
        if (::stat(host_path(pattern).c_str(), &st) == 0 && S_ISREG(st.st_mode)) return true;
    }
    DirSearch search;
    std::string name;
    const bool found = find_first(pattern, search, name);
    find_close(search);
    return found;
}

}  // namespace kz::platform
