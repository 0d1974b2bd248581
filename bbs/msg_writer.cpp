#include "bbs/msg_writer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "bbs/message_base.h"
#include "platform/dir_search.h"
#include "platform/file.h"
#include "platform/random_bytes.h"

namespace kz::door {

namespace {

// More clashes than this in one write mean that something other than writers racing keeps
// the numbers taken.
constexpr int kMostNumberTries = 1000;
constexpr int kMostTemporaryTries = 100;

std::string temporary_name(const std::string& directory) {
    std::array<std::uint8_t, 6> bytes{};
    if (!platform::fill_random(bytes.data(), bytes.size())) bytes = {};
    std::string name = directory + "kz";
    for (const std::uint8_t b : bytes) {
        std::array<char, 3> hex{};
        (void)std::snprintf(hex.data(), hex.size(), "%02x", static_cast<unsigned>(b));
        name += hex.data();
    }
    return name + ".tmp";
}

// Creates the temporary file and writes the whole message into it, flushed. Returns its name,
// or an empty one when it could not be made whole (nothing is left of it then).
std::string write_temporary(const std::string& directory, const MsgHeader& header,
                            std::string_view body) {
    std::vector<std::uint8_t> bytes(kMsgHeaderSize + body.size() + 1, 0);
    encode_msg_header(header, ByteSpan(bytes.data(), kMsgHeaderSize));
    for (std::size_t i = 0; i < body.size(); ++i)
        bytes[kMsgHeaderSize + i] = static_cast<std::uint8_t>(body[i]);
    for (int tries = 0; tries < kMostTemporaryTries; ++tries) {
        std::string name = temporary_name(directory);
        const int fd =
            platform::open_file(name, platform::Access::write, platform::Create::exclusive);
        if (fd == platform::kFileExists) continue;
        if (fd < 0) return {};
        const bool whole = platform::write_file(fd, bytes.data(), bytes.size()) ==
                               static_cast<long>(bytes.size()) &&
                           platform::sync_file(fd) == 0;
        const bool closed = platform::close_file(fd) == 0;
        if (whole && closed) return name;
        (void)platform::remove_file(name);
        return {};
    }
    return {};
}

// True when the area holds a name for `number` other than `ours` (the same number in other
// letter case, or with leading zeros), which a tosser may have made in the moment between
// the look and the link.
bool number_named_twice(const std::string& directory, int number) {
    platform::DirSearch search;
    std::string name;
    int names = 0;
    const std::string pattern = directory + "*.MSG";
    for (bool more = platform::find_first(pattern, search, name); more;
         more = platform::find_next(search, name)) {
        int value = 0;
        for (const char c : name) {
            if (c < '0' || c > '9' || value > kHighestMsgNumber) break;
            value = value * 10 + (c - '0');
        }
        if (value == number) ++names;
    }
    platform::find_close(search);
    return names > 1;
}

}  // namespace

int write_new_message(std::string_view area_path, const MsgHeader& header, std::string_view body,
                      int lowest, int& number) {
    const std::string directory = area_directory(area_path);
    AreaScan scan;
    scan_area(directory, scan);
    if (scan.highest >= kHighestMsgNumber) return kMsgAreaFull;
    const std::string temporary = write_temporary(directory, header, body);
    if (temporary.empty()) return kMsgWriteFailed;
    int result = kMsgWriteFailed;
    int tried = std::max(lowest, 1) - 1;
    for (int tries = 0; tries < kMostNumberTries; ++tries) {
        scan_area(directory, scan);
        // Past the last number tried as well: a name the scan does not list (a directory
        // called 5.MSG) still refuses the link every time.
        const int candidate = std::max(static_cast<int>(scan.highest), tried) + 1;
        if (candidate > kHighestMsgNumber) {
            result = kMsgAreaFull;
            break;
        }
        tried = candidate;
        const std::string name = directory + std::to_string(candidate) + ".msg";
        const int linked = platform::link_file(temporary, name);
        if (linked == platform::kFileExists) continue;
        if (linked != 0) break;
        if (number_named_twice(directory, candidate)) {
            (void)platform::remove_file(name);
            continue;
        }
        number = candidate;
        result = kMsgWritten;
        break;
    }
    (void)platform::remove_file(temporary);
    if (result == kMsgWritten) (void)platform::sync_directory_of(temporary);
    return result;
}

}  // namespace kz::door
