#include "bbs/message_base.h"

#include <algorithm>

#include "platform/dir_search.h"

namespace kz::door {

namespace {

// The number a message file's name stands for: the value of its leading digits; 0 when there
// are none or when the value is above what a last-read word can hold.
int message_number(std::string_view file_name) {
    int value = 0;
    for (const char c : file_name) {
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
        if (value > kHighestMsgNumber) return 0;
    }
    return value;
}

}  // namespace

std::string area_directory(std::string_view path) {
    std::string directory(path);
    if (!directory.empty() && directory.back() != '\\' && directory.back() != '/')
        directory += '\\';
    return directory;
}

void scan_area(std::string_view area_path, AreaScan& scan) {
    scan.numbers.clear();
    platform::DirSearch search;
    std::string name;
    const std::string pattern = std::string(area_path) + "*.MSG";
    for (bool more = platform::find_first(pattern, search, name); more;
         more = platform::find_next(search, name)) {
        const int number = message_number(name);
        if (number != 0) scan.numbers.push_back(static_cast<std::int16_t>(number));
    }
    platform::find_close(search);
    // Two names can stand for one number (12.MSG and 012.MSG, or 12.MSG and 12.msg); the
    // message is then listed once.
    std::sort(scan.numbers.begin(), scan.numbers.end());
    scan.numbers.erase(std::unique(scan.numbers.begin(), scan.numbers.end()), scan.numbers.end());
    scan.highest = scan.numbers.empty() ? std::int16_t{0} : scan.numbers.back();
}

}  // namespace kz::door
