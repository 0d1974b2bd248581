#include "tools/check/profile_names.h"

#include <algorithm>
#include <limits>

#include "common/user_profile.h"
#include "platform/file.h"

namespace kz::check {

namespace {

constexpr std::size_t kRecordsPerRead = 256;
constexpr std::size_t kWordBytes = 8;
// How far ahead in the name order a walk asks for names: enough for the memory to answer.
constexpr std::size_t kGroupsAhead = 16;

// Bytes `first` to `first` + 7 of `name` as one number, the first byte highest, the bytes past
// the name's end as zeros: numbers compare as the bytes do, and a name sorts before the longer
// names it begins (no name holds a zero byte).
std::uint64_t name_word(std::string_view name, std::size_t first) {
    std::uint64_t word = 0;
    for (std::size_t i = first; i < first + kWordBytes; ++i)
        word = word << 8 | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0u);
    return word;
}

// Fewer items than this are sorted by comparisons: a radix pass costs a count of 256 buckets.
constexpr std::size_t kRadixFrom = 64;

void sort_by_record(NameOrderItem* items, std::size_t n) {
    std::sort(items, items + n,
              [](const NameOrderItem& a, const NameOrderItem& b) { return a.record < b.record; });
}

// Sorts `items` by sort_key (items of equal keys in no particular order) where the keys
// already agree above bit `shift` + 8: in place, a byte of the key at a time from the highest
// (each pass counts the items of each byte value, then moves every item into its value's
// place).
void sort_by_key(NameOrderItem* items, std::size_t n, int shift) {
    for (;;) {
        if (n < kRadixFrom) {
            std::sort(items, items + n, [](const NameOrderItem& a, const NameOrderItem& b) {
                return a.sort_key < b.sort_key;
            });
            return;
        }
        const auto digit = [shift](const NameOrderItem& item) {
            return static_cast<std::size_t>(item.sort_key >> shift) & 0xffu;
        };
        std::size_t count[256] = {};
        for (std::size_t i = 0; i < n; ++i) ++count[digit(items[i])];
        if (count[digit(items[0])] == n) {  // one value: on to the next byte
            if (shift == 0) return;
            shift -= 8;
            continue;
        }
        std::size_t next[256], end[256];
        for (std::size_t value = 0, at = 0; value < 256; ++value) {
            next[value] = at;
            at += count[value];
            end[value] = at;
        }
        for (std::size_t value = 0; value < 256; ++value) {
            while (next[value] < end[value]) {
                NameOrderItem item = items[next[value]];
                for (std::size_t d = digit(item); d != value; d = digit(item))
                    std::swap(item, items[next[d]++]);
                items[next[value]++] = item;
            }
        }
        if (shift == 0) return;
        for (std::size_t value = 0, at = 0; value < 256; at += count[value], ++value)
            if (count[value] > 1) sort_by_key(items + at, count[value], shift - 8);
        return;
    }
}

// Asks for the name of an item further on in the order, so that it is at hand when the walk
// reaches it: where the name starts for the item 2 * kGroupsAhead on, the characters for the
// item kGroupsAhead on (whose start was asked for earlier).
void prefetch_names(const ProfileNames& table, std::size_t place, std::size_t end) {
    if (place + 2 * kGroupsAhead < end)
        __builtin_prefetch(&table.name_at[table.order[place + 2 * kGroupsAhead].record]);
    if (place + kGroupsAhead < end)
        __builtin_prefetch(table.names.data() +
                           table.name_at[table.order[place + kGroupsAhead].record]);
}

// Puts table.order[begin, end) in name order, the records of one name in file order; those
// records' names agree in their bytes before `first`, and each item's sort_key holds its
// name's word at `first`. Marks where each name starts.
void sort_by_name(ProfileNames& table, std::size_t begin, std::size_t end, std::size_t first) {
    sort_by_key(table.order.data() + begin, end - begin, 56);
    for (std::size_t run = begin; run < end;) {
        std::size_t run_end = run + 1;
        while (run_end < end && table.order[run_end].sort_key == table.order[run].sort_key)
            ++run_end;
        table.starts_name[run] = true;
        // Records that agree in the word and go on past it are told apart by the next word;
        // a name that ends inside the word (or with it) is whole, so all of the run are one name.
        bool goes_on = false;
        for (std::size_t i = run; i < run_end && !goes_on && run_end - run > 1; ++i)
            goes_on = record_name(table, table.order[i].record).size() > first + kWordBytes;
        if (goes_on) {
            for (std::size_t i = run; i < run_end; ++i) {
                prefetch_names(table, i, run_end);
                table.order[i].sort_key =
                    name_word(record_name(table, table.order[i].record), first + kWordBytes);
            }
            sort_by_name(table, run, run_end, first + kWordBytes);
        } else if (run_end - run > 1) {
            sort_by_record(table.order.data() + run, run_end - run);
        }
        run = run_end;
    }
}

// Takes the whole records of `chunk` (`got` bytes, following the records taken before); false
// when a record would lie beyond the 32-bit positions.
bool take_records(ProfileNames& table, const std::uint8_t* chunk, std::size_t got) {
    for (std::size_t done = 0; done + kUserProfileSize <= got; done += kUserProfileSize) {
        const std::size_t record = table.record_count();
        if (static_cast<std::int64_t>(record) * static_cast<std::int64_t>(kUserProfileSize) >
            std::numeric_limits<std::int32_t>::max())
            return false;
        const ConstByteSpan bytes(chunk + done, kUserProfileSize);
        const std::string_view name = profile_key_in_record(bytes);
        table.name_at.push_back(static_cast<std::uint32_t>(table.names.size()));
        table.names.push_back(static_cast<std::uint8_t>(name.size()));
        table.names.insert(table.names.end(), name.begin(), name.end());
        table.order.push_back(NameOrderItem{name_word(name, 0), static_cast<std::uint32_t>(record),
                                            profile_last_call(bytes)});
    }
    return true;
}

}  // namespace

