/*
 * Numbers areas in two passes over their names. The first gives each numeric name its own number
 * and sets the others aside once each; the second sorts those and lets each probe for a free
 * number. Since the numeric names are all placed before any probing, and the probing follows
 * sorted order, the order of the input list cannot change a name's number.
 */
#include "door/qwk/conference_numbers.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <set>

#include "door/text/ascii.h"

namespace kz::door {

namespace {

constexpr std::uint32_t kFnvOffset = 2166136261U;
constexpr std::uint32_t kFnvPrime = 16777619U;

std::string_view trimmed(std::string_view name) {
    const std::size_t first = name.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const std::size_t last = name.find_last_not_of(' ');
    return name.substr(first, last - first + 1);
}

// Step 1: the name's own number, or 0.
int numbered_name(std::string_view name) {
    // Three digits at most keeps the result within 999, so the sum below cannot overflow. The
    // leading-zero test also turns away "0", which leaves 0 free to mean "not a number".
    if (name.empty() || name.size() > 3 || name[0] == '0') return 0;
    int number = 0;
    for (const char c : name) {
        if (c < '0' || c > '9') return 0;
        number = number * 10 + (c - '0');
    }
    return number;
}

std::string upper_cased(std::string_view name) {
    std::string upper(name);
    for (char& c : upper) c = ascii_upper(c);
    return upper;
}

int hashed_name(std::string_view name) {
    std::uint32_t hash = kFnvOffset;
    for (const char c : name) {
        // Without the cast, a byte of 0x80 or more would be sign-extended where char is signed,
        // and the hash would differ between platforms.
        hash ^= static_cast<unsigned char>(ascii_upper(c));
        hash *= kFnvPrime;
    }
    return 1 + static_cast<int>(hash % kMostPlainConference);
}

}  // namespace

int wanted_conference_number(std::string_view area_name) {
    const std::string_view name = trimmed(area_name);
    const int numbered = numbered_name(name);
    return numbered != 0 ? numbered : hashed_name(name);
}

std::vector<int> conference_numbers(const std::vector<std::string>& area_names) {
    std::map<std::string, int> given;  // trimmed name -> number
    std::set<int> taken;
    std::vector<std::string> hashed;
    for (const std::string& area_name : area_names) {
        const std::string name(trimmed(area_name));
        if (given.contains(name)) continue;
        const int numbered = numbered_name(name);
        if (numbered == 0) {
            // The 0 only marks the name as seen, so that a repeat is not queued twice; the second
            // pass overwrites it.
            given.emplace(name, 0);
            hashed.push_back(name);
            continue;
        }
        given.emplace(name, numbered);
        taken.insert(numbered);
    }
    std::sort(hashed.begin(), hashed.end(), [](const std::string& a, const std::string& b) {
        const std::string upper_a = upper_cased(a);
        const std::string upper_b = upper_cased(b);
        // "MUFFIN" and "muffin" hash alike, so their own bytes must decide: "MUFFIN" sorts first
        // and picks first.
        return upper_a != upper_b ? upper_a < upper_b : a < b;
    });
    int beyond = kMostPlainConference + 1;
    for (const std::string& name : hashed) {
        int number = hashed_name(name);
        int tried = 0;
        // From 998, with 998 and 999 taken, the probe goes on to 1. After 999 steps it is back at
        // its start, still taken, which is how the line after the loop knows that no plain number
        // is left.
        while (taken.contains(number) && tried < kMostPlainConference) {
            number = number == kMostPlainConference ? 1 : number + 1;
            ++tried;
        }
        if (taken.contains(number)) number = beyond++;
        taken.insert(number);
        given[name] = number;
    }
    std::vector<int> numbers;
    numbers.reserve(area_names.size());
    for (const std::string& area_name : area_names)
        numbers.push_back(given[std::string(trimmed(area_name))]);
    return numbers;
}

}  // namespace kz::door
