// The index library's fatal line, as a program that ended with exit code 1 through it leaves
// it last on its standard output: "\n  MESSAGE - Record Number POSITION\n". For the sweeps
// that fail file calls of a whole run, so that an exit code 1 from anywhere else, or a line
// with a position no file step gives, does not pass for the library's end.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "index/index.h"

namespace kz::testing {

// Success when `out` ends with the library's fatal line, its message one of the three the
// library has and its position the header's (0) or a block's. Positions on an undamaged file:
// the open, the close and the header give 0; a read or a write gives the block's.
inline ::testing::AssertionResult ends_with_index_error_line(const std::string& out) {
    static const char* const kMessages[] = {"ERROR - CANNOT OPEN/CLOSE FILE",
                                            "ERROR WHILE READING FILE", "ERROR WHILE WRITING FILE"};
    const std::string marker = " - Record Number ";
    const std::size_t number_at = out.rfind(marker);
    if (number_at == std::string::npos || out.empty() || out.back() != '\n')
        return ::testing::AssertionFailure() << "no index error line at the end of:\n" << out;
    // The position: digits up to the final line end.
    const std::string digits =
        out.substr(number_at + marker.size(), out.size() - 1 - (number_at + marker.size()));
    if (digits.empty() || digits.size() > 10 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return ::testing::AssertionFailure() << "no position in the index error line:\n" << out;
    const std::int64_t position = std::stoll(digits);
    if (position != 0 &&
        (position < kIndexFirstBlock || (position - kIndexFirstBlock) % kIndexBlockSize != 0))
        return ::testing::AssertionFailure()
               << "position " << position << " is neither the header nor a block:\n"
               << out;
    for (const char* message : kMessages) {
        const std::string line = std::string("\n  ") + message;
        if (number_at >= line.size() &&
            out.compare(number_at - line.size(), line.size(), line) == 0)
            return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "not one of the index library's messages:\n" << out;
}

}  // namespace kz::testing
