/*
 * Turns kz_check's arguments into a mode, a wait and an error text, letting the first word decide
 * how the rest are judged.
 */
#include "tools/check/check_command_line.h"

namespace kz::check {

namespace {

// A whole number from 0 to kMaxWaitMinutes, digits only; false for anything else.
bool parse_minutes(const std::string& word, int& minutes) {
    // Without this test an empty word would skip the loop and pass as 0 minutes.
    if (word.empty()) return false;
    int value = 0;
    for (const char c : word) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
        // Tested after each digit, so value is at most 1440 before the next multiplication and
        // cannot overflow, however long the word; "1441" fails at its fourth digit.
        if (value > kMaxWaitMinutes) return false;
    }
    // Stored only on success, so a refused word leaves the caller's default in place.
    minutes = value;
    return true;
}

}  // namespace

CheckCommandLine parse_check_command_line(const std::vector<std::string>& args) {
    CheckCommandLine line;
    if (args.empty()) return line;
    const std::string& first = args[0];
    if (first == "--help" || first == "--version") {
        line.mode = first == "--help" ? CheckMode::help : CheckMode::version;
        if (args.size() > 1) line.error = "Too many command line options!";
        return line;
    }
    if (first != "--repair") {
        line.error = "Unknown option '" + first + "'";
        return line;
    }
    line.mode = CheckMode::repair;
    // The count includes --repair itself, so two means the option and its minutes.
    if (args.size() > 2) {
        line.error = "Too many command line options!";
    } else if (args.size() == 2 && !parse_minutes(args[1], line.wait_minutes)) {
        line.error = "Invalid number of minutes '" + args[1] + "', it must be a number from 0 to " +
                     std::to_string(kMaxWaitMinutes) + "!";
    }
    return line;
}

}  // namespace kz::check
