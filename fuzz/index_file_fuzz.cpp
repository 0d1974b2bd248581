// An index file as any bytes: opened, walked both ways, searched and added to, as the door and
// kz_udelp use their index, then closed. Damage may end the program with the index library's
// fatal line (exit code 1) and nothing else. A file that the structural check finds sound must
// stay sound and keep every key through the changes.
//
// The input: a count byte, that many operation bytes, then the file's bytes. An operation
// byte's low two bits choose find, insert, find-or-greater or delete; the rest picks the key.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_harness.h"
#include "index/index.h"
#include "index/index_check.h"
#include "index/index_internal.h"

using namespace kz;

namespace {

// A fatal end leaves the process-wide block cache holding blocks of a file that was never
// closed (the harness has closed its descriptor); the real programs end there, the harness
// forgets them. It gives up the file's view too, which would otherwise stay mapped, one more
// for every such input.
void forget_open_index(IndexFile& f) {
    platform::unmap_file(f.map);
    index_internal::library = index_internal::LibraryState{};
}

std::string key_for(std::uint8_t op) {
    return "K" + std::to_string(op >> 2);
}

void walk(IndexFile& f, std::size_t bound) {
    IndexEntry e;
    index_first(f);
    for (std::size_t steps = 0; index_next(e, f) == 1; ++steps)
        if (steps > bound) std::abort();  // more keys than the file has room for
    index_last(f);
    for (std::size_t steps = 0; index_prev(e, f) == 1; ++steps)
        if (steps > bound) std::abort();
}

// Inserted keys not deleted since end in `inserted`; every deleted key in `deleted`.
void apply(IndexFile& f, std::uint8_t op, std::vector<std::string>& inserted,
           std::vector<std::string>& deleted) {
    IndexEntry e;
    if (!set_entry_key(e, key_for(op))) std::abort();
    e.record = op;
    switch (op & 3) {
        case 0:
            (void)index_find(e, f);  // any result; the target looks for faults
            break;
        case 1:
            if (index_insert(e, f) == 1) inserted.push_back(key_for(op));
            break;
        case 2:
            (void)index_find_ge(e, f);  // as index_find
            break;
        default:
            if (index_delete(e, f) == 1) {
                std::erase(inserted, key_for(op));
                deleted.push_back(key_for(op));
            }
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::set_up_harness();
    fuzz::ByteReader input(data, size);
    std::vector<std::uint8_t> ops(input.take_byte() % 24);
    for (std::uint8_t& op : ops) op = input.take_byte();
    const std::string path =
        fuzz::write_scratch_file("kz_user.idx", input.rest(), input.rest_size());
    const IndexCheck before = check_index_file(path);
    // A walk meets each key once; a file of n bytes holds fewer than n / 9 of them.
    const std::size_t bound = input.rest_size() / 9 + 2 * ops.size() + 2;

    IndexFile f;  // handle -1 until index_open has the file open, and again after index_close
    std::vector<std::string> inserted;
    std::vector<std::string> deleted;
    const int end = fuzz::run_to_end({1}, [&] {
        index_open(path, f, 0);
        walk(f, bound);
        for (std::uint8_t op : ops) apply(f, op, inserted, deleted);
        walk(f, bound);
        index_close(f);
    });
    if (end == 1) {
        forget_open_index(f);
        if (before.ok) std::abort();  // a sound file must never end the program
        return 0;
    }
    if (before.ok) {
        const IndexCheck after = check_index_file(path);
        if (!after.ok) std::abort();
        auto holds = [&](const std::string& key) {
            for (const auto& entry : after.entries)
                if (entry.first == key) return true;
            return false;
        };
        for (const std::string& key : inserted)
            if (!holds(key)) std::abort();
        for (const auto& entry : before.entries)
            if (!holds(entry.first) &&
                std::find(deleted.begin(), deleted.end(), entry.first) == deleted.end())
                std::abort();
    }
    return 0;
}
