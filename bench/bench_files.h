#pragma once

// Whole files written and plain copies made by the benchmarks of the profile pair.

#include <cstddef>
#include <string>
#include <vector>

#include "common/user_profile.h"
#include "platform/file.h"

namespace kz::bench {

// A copy is read and written in whole numbers of profile records.
constexpr std::size_t kCopyChunk = 256 * kz::kUserProfileSize;

// `name` cut to nothing and `bytes` written to it; false if any step failed.
inline bool write_whole(const std::string& name, const std::string& bytes) {
    const int fd =
        kz::platform::open_file(name, kz::platform::Access::write, kz::platform::Create::truncate);
    if (fd < 0) return false;
    const bool ok = kz::platform::write_file(fd, bytes.data(), bytes.size()) >= 0;
    return kz::platform::close_file(fd) == 0 && ok;
}

// One file of a plain copy, flushed to the disk when `flush`; false if any step failed.
inline bool copy_file(const std::string& from, const std::string& to, bool flush) {
    const int in =
        kz::platform::open_file(from, kz::platform::Access::read, kz::platform::Create::never);
    const int out =
        kz::platform::open_file(to, kz::platform::Access::write, kz::platform::Create::truncate);
    if (in < 0 || out < 0) return false;
    std::vector<char> chunk(kCopyChunk);
    bool ok = true;
    for (;;) {
        const long got = kz::platform::read_file(in, chunk.data(), chunk.size());
        if (got < 0) ok = false;
        if (got <= 0) break;
        if (kz::platform::write_file(out, chunk.data(), static_cast<std::size_t>(got)) < 0)
            ok = false;
        if (static_cast<std::size_t>(got) < chunk.size()) break;
    }
    if (flush) ok = kz::platform::sync_file(out) == 0 && ok;
    (void)kz::platform::close_file(in);  // read only
    return kz::platform::close_file(out) == 0 && ok;
}

}  // namespace kz::bench
