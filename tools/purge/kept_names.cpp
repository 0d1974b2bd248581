#include "tools/purge/kept_names.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace kz::purge {

namespace {

// Eight bytes of `name` from `at` (NULs past its end), the first one highest.
std::uint64_t word_at(std::string_view name, std::size_t at) {
    std::uint64_t w = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        const std::uint64_t byte =
            at + i < name.size() ? static_cast<unsigned char>(name[at + i]) : 0;
        w = (w << 8) | byte;
    }
    return w;
}

// <0, 0, >0 as `a` sorts before, with or after `b`.
int compare_names(const KeptNames& table, const KeptName& a, const KeptName& b) {
    if (a.head != b.head) return a.head < b.head ? -1 : 1;
    if (a.next != b.next) return a.next < b.next ? -1 : 1;
    // Equal so far: both names are longer than sixteen bytes, or they are the same name.
    // std::string_view compares unsigned bytes (as memcmp does), then length, as the keys do.
    return table.name(a.kept).compare(table.name(b.kept));
}

}  // namespace

std::string_view KeptNames::name(std::uint32_t kept) const {
    const std::uint32_t begin = starts[kept];
    const std::size_t end = kept + 1 < starts.size() ? starts[kept + 1] : characters.size();
    return {characters.data() + begin, end - begin};
}

void add_kept_name(KeptNames& table, std::string_view name, std::uint32_t old_record) {
    assert(name.find('\0') == std::string_view::npos);
    KeptName entry;
    entry.head = word_at(name, 0);
    entry.next = word_at(name, 8);
    entry.kept = static_cast<std::uint32_t>(table.starts.size());
    entry.old_record = old_record;
    table.starts.push_back(static_cast<std::uint32_t>(table.characters.size()));
    table.characters.insert(table.characters.end(), name.begin(), name.end());
    table.names.push_back(entry);
}

void sort_kept_names(KeptNames& table) {
    std::sort(table.names.begin(), table.names.end(),
              [&table](const KeptName& a, const KeptName& b) {
                  const int c = compare_names(table, a, b);
                  return c != 0 ? c < 0 : a.kept < b.kept;
              });
}

bool same_name(const KeptNames& table, const KeptName& a, const KeptName& b) {
    return compare_names(table, a, b) == 0;
}

}  // namespace kz::purge