DataRead read_profile_names(const std::string& path, ProfileNames& table) {
    table = ProfileNames{};
    const int fd = platform::open_file(path, platform::Access::read, platform::Create::never);
    if (fd == platform::kFileMissing) return DataRead::read;
    if (fd < 0) return DataRead::cannot_open;
    table.exists = true;
    // Room for the records the file holds now (the door may append more meanwhile); a reserve
    // costs no memory until it is written.
    const std::int64_t length = platform::file_length(fd);
    if (length > 0) {
        const auto records = static_cast<std::size_t>(length) / kUserProfileSize;
        table.name_at.reserve(records);
        table.order.reserve(records);
        table.names.reserve(records * (1 + kCallerNameWidth));
    }
    std::vector<std::uint8_t> chunk(kRecordsPerRead * kUserProfileSize);
    for (;;) {
        const long got = platform::read_file(fd, chunk.data(), chunk.size());
        if (got < 0) {
            (void)platform::close_file(fd);  // read only
            return DataRead::cannot_read;
        }
        if (!take_records(table, chunk.data(), static_cast<std::size_t>(got))) {
            (void)platform::close_file(fd);  // read only
            return DataRead::too_large;
        }
        table.length += got;
        if (static_cast<std::size_t>(got) < chunk.size()) break;
    }
    (void)platform::close_file(fd);  // read only
    table.starts_name.assign(table.order.size(), false);
    sort_by_name(table, 0, table.order.size(), 0);
    // The names are now read in name order, from all over `names`: each item keeps where its
    // name is, so that a walk in name order can ask for the names ahead of it.
    for (NameOrderItem& item : table.order) item.sort_key = table.name_at[item.record];
    return DataRead::read;
}

std::string_view record_name(const ProfileNames& table, std::uint32_t record) {
    const std::uint8_t* at = table.names.data() + table.name_at[record];
    return {reinterpret_cast<const char*>(at + 1), at[0]};
}

bool name_group_at(const ProfileNames& table, std::size_t begin, NameGroup& group) {
    if (begin >= table.order.size()) return false;
    group.begin = begin;
    group.end = begin + 1;
    while (group.end < table.order.size() && !table.starts_name[group.end]) ++group.end;
    const std::uint8_t* name = table.names.data() + table.order[begin].sort_key;
    group.name = {reinterpret_cast<const char*>(name + 1), name[0]};
    // Names further on, for the walk that goes on there.
    if (const std::size_t ahead = begin + kGroupsAhead; ahead < table.order.size())
        __builtin_prefetch(table.names.data() + table.order[ahead].sort_key);
    // File order inside the group, so a tie goes to the later record.
    const NameOrderItem* rightful = &table.order[begin];
    for (std::size_t i = begin + 1; i < group.end; ++i)
        if (table.order[i].last_call >= rightful->last_call) rightful = &table.order[i];
    group.rightful = static_cast<std::int32_t>(rightful->record * kUserProfileSize);
    group.rightful_last_call = rightful->last_call;
    return true;
}

std::vector<std::int32_t> group_positions(const ProfileNames& table, const NameGroup& group) {
    std::vector<std::int32_t> positions;
    for (std::size_t i = group.begin; i < group.end; ++i)
        positions.push_back(static_cast<std::int32_t>(table.order[i].record * kUserProfileSize));
    return positions;
}

}  // namespace kz::check
