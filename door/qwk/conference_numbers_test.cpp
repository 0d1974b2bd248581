// The conference numbers: the rule on names, clashes, and the same numbers whatever the
// order of the areas.
#include "door/qwk/conference_numbers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace kz::door {
namespace {

TEST(ConferenceNumbers, NumberedNamesKeepTheirNumberOthersAreHashed) {
    struct Case {
        const char* name;
        bool own;  // the name's own number
        int number;
    };
    const std::vector<Case> cases = {
        {" 1", true, 1},    {"20", true, 20},  {"999", true, 999},
        {" 7 ", true, 7},   {"007", false, 0}, {"0", false, 0},
        {"1000", false, 0}, {"AB", false, 0},  {"1a", false, 0},
    };
    for (const Case& c : cases) {
        const int number = wanted_conference_number(c.name);
        EXPECT_GE(number, 1) << c.name;
        EXPECT_LE(number, 999) << c.name;
        if (c.own) {
            EXPECT_EQ(number, c.number) << c.name;
        }
    }
    // Letter case does not change a hashed name's number.
    EXPECT_EQ(wanted_conference_number("ab"), wanted_conference_number("AB"));
    EXPECT_NE(wanted_conference_number("AB"), wanted_conference_number("AC"));
}

TEST(ConferenceNumbers, ClashesAreSettledTheSameWayInAnyOrder) {
    // A hashed name that asks for a number a numbered name holds moves up to the next free one.
    const int asked = wanted_conference_number("MUFFIN");
    const std::string taker = std::to_string(asked);
    const std::string after = std::to_string(asked == 999 ? 1 : asked + 1);
    std::vector<std::string> names = {"MUFFIN", taker, after, "muffin", "OTHER", " 5"};
    const std::vector<int> numbers = conference_numbers(names);
    EXPECT_EQ(numbers[1], asked);
    EXPECT_EQ(numbers[2], std::stoi(after));
    EXPECT_NE(numbers[0], asked);
    EXPECT_NE(numbers[0], numbers[2]);
    EXPECT_NE(numbers[0], numbers[3]);  // another name, though the same in upper case
    EXPECT_EQ(numbers[5], 5);
    EXPECT_EQ(std::set<int>(numbers.begin(), numbers.end()).size(), names.size());

    std::vector<std::size_t> order = {0, 1, 2, 3, 4, 5};
    do {
        std::vector<std::string> shuffled;
        for (const std::size_t i : order) shuffled.push_back(names[i]);
        const std::vector<int> again = conference_numbers(shuffled);
        for (std::size_t i = 0; i < order.size(); ++i)
            ASSERT_EQ(again[i], numbers[order[i]]) << shuffled[i];
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST(ConferenceNumbers, MoreAreasThanNumbersGoOnPast999) {
    std::vector<std::string> names;
    for (int i = 0; i < 1200; ++i) names.push_back("A" + std::to_string(i));
    const std::vector<int> numbers = conference_numbers(names);
    EXPECT_EQ(std::set<int>(numbers.begin(), numbers.end()).size(), names.size());
    EXPECT_EQ(*std::max_element(numbers.begin(), numbers.end()), 1200);
}

}  // namespace
}  // namespace kz::door
